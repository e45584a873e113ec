/*
 * Finds top-level windows by class on an X display and reads from them: a copy of the pixels as
 * RGB, their place and the screen size. It can also minimise and restore a window, and wait until
 * one shows or goes. Each call opens its own display connection and closes it before returning.
 * RedPixels and TextRows then measure a snapshot inside given bounds.
 */
#include "support/WindowCapture.h"

// The test framework goes before the X11 headers, whose macros (None, Bool)
// would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vrtest {

namespace {

// The shown top-level window of that class; 0 when there is none.
Window FindWindow(Display* display, const std::string& windowClass) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  // Only the root's direct children are checked, and the first viewable one whose class matches
  // wins.
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(display, children[i], &hint) == 0) continue;
    const bool same = hint.res_class != nullptr && windowClass == hint.res_class;
    // XGetClassHint allocates both strings, which are freed here whether or not the class matched.
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    XWindowAttributes attributes;
    if (same && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
        attributes.map_state == IsViewable) {
      found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

bool CaptureWindowOfClass(const std::string& displayName, const std::string& windowClass,
                          platform::Snapshot& snapshot, const std::function<bool(const platform::Snapshot&)>& ready,
                          int waitMs) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return false;
  bool taken = false;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  // Recaptures until `ready` accepts the latest snapshot or the time runs out. The answer is
  // whether any capture was taken, so a snapshot that `ready` never accepted still gives true.
  while (!(taken && ready(snapshot)) && std::chrono::steady_clock::now() < limit) {
    // Pauses 50 ms between recaptures, but not before the first.
    if (taken) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Window window = FindWindow(display, windowClass);
    if (window == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    XWindowAttributes attributes;
    // A window that vanished or no longer shows is looked for again at once.
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) continue;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) continue;
    snapshot.width = attributes.width;
    snapshot.height = attributes.height;
    // Three bytes per pixel, row by row from the top left.
    snapshot.rgb.assign(static_cast<size_t>(snapshot.width) * static_cast<size_t>(snapshot.height) * 3, 0);
    size_t at = 0;
    for (int y = 0; y < snapshot.height; ++y) {
      for (int x = 0; x < snapshot.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        // The shifts take the masks to sit at bits 16, 8 and 0: pixel 0xFF8040 gives 255, 128, 64.
        snapshot.rgb[at++] = static_cast<std::uint8_t>((pixel & image->red_mask) >> 16);
        snapshot.rgb[at++] = static_cast<std::uint8_t>((pixel & image->green_mask) >> 8);
        snapshot.rgb[at++] = static_cast<std::uint8_t>(pixel & image->blue_mask);
      }
    }
    XDestroyImage(image);
    taken = true;
  }
  XCloseDisplay(display);
  return taken;
}

bool MinimiseAndRestoreWindowOfClass(const std::string& displayName, const std::string& windowClass) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return false;
  const Window window = FindWindow(display, windowClass);
  if (window != 0) {
    XUnmapWindow(display, window);
    // XSync makes the server handle the unmap before the map follows.
    XSync(display, False);
    XMapWindow(display, window);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return window != 0;
}

bool WindowOnScreen(const std::string& displayName, const std::string& windowClass, platform::Bounds& window,
                    platform::Bounds& screen, int waitMs) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return false;
  bool found = false;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (!found && std::chrono::steady_clock::now() < limit) {
    const Window shown = FindWindow(display, windowClass);
    XWindowAttributes attributes;
    int left = 0, top = 0;
    Window child = 0;
    // The window's corner is translated into root coordinates, so its bounds are measured on the
    // screen.
    if (shown == 0 || XGetWindowAttributes(display, shown, &attributes) == 0 ||
        XTranslateCoordinates(display, shown, DefaultRootWindow(display), 0, 0, &left, &top, &child) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    window = platform::Bounds{left, top, attributes.width, attributes.height};
    // The screen bounds are the default screen's full size.
    screen = platform::Bounds{0, 0, DisplayWidth(display, DefaultScreen(display)),
                              DisplayHeight(display, DefaultScreen(display))};
    found = true;
  }
  XCloseDisplay(display);
  return found;
}

bool WaitUntilWindowGone(const std::string& displayName, const std::string& windowClass, int waitMs) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return false;
  bool gone = false;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  // `gone` is set on every pass, so an absent window answers true at once.
  while (!(gone = FindWindow(display, windowClass) == 0) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XCloseDisplay(display);
  return gone;
}

void KeepScreenshot(const platform::Snapshot& snapshot, const std::string& name) {
  // Screenshots are written only when VRUPDATE_TEST_SCREENSHOTS names a folder, as NAME.png in it.
  if (const char* folder = std::getenv("VRUPDATE_TEST_SCREENSHOTS"); folder != nullptr && *folder != '\0') {
    EXPECT_EQ(platform::WritePng(snapshot, std::string(folder) + "/" + name + ".png"), 0);
  }
}

// Counts pixels inside `r`, clipped to the snapshot's size, whose red is above 150 and whose green
// and blue are below 90: (200, 40, 40) counts, (200, 100, 40) does not.
int RedPixels(const platform::Snapshot& s, const platform::Bounds& r) {
  int red = 0;
  for (int y = r.top; y < r.top + r.height && y < s.height; ++y) {
    for (int x = r.left; x < r.left + r.width && x < s.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + static_cast<std::size_t>(x)) * 3;
      if (s.rgb[at] > 150 && s.rgb[at + 1] < 90 && s.rgb[at + 2] < 90) ++red;
    }
  }
  return red;
}

// Counts bands of rows inside `r` that hold at least one dark pixel, meaning all three channels
// below 100: rows dark, dark, light, dark give 2.
int TextRows(const platform::Snapshot& s, const platform::Bounds& r) {
  int rows = 0;
  bool inText = false;
  for (int y = r.top; y < r.top + r.height && y < s.height; ++y) {
    bool dark = false;
    // The scan of a row stops at its first dark pixel.
    for (int x = r.left; x < r.left + r.width && x < s.width && !dark; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + static_cast<std::size_t>(x)) * 3;
      dark = s.rgb[at] < 100 && s.rgb[at + 1] < 100 && s.rgb[at + 2] < 100;
    }
    if (dark && !inText) ++rows;
    inText = dark;
  }
  return rows;
}

}  // namespace vrtest
