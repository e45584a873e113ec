#include "platform/host_file_status.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/file_system_calls.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_open.h"
#include "platform/unique_fd.h"

namespace platform {

bool IsHiddenName(const std::string& path) {
  std::string_view name = path;
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  const auto pos = name.rfind('/');
  if (pos != std::string_view::npos) name.remove_prefix(pos + 1);
  return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

namespace {

// The status of the file at `path` from what stat or lstat gave.
void FillStatus(const std::string& path, const struct stat& st, FileStatus& status) {
  status.exists = true;
  status.isDirectory = S_ISDIR(st.st_mode);
  status.isRegular = S_ISREG(st.st_mode);
  status.readOnly = (st.st_mode & S_IWUSR) == 0;
  status.hidden = IsHiddenName(path);
  status.size = static_cast<std::int64_t>(st.st_size);
  status.lastWriteUnix = static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

// On the workstations the system was made for, a file marked read-only can
// be neither deleted nor replaced, and the update engine's messages say so;
// here the mark is the owner's write bit, which the kernel does not enforce
// on deleting or renaming, and never for a privileged user.
bool IsReadOnlyFile(const std::string& path) {
  struct stat st {};
  return SystemCalls().lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

// The last-write time `written` on the file `path` (or, with `path` null,
// on the open file `fd`); the access time stays the file's own.
int SetWriteTime(const char* path, int fd, const struct timespec& written) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = written;
  const int done = path != nullptr ? SystemCalls().utimensat(AT_FDCWD, path, times, 0) : SystemCalls().futimens(fd, times);
  return done == 0 ? 0 : errno;
}

}  // namespace

std::string CanonicalPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string result = resolved;
  std::free(resolved);
  return result;
}

int StatFile(const std::string& path, FileStatus& status) {
  status = FileStatus{};
  struct stat st {};
  if (SystemCalls().stat(path.c_str(), &st) != 0) return errno;
  FillStatus(path, st, status);
  return 0;
}

int StatFileNoFollow(const std::string& path, FileStatus& status) {
  status = FileStatus{};
  struct stat st {};
  if (SystemCalls().lstat(path.c_str(), &st) != 0) return errno;
  StatusFromLinkStatus(path, st, status);
  return 0;
}

void StatusFromLinkStatus(const std::string& path, const struct ::stat& st, FileStatus& status) {
  status = FileStatus{};
  status.exists = true;
  if (S_ISLNK(st.st_mode)) {
    status.isLink = true;
    return;
  }
  FillStatus(path, st, status);
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return SystemCalls().lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int ListFolder(const std::string& path, std::vector<FolderEntry>& entries) {
  entries.clear();
  // The listing owns the descriptor, and closes it on every way out, an
  // exception of the list included.
  UniqueDir dir;
  if (const int e = OpenFolderListing(path, OpenPolicy{}, dir); e != 0) return e;
  const int folder = ::dirfd(dir.Get());
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.Get());
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (SystemCalls().fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      error = errno;
      break;
    }
    entries.push_back(FolderEntry{std::string(name), S_ISDIR(st.st_mode), S_ISLNK(st.st_mode)});
  }
  return error;
}

int CreateFolders(const std::string& folder) {
  if (folder.empty()) return 0;
  const FileSystemCalls& calls = SystemCalls();
  struct stat existing {};
  if (calls.stat(folder.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return 0;  // the usual case
  std::string current;
  size_t pos = 0;
  while (pos <= folder.size()) {
    size_t next = folder.find('/', pos);
    if (next == std::string::npos) next = folder.size();
    current = folder.substr(0, next);
    pos = next + 1;
    if (current.empty()) continue;  // leading "/"
    struct stat st {};
    if (calls.stat(current.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
      continue;
    }
    if (calls.mkdir(current.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

int MakeFolder(const std::string& path) { return SystemCalls().mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

int RemoveFolder(const std::string& path) { return SystemCalls().rmdir(path.c_str()) == 0 ? 0 : errno; }

int RemoveFile(const std::string& path) { return SystemCalls().unlink(path.c_str()) == 0 ? 0 : errno; }

int RemoveUnlessReadOnly(const std::string& path) { return IsReadOnlyFile(path) ? EACCES : RemoveFile(path); }

int RenameUnlessReadOnly(const std::string& from, const std::string& to) {
  if (IsReadOnlyFile(to)) return EACCES;
  return SystemCalls().rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int MoveFileNoReplace(const std::string& from, const std::string& to) {
  const FileSystemCalls& calls = SystemCalls();
  if (calls.renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the no-replace rename: a hard link fails the same
  // way on an existing name.
  if (calls.link(from.c_str(), to.c_str()) != 0) return errno;
  calls.unlink(from.c_str());
  return 0;
}

int LinkFile(const std::string& existing, const std::string& name) {
  return SystemCalls().link(existing.c_str(), name.c_str()) == 0 ? 0 : errno;
}

int SetLastWriteTime(const std::string& path, std::int64_t unixSeconds) {
  struct timespec written {};
  written.tv_sec = static_cast<time_t>(unixSeconds);
  return SetWriteTime(path.c_str(), -1, written);
}

int CopyLastWriteTime(const std::string& from, const std::string& to) {
  struct stat st {};
  if (SystemCalls().stat(from.c_str(), &st) != 0) return errno;
  return SetWriteTime(to.c_str(), -1, st.st_mtim);
}

int CopyToNewFile(const std::string& from, const std::string& to) {
  const FileSystemCalls& calls = SystemCalls();
  // Opened without waiting, so that a pipe standing under the name is
  // refused instead of holding the copy.
  UniqueFd source;
  struct stat st {};
  if (const int e = OpenFile(from, OpenPolicy{.followLinks = true}, source, &st); e != 0) return e;
  // The owner's alone until it holds the whole copy; only then does it get
  // the bits of an installed copy.
  UniqueFd target;
  OpenPolicy create;
  create.action = OpenAction::CreateNew;
  create.access = OpenAccess::Write;
  if (const int e = OpenFile(to, create, target); e != 0) return e;
  int error = 0;
  for (off_t copied = 0; error == 0 && copied < st.st_size;) {
    const ssize_t n = calls.sendfile(target.Get(), source.Get(), &copied, static_cast<size_t>(st.st_size - copied));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n == 0) break;  // the file got shorter meanwhile: what it holds now is copied
  }
  if (error == 0) error = SetWriteTime(nullptr, target.Get(), st.st_mtim);
  if (error == 0 && calls.fchmod(target.Get(), ModeFor(FileRole::InstalledCopy, BasisOfStatus(st))) != 0) {
    error = errno;
  }
  if (const int e = target.Close(); e != 0 && error == 0) error = e;
  return error;
}

}  // namespace platform
