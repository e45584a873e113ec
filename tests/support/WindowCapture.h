#pragma once
// Screenshots of another program's window on a virtual display: the
// top-level window whose X class is a window class of the system
// ("TfvrUpdLoaderStatus"), read through a connection of its own.
#include <functional>
#include <string>

#include "platform/host_forms.h"

namespace vrtest {

// Waits for a shown top-level window of `windowClass` on `display` and takes
// its pixels again and again until `ready` holds for them (a program may
// show its window before it paints it) or `waitMs` pass; then `snapshot` is
// the last picture taken. False when no window appeared.
bool CaptureWindowOfClass(const std::string& display, const std::string& windowClass, platform::Snapshot& snapshot,
                          const std::function<bool(const platform::Snapshot&)>& ready, int waitMs = 60000);

// Unmaps and maps again the shown top-level window of `windowClass` on
// `display`, as a window manager does when the user minimises and restores
// it; false when no such window was found.
bool MinimiseAndRestoreWindowOfClass(const std::string& display, const std::string& windowClass);

// Where the shown top-level window of `windowClass` lies on the screen of
// `display` (`window`, in screen pixels) and the screen's size (`screen`);
// waits up to `waitMs` for such a window; false when none appeared.
bool WindowOnScreen(const std::string& display, const std::string& windowClass, platform::Bounds& window,
                    platform::Bounds& screen, int waitMs = 20000);

// Waits up to `waitMs` until no shown top-level window of `windowClass` is
// left on `display`; false when one still is.
bool WaitUntilWindowGone(const std::string& display, const std::string& windowClass, int waitMs = 20000);

// Pixels of a strong red (the error icon) in `r` of `s`.
int RedPixels(const platform::Snapshot& s, const platform::Bounds& r);

// The lines of dark text drawn in `r` of `s`: the runs of pixel rows that
// hold a dark pixel, counted from top to bottom.
int TextRows(const platform::Snapshot& s, const platform::Bounds& r);

// The pixels as a PNG named `name` + ".png" in the folder of setting
// VRUPDATE_TEST_SCREENSHOTS, when it is set.
void KeepScreenshot(const platform::Snapshot& snapshot, const std::string& name);

}  // namespace vrtest
