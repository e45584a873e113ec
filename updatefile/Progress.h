#pragma once
// The progress of the update-file engine: counters for the current item and
// the whole update file, and the task text on a label the executor's status
// window lends.
#include <cstdint>
#include <functional>
#include <string>

#include "core/system/uvrUpdControls.h"

namespace vr {

class TProgressDlg {
 public:
  std::int32_t Position() const { return position_; }
  void SetPosition(std::int32_t Value);
  std::int32_t Max() const { return max_; }
  // Also sets the position to 0.
  void SetMax(std::int32_t Value);
  std::int32_t Overall() const { return overall_; }
  void SetOverall(std::int32_t Value);
  std::int32_t OverallMax() const { return overallMax_; }
  // Also sets the overall position to 0.
  void SetOverallMax(std::int32_t Value);
  const std::string& GetPatchName() const { return patchName_; }
  void SetPatchName(const std::string& Value);
  const std::string& GetCurrentFile() const { return currentFile_; }
  // Also rewrites the label text.
  void SetCurrentFile(const std::string& Value);

  void Show();
  // Leaves the end-of-update text on the label.
  void Finish();
  void UpdateLabel();

 private:
  std::int32_t position_ = 0;
  std::int32_t max_ = 0;
  std::int32_t overall_ = 0;
  std::int32_t overallMax_ = 0;
  std::string patchName_;
  std::string currentFile_;
};

// The engine's progress object.
extern TProgressDlg ProgressDlg;
// The label the progress texts go to; lent by the executor's status window,
// never owned here. May be empty.
extern ILabel* ProgressLabel;
// Lets the window that shows the progress handle its pending messages; set by
// the window, empty when there is none.
extern std::function<void()> ProcessWindowMessages;

// Adds Count to the position and to the overall position.
void AdvanceProgress(std::int32_t Count);

}  // namespace vr
