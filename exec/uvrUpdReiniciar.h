#pragma once
// The window that asks the user to let the machine restart when an update
// needs it. Its only control is OK, which restarts the machine.
#include <memory>
#include <string>

#include "platform/host_forms.h"

namespace vr {

class TfvrUpdReiniciar {
 public:
  TfvrUpdReiniciar();
  // Shows message 44 with the client program's name modally; answers the
  // modal result: kModalOk after an accepted restart, kModalCancel when the
  // restart failed (its message is then shown) or could not be asked for (the
  // console view).
  int MostreReinicio(const std::string& NomeAplicacao);
  // OK: the restart; raises message 43 when the machine refuses it.
  void pbReiniciarClick();

  // Why the machine refused the restart OK asked for (empty while it did
  // not refuse), for the run log.
  std::string RefusalReason;

  platform::Form& Form() { return *form_; }
  platform::Control* lbTexto = nullptr;
  platform::Control* pbReiniciar = nullptr;
  platform::Control* shRestartFrame = nullptr;

 private:
  // Gives the text the height its lines take in this host's fonts: the
  // window grows by what is missing, the button keeping its place under it.
  void FitToText();

  std::unique_ptr<platform::Form> form_;
  std::string applicationName_;
};

}  // namespace vr
