#pragma once
// The requirement table: the requirement text and "vrExec.req". Its layout
// follows the loader's generation: 11 fields below version 3300, 14 up to
// 4029, 16 from 4030 on; a loaded text chooses by its own field count.
#include "core/tables/uvrUpdDBFlatFile.h"

namespace vr {

class TvrUpdDadosRequisitos : public TvrUpdDBFlatFile {
 public:
  TvrUpdDadosRequisitos();

  // The requirement asks for a CRC check: its trimmed nuCRC is not empty
  // ("0" counts as present here).
  bool PossuiCRC() const;

  void DefinirCampos11();
  void DefinirCampos14();
  void DefinirCampos16();
  // Up to 13 fields in the loaded text: 11; exactly 14: 14; 15 or more: 16.
  void AoDefinirCampos(TvrUpdDBFlatFile& Sender);
};

}  // namespace vr
