/*
 * Sets up the columns of a private flat-file table in one of three layouts, chosen by numeric
 * loader version at construction and by the field count of a loaded text afterwards. The two
 * larger layouts extend the 11-field base, so their extra columns follow nuCRC.
 */
#include "core/tables/uvrUpdDadosRequisitos.h"

#include "core/text/TextLines.h"
#include "core/tables/uvrUpdVersao.h"

namespace vr {

TvrUpdDadosRequisitos::TvrUpdDadosRequisitos() {
  PrivateFile = true;
  // Only the final check reads the file: an executor started by hand checks
  // no requirement.
  AbsentUnlessHandedOver = true;
  OnDefinirCampos = [this](TvrUpdDBFlatFile& Sender) { AoDefinirCampos(Sender); };
  const int versao = VersaoNumerica();
  if (versao >= 4030) {
    DefinirCampos16();
  } else if (versao < 3300) {
    DefinirCampos11();
  } else {
    DefinirCampos14();
  }
}

// True when the current record's nuCRC is non-blank after trimming.
bool TvrUpdDadosRequisitos::PossuiCRC() const { return !Trim(ValorCampo("nuCRC")).empty(); }

void TvrUpdDadosRequisitos::DefinirCampos11() {
  AddFields({"cdSistema", "nuSeqObjeto", "nmObjeto", "nmLocalDestino", "nmLocalOrigem", "nuControle",
                   "cdTipoOperacao", "deLocalUpdate", "deUsuario", "deSenha", "nuCRC"});
}

void TvrUpdDadosRequisitos::DefinirCampos14() {
  DefinirCampos11();
  AddFields({"deLocalUpdate2", "flDisponivel1", "flDisponivel2"});
}

void TvrUpdDadosRequisitos::DefinirCampos16() {
  DefinirCampos11();
  AddFields({"deLocalUpdate2", "deLocalUpdate3", "flDisponivel1", "flDisponivel2", "flDisponivel3"});
}

void TvrUpdDadosRequisitos::AoDefinirCampos(TvrUpdDBFlatFile&) {
  // Example: a text with 12 or 13 fields falls here into the 11-field layout, and one with 15 or
  // more gets 16.
  if (QtdeCamposTexto() <= 13) {
    DefinirCampos11();
  } else if (QtdeCamposTexto() == 14) {
    DefinirCampos14();
  } else {
    DefinirCampos16();
  }
}

}  // namespace vr
