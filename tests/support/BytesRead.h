#pragma once
// The bytes the host layer's file routines read while an object of this
// class lives: its reads go through the host's own calls, counted. A test
// that a file is refused unread checks that nothing of it was read.
#include <atomic>
#include <cstdint>

#include "platform/file_system_calls.h"

namespace vrtest {

class BytesRead {
 public:
  BytesRead() {
    total_ = 0;
    platform::FileSystemCalls& calls = override_.Calls();
    calls.read = [](int fd, void* buffer, size_t count) {
      return Counted(platform::HostSystemCalls().read(fd, buffer, count));
    };
    calls.pread = [](int fd, void* buffer, size_t count, off_t offset) {
      return Counted(platform::HostSystemCalls().pread(fd, buffer, count, offset));
    };
  }
  BytesRead(const BytesRead&) = delete;
  BytesRead& operator=(const BytesRead&) = delete;

  std::uint64_t Total() const { return total_; }

 private:
  static ssize_t Counted(ssize_t n) {
    if (n > 0) total_ += static_cast<std::uint64_t>(n);
    return n;
  }
  static inline std::atomic<std::uint64_t> total_{0};
  platform::SystemCallOverride override_;
};

}  // namespace vrtest
