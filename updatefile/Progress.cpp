/*
 * Keeps one process-wide progress object whose setters store a counter or name and then call
 * ProcessWindowMessages, when it is set, so the window showing the progress keeps running. SetMax
 * and SetOverallMax restart their positions at 0, SetCurrentFile rewrites the borrowed label, and
 * AdvanceProgress moves both positions by the same count.
 */
#include "updatefile/Progress.h"

#include <algorithm>
#include <limits>

#include "core/system/uvrUpdTranslator.h"
#include "platform/host_paths.h"

namespace vr {

TProgressDlg ProgressDlg;
ILabel* ProgressLabel = nullptr;
std::function<void()> ProcessWindowMessages;

namespace {
void LetWindowRun() {
  if (ProcessWindowMessages) ProcessWindowMessages();
}

// Adds in 64 bits and clamps to the int32 range, so progress stops at the limit instead of
// wrapping: 2147483600 + 100 gives 2147483647.
std::int32_t Add(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = static_cast<std::int64_t>(a) + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}
}  // namespace

void TProgressDlg::SetPosition(std::int32_t Value) {
  position_ = Value;
  LetWindowRun();
}

void TProgressDlg::SetMax(std::int32_t Value) {
  max_ = Value;
  position_ = 0;
  LetWindowRun();
}

void TProgressDlg::SetOverall(std::int32_t Value) {
  overall_ = Value;
  LetWindowRun();
}

void TProgressDlg::SetOverallMax(std::int32_t Value) {
  overallMax_ = Value;
  overall_ = 0;
  LetWindowRun();
}

void TProgressDlg::SetPatchName(const std::string& Value) {
  patchName_ = Value;
  LetWindowRun();
}

void TProgressDlg::SetCurrentFile(const std::string& Value) {
  currentFile_ = Value;
  UpdateLabel();
}

void TProgressDlg::Show() { LetWindowRun(); }

void TProgressDlg::UpdateLabel() {
  // The label is optional; without one, only the message pump runs.
  if (ProgressLabel != nullptr) {
    ProgressLabel->SetLabelCaption(
        Traduzir(94, platform::NamePart(patchName_), platform::NamePart(currentFile_)));
  }
  LetWindowRun();
}

void TProgressDlg::Finish() {
  if (ProgressLabel != nullptr) ProgressLabel->SetLabelCaption(Traduzir(93, platform::NamePart(patchName_)));
}

// Both positions grow by Count, and the maxima are left as they are.
void AdvanceProgress(std::int32_t Count) {
  ProgressDlg.SetPosition(Add(ProgressDlg.Position(), Count));
  ProgressDlg.SetOverall(Add(ProgressDlg.Overall(), Count));
}

}  // namespace vr
