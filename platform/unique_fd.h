#pragma once
// The one owner of a descriptor of the host: files, folders, sockets, the
// change notifications of folders and the window-class markers are each held
// by a UniqueFd, which closes it on every way out.

namespace platform {

// An open file descriptor of the host, closed when the object ends (or is
// given another): moved, never copied, so that no early return and no
// exception can leave a descriptor open. It closes through the host layer's
// table of system calls (file_system_calls.h).
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Gives up the descriptor without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (if any) and holds `fd`.
  void Reset(int fd = -1);
  // Closes the descriptor now; returns 0 or the error number of the close
  // (a write the disk refused late shows there).
  [[nodiscard]] int Close();

 private:
  int fd_ = -1;
};

}  // namespace platform
