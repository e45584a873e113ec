#include "platform/unique_fd.h"

#include <cerrno>

#include "platform/file_system_calls.h"

namespace platform {

void UniqueFd::Reset(int fd) {
  // (The error of a close nobody asked for has no one to go to: Close
  // answers it.)
  if (fd_ >= 0 && fd_ != fd) SystemCalls().close(fd_);
  fd_ = fd;
}

int UniqueFd::Close() {
  if (fd_ < 0) return 0;
  const int fd = Release();
  return SystemCalls().close(fd) == 0 ? 0 : errno;
}

}  // namespace platform
