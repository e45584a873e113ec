#pragma once
// Recorders of the machine actions and of the dialogs, in force for one test:
// the ones in force before (the test program's guards) come back afterwards.
#include "platform/host_forms.h"
#include "platform/host_machine.h"

namespace vrtest {

class ScopedMachineRecorder : public platform::MachineActionRecorder {
 public:
  ScopedMachineRecorder() : previous_(&platform::Machine()) { platform::UseMachineActions(this); }
  ~ScopedMachineRecorder() override { platform::UseMachineActions(previous_); }
  ScopedMachineRecorder(const ScopedMachineRecorder&) = delete;
  ScopedMachineRecorder& operator=(const ScopedMachineRecorder&) = delete;

 private:
  platform::MachineActions* previous_;
};

class ScopedDialogRecorder : public platform::DialogRecorder {
 public:
  ScopedDialogRecorder() : previous_(&platform::CurrentDialogs()) { platform::UseDialogs(this); }
  ~ScopedDialogRecorder() override { platform::UseDialogs(previous_); }
  ScopedDialogRecorder(const ScopedDialogRecorder&) = delete;
  ScopedDialogRecorder& operator=(const ScopedDialogRecorder&) = delete;

 private:
  platform::Dialogs* previous_;
};

}  // namespace vrtest
