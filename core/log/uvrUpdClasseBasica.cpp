/*
 * Base of the work objects: it logs the creation lines on construction and the destruction line
 * once, whether a subclass writes it first or the base destructor does.
 */
#include "core/log/uvrUpdClasseBasica.h"

namespace vr {

TvrUpdClasseBasica::TvrUpdClasseBasica(TvrUpdLog& Log_, TvrUpdLog* LogAuxiliar_, std::int32_t CdSistema_,
                                       std::string_view NomeClasse_)
    : Log(Log_), CdSistema(0), LogAuxiliar(LogAuxiliar_), loggedClassName_(NomeClasse_) {
  Log.Adicionar("#CREATE# " + loggedClassName_);
  Log.Adicionar("INICIO - Create...");
  // CdSistema holds 0 while the creation lines are logged and takes its value only afterwards.
  CdSistema = CdSistema_;
}

TvrUpdClasseBasica::~TvrUpdClasseBasica() { LogDestruction(); }

void TvrUpdClasseBasica::LogDestruction() {
  // The flag keeps a second "#DESTROY#" line out when the subclass already logged it.
  if (destructionLogged_) return;
  destructionLogged_ = true;
  Log.Adicionar("#DESTROY# " + loggedClassName_);
}

}  // namespace vr
