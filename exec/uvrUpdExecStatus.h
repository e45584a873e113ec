#pragma once
// The executor's main window: the status window whose run is the update.
#include "exec/uvrUpdExecStatusBase.h"

namespace vr {

class TfvrUpdExecStatus : public TfvrUpdExecStatusBase {
 public:
  // Runs the update with the client program's path (parameter 1), sets the
  // process exit code and closes the window after a success; after a
  // failure the window stays with its error view until the user closes it.
  void Execute() override;
};

// The exit code of the executor program: 1 when the update failed.
extern int ExecutorExitCode;

// The start of the program: True when at least one parameter was given;
// otherwise the parameter message is shown and the answer is False.
bool VerifiqueParametros();

}  // namespace vr
