#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "platform/host_forms.h"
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

// A real message box would wait for a person: a test that shows one without
// handing in a recorder fails, and the box takes its safe answer.
class ForbiddenDialogs : public platform::Dialogs {
 public:
  void Message(platform::MessageKind, const std::string&, const std::string& text) override {
    ADD_FAILURE() << "a test showed a message box without a recorder: " << text;
  }
  bool AskYesNo(const std::string&, const std::string& text, bool safeAnswer) override {
    ADD_FAILURE() << "a test asked a question without a recorder: " << text;
    return safeAnswer;
  }
  std::optional<std::string> AskSaveFile(const std::string&, const std::string& name,
                                         const platform::SaveFileOptions&) override {
    ADD_FAILURE() << "a test opened a save dialog without a recorder: " << name;
    return std::nullopt;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // A peer that hangs up must fail a test, not kill the test program.
  std::signal(SIGPIPE, SIG_IGN);
  // Windows appear only on the display a test program starts for itself.
  ::unsetenv("DISPLAY");
  static ForbiddenMachineActions machine;
  static ForbiddenDialogs dialogs;
  platform::UseMachineActions(&machine);
  platform::UseDialogs(&dialogs);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
