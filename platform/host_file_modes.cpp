/*
 * Works out permission bits for the files the update engine creates or rewrites. The umask is read
 * once and kept in an atomic until RefreshProcessUmask reads it again. ModeFor combines the umask
 * with a file role and, for files that replace others, with the ModeBasis that BasisOfStatus takes
 * from the old file's status. SetReadOnly changes only the owner's write bit, through the
 * swappable system-call table.
 */
#include "platform/host_file_modes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/file_system_calls.h"
#include "platform/host_file_open.h"
#include "platform/unique_fd.h"

namespace platform {

namespace {

// The umask as the kernel tells it without changing it (Linux 4.7 and
// later); the old way sets it and puts it back, so it is kept for systems
// without.
unsigned ReadUmask() {
  UniqueFd fd;
  if (OpenFile("/proc/self/status", OpenPolicy{}, fd) == 0) {
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t n = SystemCalls().read(fd.Get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    // Looking for "\nUmask:" anchors the match at a line start. The +7 skips those seven
    // characters, and strtoul reads the value in base 8, so "0022" gives the mask 022.
    const auto line = text.find("\nUmask:");
    if (line != std::string::npos) {
      const char* start = text.c_str() + line + 7;
      char* end = nullptr;
      const unsigned long mask = std::strtoul(start, &end, 8);
      // When no digit could be read, it falls through to the set-and-restore way below.
      if (end != start) return static_cast<unsigned>(mask & 0777);
    }
  }
  static std::mutex maskMutex;
  std::lock_guard<std::mutex> guard(maskMutex);
  // The umask can only be read this way by setting it. The mutex keeps two callers of this
  // function from seeing each other's temporary 0022.
  const mode_t mask = ::umask(0022);
  ::umask(mask);
  return static_cast<unsigned>(mask & 0777);
}

// The umask read last; -1 until the first read.
std::atomic<int> processUmask{-1};

}  // namespace

unsigned RefreshProcessUmask() {
  const unsigned mask = ReadUmask();
  processUmask.store(static_cast<int>(mask));
  return mask;
}

unsigned ProcessUmask() {
  const int mask = processUmask.load();
  // A stored -1 means the umask has never been read, so the first call reads and caches it.
  return mask >= 0 ? static_cast<unsigned>(mask) : RefreshProcessUmask();
}

bool IsHostProgram(std::string_view head) {
  // True when the head begins with the ELF header bytes or with a "#!" interpreter line. A head
  // too short simply fails both compares, because substr clips.
  return head.substr(0, 4) == std::string_view("\x7F" "ELF", 4) || head.substr(0, 2) == "#!";
}

ModeBasis BasisOfStatus(const struct stat& st) {
  ModeBasis basis;
  // Only a regular file counts as existing, so a folder or other special file gives no mode to
  // inherit.
  basis.exists = S_ISREG(st.st_mode);
  basis.mode = static_cast<unsigned>(st.st_mode & 07777);
  basis.ownedByUser = st.st_uid == ::geteuid();
  basis.group = static_cast<long long>(st.st_gid);
  return basis;
}

unsigned ModeFor(FileRole role, const ModeBasis& basis, long long newGroup) {
  // With umask 022 this gives 0644.
  const auto newFile = [] { return 0666u & ~ProcessUmask(); };
  unsigned mode = 0600;
  switch (role) {
    case FileRole::NewFile:
    case FileRole::SharedLogFile:
      mode = newFile();
      break;
    case FileRole::PrivateList:
      mode = 0600;
      break;
    case FileRole::ConfigurationCopy:
    case FileRole::RewrittenFile: {
      if (!basis.exists) {
        mode = role == FileRole::ConfigurationCopy ? 0600u : newFile();
        break;
      }
      mode = basis.mode & 0666u;
      // A rewritten file owned by someone else is further limited by the umask: an old 0666 with
      // umask 022 becomes 0644.
      if (role == FileRole::RewrittenFile && !basis.ownedByUser) mode &= newFile();
      if (basis.group >= 0 && newGroup >= 0 && basis.group != newGroup) {
        // When the group changes, the group bits are cut to what others may do. For example, 0664
        // keeps only the group's read bit and becomes 0644.
        mode &= ~0070u | ((mode & 0007u) << 3);
      }
      break;
    }
    case FileRole::InstalledCopy:
      mode = basis.exists ? basis.mode & 0777u : newFile();
      break;
    case FileRole::NewVersion:
      // With no old file, a program gets every bit the umask allows (0755 with umask 022), and any
      // other file gets 0644.
      mode = basis.exists ? basis.mode & 0777u : basis.program ? 0777u & ~ProcessUmask() : newFile();
      break;
    case FileRole::ProgramFile:
      mode = 0755;
      break;
  }
  return mode & 0777u;  // never set-user-id, set-group-id or sticky
}

int SetReadOnly(const std::string& path, bool readOnly) {
  const FileSystemCalls& calls = SystemCalls();
  struct stat st {};
  if (calls.fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  // A link itself has no mode to change: making it writable does nothing and returns 0, and making
  // it read-only returns ELOOP.
  if (S_ISLNK(st.st_mode)) return readOnly ? ELOOP : 0;
  mode_t mode = st.st_mode & 07777;
  // Only the owner's write bit changes; the group and other bits stay, so 0664 made read-only
  // becomes 0464.
  mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR)) : (mode | S_IWUSR);
  // Without following a link, also one put there since the look above (the
  // call then fails).
  if (calls.fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return 0;
}

}  // namespace platform
