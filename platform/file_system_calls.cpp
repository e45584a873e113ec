/*
 * Holds the table of system-call pointers that the host file routines call through.
 * HostSystemCalls builds, once, a table whose entries forward straight to the system calls. Active
 * keeps a changeable copy of it, and SystemCalls hands that copy out. SystemCallOverride copies
 * the table when it is made, lets a test change entries through Calls(), and writes the copy back
 * when it ends, so overrides put back the right table when they end in reverse order.
 */
#include "platform/file_system_calls.h"

#include <stdio.h>
#include <sys/sendfile.h>
#include <unistd.h>

namespace platform {

namespace {

FileSystemCalls& Active() {
  // Copied from the host table on first use, so changing an entry never alters HostSystemCalls,
  // which a test can still forward to.
  static FileSystemCalls table = HostSystemCalls();
  return table;
}

}  // namespace

const FileSystemCalls& HostSystemCalls() {
  // Captureless lambdas convert to the plain function pointers of FileSystemCalls. The braces fill
  // members by position, so the order here must match the order of the struct's members.
  static const FileSystemCalls host{
      [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
      [](int fd) { return ::close(fd); },
      [](int fd) { return ::dup(fd); },
      [](int fd, int lowest) { return ::fcntl(fd, F_DUPFD_CLOEXEC, lowest); },
      [](int fd, void* buffer, size_t count) { return ::read(fd, buffer, count); },
      [](int fd, void* buffer, size_t count, off_t offset) { return ::pread(fd, buffer, count, offset); },
      [](int fd, const void* data, size_t count) { return ::write(fd, data, count); },
      [](int to, int from, off_t* offset, size_t count) { return ::sendfile(to, from, offset, count); },
      [](int fd, struct stat* status) { return ::fstat(fd, status); },
      [](const char* path, struct stat* status) { return ::stat(path, status); },
      [](const char* path, struct stat* status) { return ::lstat(path, status); },
      [](int folder, const char* name, struct stat* status, int flags) {
        return ::fstatat(folder, name, status, flags);
      },
      [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
      [](int folder, const char* name, mode_t mode, int flags) { return ::fchmodat(folder, name, mode, flags); },
      [](int fd, const struct timespec times[2]) { return ::futimens(fd, times); },
      [](int folder, const char* name, const struct timespec times[2], int flags) {
        return ::utimensat(folder, name, times, flags);
      },
      [](int fd) { return ::fsync(fd); },
      [](int fd) { return ::fdatasync(fd); },
      [](int fd, off_t offset, off_t count, unsigned flags) { return ::sync_file_range(fd, offset, count, flags); },
      [](int fd, off_t length) { return ::ftruncate(fd, length); },
      [](const char* from, const char* to) { return ::rename(from, to); },
      [](int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
        return ::renameat2(fromFolder, from, toFolder, to, flags);
      },
      [](const char* existing, const char* name) { return ::link(existing, name); },
      [](const char* path) { return ::unlink(path); },
      [](const char* path, mode_t mode) { return ::mkdir(path, mode); },
      [](const char* path) { return ::rmdir(path); },
  };
  return host;
}

const FileSystemCalls& SystemCalls() { return Active(); }

// Copies the whole table by value, so the destructor restores every entry, including any changed
// after this object was made.
SystemCallOverride::SystemCallOverride() : saved_(Active()) {}

SystemCallOverride::~SystemCallOverride() { Active() = saved_; }

FileSystemCalls& SystemCallOverride::Calls() { return Active(); }

}  // namespace platform
