#pragma once
// A virtual X display for the window tests: Xvfb started on a free display
// number (it tells the number through -displayfd), DISPLAY pointed at it, and
// the server stopped by its process id at the end. The window toolkit opens
// one display per process, so a test program that draws windows starts one
// server for all its tests (XvfbEnvironment).
#include <gtest/gtest.h>

#include <string>

#include "platform/host_forms.h"

namespace vrtest {

class XvfbDisplay {
 public:
  // Starts the server; throws std::runtime_error when it cannot.
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // ":<number>"
  const std::string& Name() const { return name_; }
  int Pid() const { return pid_; }
  void Stop();

 private:
  int pid_ = -1;
  std::string name_;
};

// Starts one Xvfb for the whole test program and sets DISPLAY to it.
class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  static const XvfbDisplay* Display();
};

// Lets the windows draw (a few rounds of the event check), then takes the
// form's pixels, writes them under `name` + ".png" into the folder of setting
// VRUPDATE_TEST_SCREENSHOTS (when set) and answers them.
platform::Snapshot TakeScreenshot(platform::Form& form, const std::string& name);

// Runs the toolkit's event check for about `milliseconds`.
void LetWindowsDraw(int milliseconds = 150);

}  // namespace vrtest
