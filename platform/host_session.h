#pragma once
// The user's session: a private folder that every process of the user finds,
// whatever folder it was installed in, and the window-class markers kept
// there. A program's window of class C holds a marker for C while it lives;
// any process of the same user can then tell that such a window exists, as
// the programs look for a window class to refuse a second run.
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace platform {

// The session folder: setting VRUPDATE_SESSION_DIR, by default
// "$XDG_RUNTIME_DIR/vrupdate" when XDG_RUNTIME_DIR is set, otherwise
// "/tmp/vrupdate-<uid>". Created on first use with mode 0700; a folder that
// is a link, or not the user's own, or open to others is refused (empty
// answer), so another user cannot plant or see markers.
std::string SessionFolder();

// True while some process of this user holds a marker for `windowClass`
// (compared exactly: "TfvrUpdExecStatus", "TfvrUpdLoaderStatus").
bool WindowClassExists(std::string_view windowClass);

// A marker held from construction to destruction (or Release). Several
// markers of one class may be held at once, by one process or by several;
// the class exists while any of them is held. A marker held by a process
// that ends (kill -9 included) is gone with it: the system drops the lock.
class WindowClassMarker {
 public:
  WindowClassMarker() = default;
  explicit WindowClassMarker(std::string_view windowClass);
  WindowClassMarker(WindowClassMarker&& other) noexcept = default;
  WindowClassMarker& operator=(WindowClassMarker&& other) noexcept = default;

  // False when the marker could not be taken (no usable session folder).
  bool Held() const { return fd_.Valid(); }
  void Release();

 private:
  UniqueFd fd_;  // the lock goes with the descriptor
};

}  // namespace platform
