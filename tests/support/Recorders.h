#pragma once
// A recorder of the machine actions, in force for one test: the one in force
// before (the test program's guard) comes back afterwards. (The dialogs'
// recorder, for a test program with windows: DialogRecorder.h.)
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

}  // namespace vrtest
