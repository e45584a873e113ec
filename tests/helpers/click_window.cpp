// Presses the first mouse button in a window of another program, as a
// person would, for the tests that run a program on a virtual display:
//   click_window <window class> <x> <y> [wait-ms [until-gone]]
// Waits (10 s by default) until a mapped top-level window of that class
// exists and takes input (its program selects the presses and releases of
// the button on it, and it holds the input focus), then sends it a press and
// a release at x, y (window coordinates); exit code 0 once sent, 1 when no
// such window appeared or took input in that time.
// With "until-gone" (for a window of another program) it clicks again every
// few seconds while the window stays (a program busy elsewhere, or not yet
// taking input, may miss a click), until the window goes or the time is
// over; exit code 0 once it went.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

Window Find(Display* display, const char* windowClass) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    XClassHint hint{};
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
    if (XGetClassHint(display, children[i], &hint) == 0) continue;
    if ((hint.res_class != nullptr && std::strcmp(hint.res_class, windowClass) == 0) ||
        (hint.res_name != nullptr && std::strcmp(hint.res_name, windowClass) == 0)) {
      found = children[i];
    }
    if (hint.res_class != nullptr) XFree(hint.res_class);
    if (hint.res_name != nullptr) XFree(hint.res_name);
  }
  if (children != nullptr) XFree(children);
  return found;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }  // a window that went meanwhile

// Whether `window` takes a click now: it is viewable, a program selects the
// button's presses and releases on it (the press and release sent below
// reach every program that does, and no other), and it holds the input
// focus, which it is given when it has not. A window that does not yet
// take input is asked again at the next look.
bool TakesInput(Display* display, Window window) {
  constexpr long kButtonMasks = ButtonPressMask | ButtonReleaseMask;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable ||
      (attributes.all_event_masks & kButtonMasks) != kButtonMasks) {
    return false;
  }
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == window) return true;
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  return false;
}

void Click(Display* display, Window window, int x, int y) {
  for (const int type : {ButtonPress, ButtonRelease}) {
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.display = display;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(display);
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.button = Button1;
    event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    event.xbutton.same_screen = True;
    XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    XFlush(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: click_window <window class> <x> <y> [wait-ms [until-gone]]\n");
    return 64;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  XSetErrorHandler(IgnoreErrors);
  const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
  using Clock = std::chrono::steady_clock;
  const auto limit = Clock::now() + std::chrono::milliseconds(argc > 4 ? std::atoi(argv[4]) : 10000);
  Window window = 0;
  while ((window = Find(display, argv[1])) == 0 && Clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (argc <= 5 || std::strcmp(argv[5], "until-gone") != 0) {
    // (A window shown again is another window of the same class.)
    bool ready = window != 0 && TakesInput(display, window);
    while (!ready && Clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      window = Find(display, argv[1]);
      ready = window != 0 && TakesInput(display, window);
    }
    if (ready) Click(display, window, x, y);
    XCloseDisplay(display);
    return ready ? 0 : 1;
  }
  bool gone = false;
  while (window != 0 && !gone && Clock::now() < limit) {
    Click(display, window, x, y);
    const auto next = Clock::now() + std::chrono::seconds(5);
    while (!gone && Clock::now() < next && Clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const Window now = Find(display, argv[1]);
      gone = now == 0;
      if (now != 0) window = now;
    }
  }
  XCloseDisplay(display);
  return gone ? 0 : 1;
}
