/*
 * Sets up the columns of a private flat-file table in one of three layouts. The layout is first
 * chosen from the numeric loader version at construction, then again, through the OnDefinirCampos
 * hook, from the field count of any text loaded later. The larger layouts add origin and
 * availability columns before nuControle.
 */
#include "core/tables/uvrUpdDadosAlteracoes.h"

#include "core/tables/uvrUpdVersao.h"

namespace vr {

TvrUpdDadosAlteracoes::TvrUpdDadosAlteracoes() {
  PrivateFile = true;
  // Registered before any layout is chosen, so a loaded text's field count can replace the
  // version-based layout.
  OnDefinirCampos = [this](TvrUpdDBFlatFile& Sender) { AoDefinirCampos(Sender); };
  const int versao = VersaoNumerica();
  if (versao >= 4030) {
    DefinirCampos14();
  } else if (versao < 3300) {
    DefinirCampos9();
  } else {
    // Example: version 3500 is neither 4030 or above nor below 3300, so it lands here.
    DefinirCampos12();
  }
}

void TvrUpdDadosAlteracoes::DefinirCampos9() {
  AddFields({"cdSistema", "nuSeqObjeto", "nmObjeto", "nmLocalDestino", "nmLocalOrigem", "nuControle",
                   "cdTipoOperacao", "deUsuario", "deSenha"});
}

void TvrUpdDadosAlteracoes::DefinirCampos12() {
  AddFields({"cdSistema", "nuSeqObjeto", "nmObjeto", "nmLocalDestino", "nmLocalOrigem", "nmLocalOrigem2",
                   "flDisponivel1", "flDisponivel2", "nuControle", "cdTipoOperacao", "deUsuario", "deSenha"});
}

void TvrUpdDadosAlteracoes::DefinirCampos14() {
  AddFields({"cdSistema", "nuSeqObjeto", "nmObjeto", "nmLocalDestino", "nmLocalOrigem", "nmLocalOrigem2",
                   "nmLocalOrigem3", "flDisponivel1", "flDisponivel2", "flDisponivel3", "nuControle",
                   "cdTipoOperacao", "deUsuario", "deSenha"});
}

void TvrUpdDadosAlteracoes::AoDefinirCampos(TvrUpdDBFlatFile&) {
  if (QtdeCamposTexto() <= 11) {
    DefinirCampos9();
  } else if (QtdeCamposTexto() == 12) {
    DefinirCampos12();
  } else {
    DefinirCampos14();
  }
}

}  // namespace vr
