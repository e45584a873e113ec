#include "core/log/uvrUpdClasseBasica.h"

namespace vr {

TvrUpdClasseBasica::TvrUpdClasseBasica(TvrUpdLog& Log_, TvrUpdLog* LogAuxiliar_, std::int32_t CdSistema_,
                                       std::string_view NomeClasse_)
    : Log(Log_), CdSistema(0), LogAuxiliar(LogAuxiliar_), nomeClasse_(NomeClasse_) {
  Log.Adicionar("#CREATE# " + nomeClasse_);
  Log.Adicionar("INICIO - Create...");
  CdSistema = CdSistema_;
}

TvrUpdClasseBasica::~TvrUpdClasseBasica() { RegistrarDestruicao(); }

void TvrUpdClasseBasica::RegistrarDestruicao() {
  if (destruicaoRegistrada_) return;
  destruicaoRegistrada_ = true;
  Log.Adicionar("#DESTROY# " + nomeClasse_);
}

}  // namespace vr
