#pragma once
// The version of a file: what a program last wrote or read of it, told apart
// from a file replaced or changed by someone else since.
#include <cstdint>

struct stat;

namespace platform {

// One version of a file: a file replaced or changed by someone else has
// another identity than the one a program last wrote or read.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = -1;  // -1: no file known
  // The last change of the file's content or status, to the nanosecond:
  // a file written again to the same size is another version.
  std::int64_t changeSeconds = 0;
  std::int64_t changeNanoseconds = 0;
  std::int64_t owner = -1;  // the user who owns it
  bool Known() const { return size >= 0; }
  bool operator==(const FileIdentity&) const = default;
};
// The identity of a file from what fstat or lstat said of it.
FileIdentity IdentityOfStatus(const struct ::stat& status);

}  // namespace platform
