#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "platform/host_machine.h"

namespace {

// No test may act on the machine itself: a test that reaches the host's
// machine actions without handing in a recorder fails, and nothing runs.
class ForbiddenMachineActions : public platform::MachineActions {
 public:
  int Restart() override {
    ADD_FAILURE() << "a test reached the machine restart without a recorder";
    return EPERM;
  }
  int RunOnceAtNextLogon(const std::string& name, const std::string&) override {
    ADD_FAILURE() << "a test reached the run-once entry " << name << " without a recorder";
    return EPERM;
  }
  int RegisterLibrary(const std::string& library, const std::function<void()>&) override {
    ADD_FAILURE() << "a test reached the registration of " << library << " without a recorder";
    return EPERM;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // A peer that hangs up must fail a test, not kill the test program.
  std::signal(SIGPIPE, SIG_IGN);
  // Windows appear only on the display a test program starts for itself.
  ::unsetenv("DISPLAY");
  // (A test program with windows forbids the dialogs too: WindowGuards.cpp.)
  static ForbiddenMachineActions machine;
  platform::UseMachineActions(&machine);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
