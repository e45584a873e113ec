#pragma once
// The system calls the file routines of the host layer make, in one table
// that they all call through. The programs never change it; a test swaps
// entries (through a SystemCallOverride, which puts them back) to make a
// chosen call fail the way a busy, locked or full file fails on a
// workstation, which the host cannot be made to do for a privileged user.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>

namespace platform {

struct FileSystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  int (*dup)(int fd);
  // F_DUPFD_CLOEXEC only: a copy of `fd` at `lowest` or above.
  int (*dupAbove)(int fd, int lowest);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
  ssize_t (*write)(int fd, const void* data, size_t count);
  ssize_t (*sendfile)(int to, int from, off_t* offset, size_t count);
  int (*fstat)(int fd, struct stat* status);
  int (*stat)(const char* path, struct stat* status);
  int (*lstat)(const char* path, struct stat* status);
  int (*fstatat)(int folder, const char* name, struct stat* status, int flags);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchmodat)(int folder, const char* name, mode_t mode, int flags);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*utimensat)(int folder, const char* name, const struct timespec times[2], int flags);
  int (*fsync)(int fd);
  int (*fdatasync)(int fd);
  int (*syncFileRange)(int fd, off_t offset, off_t count, unsigned flags);
  int (*ftruncate)(int fd, off_t length);
  int (*rename)(const char* from, const char* to);
  int (*renameat2)(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
  int (*link)(const char* existing, const char* name);
  int (*unlink)(const char* path);
  int (*mkdir)(const char* path, mode_t mode);
  int (*rmdir)(const char* path);
};

// The table in use: the host's own calls unless a test has swapped some.
const FileSystemCalls& SystemCalls();
// The host's own calls.
const FileSystemCalls& HostSystemCalls();

// For tests: the table may be changed through Calls() while the object
// lives; its end puts back what the table held at its start.
class SystemCallOverride {
 public:
  SystemCallOverride();
  ~SystemCallOverride();
  SystemCallOverride(const SystemCallOverride&) = delete;
  SystemCallOverride& operator=(const SystemCallOverride&) = delete;

  FileSystemCalls& Calls();

 private:
  FileSystemCalls saved_;
};

}  // namespace platform
