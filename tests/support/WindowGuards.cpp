// The guard of a test program with windows: a real message box would wait
// for a person, so a test that shows one without handing in a recorder
// fails, and the box takes its safe answer. In force from the start of the
// tests (before the first test, as the machine actions' guard of main).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/host_forms.h"

namespace {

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

ForbiddenDialogs forbidden;

class DialogGuard : public ::testing::Environment {
 public:
  void SetUp() override { platform::UseDialogs(&forbidden); }
};

[[maybe_unused]] auto* const guard = ::testing::AddGlobalTestEnvironment(new DialogGuard);

}  // namespace
