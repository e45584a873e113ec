#include "platform/host_session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/host_file_modes.h"
#include "platform/host_file_open.h"
#include "platform/host_settings.h"
#include "platform/unique_fd.h"

namespace platform {

namespace {

std::string DefaultSessionFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/') return std::string(runtime) + "/vrupdate";
  return "/tmp/vrupdate-" + std::to_string(::getuid());
}

// A folder we may trust: a real folder (not a link), ours, closed to others.
bool TrustedFolder(const std::string& folder) {
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// Markers live in files named after the class; only plain names are used.
bool PlainClassName(std::string_view name) {
  if (name.empty() || name.size() > 200) return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return name.front() != '.';
}

UniqueFd OpenMarkerFile(std::string_view windowClass) {
  if (!PlainClassName(windowClass)) return UniqueFd();
  const std::string folder = SessionFolder();
  if (folder.empty()) return UniqueFd();
  const std::string path = folder + "/" + std::string(windowClass) + ".window";
  OpenPolicy policy;
  policy.action = OpenAction::CreateOrOpen;
  policy.access = OpenAccess::ReadWrite;
  policy.createMode = ModeFor(FileRole::PrivateList);
  UniqueFd fd;
  if (OpenFile(path, policy, fd) != 0) return UniqueFd();
  return fd;
}

int FlockRetrying(int fd, int operation) {
  int r = 0;
  do {
    r = ::flock(fd, operation);
  } while (r != 0 && errno == EINTR);
  return r;
}

}  // namespace

std::string SessionFolder() {
  const std::string folder = Setting("VRUPDATE_SESSION_DIR", DefaultSessionFolder());
  if (folder.empty() || folder.front() != '/') return std::string();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  return TrustedFolder(folder) ? folder : std::string();
}

bool WindowClassExists(std::string_view windowClass) {
  // Closed on the way out, which drops our own lock, if we got it.
  const UniqueFd fd = OpenMarkerFile(windowClass);
  if (!fd.Valid()) return false;
  // Holders keep shared locks; an exclusive one is refused while any is held.
  return FlockRetrying(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

WindowClassMarker::WindowClassMarker(std::string_view windowClass) {
  UniqueFd fd = OpenMarkerFile(windowClass);
  if (!fd.Valid()) return;
  // Blocking: a test by another process holds its exclusive lock only for a
  // moment.
  if (FlockRetrying(fd.Get(), LOCK_SH) != 0) return;
  fd_ = std::move(fd);
}

void WindowClassMarker::Release() { fd_.Reset(); }

}  // namespace platform
