#pragma once
// The alteration list "vrVerify.lcm": what the update decision found to do,
// in the form the executor performs it. 9 fields below loader version 3300,
// 12 up to 4029, 14 from 4030 on; a loaded text chooses by its field count.
#include "core/tables/uvrUpdDBFlatFile.h"

namespace vr {

class TvrUpdDadosAlteracoes : public TvrUpdDBFlatFile {
 public:
  TvrUpdDadosAlteracoes();

  void DefinirCampos9();
  void DefinirCampos12();
  void DefinirCampos14();
  // Up to 11 fields in the loaded text: 9; exactly 12: 12; 13 or more: 14.
  void AoDefinirCampos(TvrUpdDBFlatFile& Sender);
};

}  // namespace vr
