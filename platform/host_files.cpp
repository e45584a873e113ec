#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ext/stdio_filebuf.h>
#include <iostream>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace platform {

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::Close() {
  if (fd_ < 0) return 0;
  const int fd = Release();
  return ::close(fd) == 0 ? 0 : errno;
}

namespace {

// A descriptor below 3 is one of the program's standard input, output and
// error, which it was started without (a launcher or a job closed them):
// a file held there would receive what the program writes to its console.
// The file moves to a descriptor above them, and every free one of the
// three is taken by /dev/null, so that no later open lands there either.
// Returns the descriptor the file now has, or -1 with errno set.
int AboveStandardDescriptors(int fd) {
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int error = errno;
  ::close(fd);
  for (;;) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) break;
    if (null > 2) {
      ::close(null);
      break;
    }
  }
  errno = error;
  return moved;
}

}  // namespace

int OpenFile(const std::string& path, const OpenPolicy& policy, UniqueFd& fd, struct ::stat* status) {
  fd.Reset();
  const bool directory = policy.kind == OpenKind::Directory;
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (directory ? OpenAccess::Read : policy.access) {
    case OpenAccess::Read:
      flags |= O_RDONLY;
      break;
    case OpenAccess::Write:
      flags |= O_WRONLY;
      break;
    case OpenAccess::ReadWrite:
      flags |= O_RDWR;
      break;
    case OpenAccess::Append:
      flags |= O_WRONLY | O_APPEND;
      break;
  }
  if (directory) flags |= O_DIRECTORY;
  if (!policy.followLinks) flags |= O_NOFOLLOW;
  const bool creates = !directory && policy.action != OpenAction::OpenExisting;
  if (creates) flags |= O_CREAT;
  if (creates && policy.action == OpenAction::CreateNew) flags |= O_EXCL;  // never through a link either
  int opened = -1;
  do {
    opened = ::open(path.c_str(), flags, static_cast<mode_t>(policy.createMode & 0777));
  } while (opened < 0 && errno == EINTR);
  if (opened >= 0 && opened < 3) opened = AboveStandardDescriptors(opened);
  if (opened < 0) return errno;
  UniqueFd held(opened);
  struct stat st {};
  if (::fstat(held.Get(), &st) != 0) return errno;
  int error = 0;
  if (directory && !S_ISDIR(st.st_mode)) error = ENOTDIR;
  if (!directory && !S_ISREG(st.st_mode)) error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  // (A CreateNew open made what stands there, a regular file: only an
  // existing name can fail here, so nothing of ours is left behind.)
  if (error != 0) return error;
  // O_NONBLOCK stays: reads and writes of a regular file or a folder never
  // wait for another program, whatever the flag says.
  if (status != nullptr) *status = st;
  fd = std::move(held);
  return 0;
}

unsigned ProcessUmask() {
  // The kernel tells it without changing it (Linux 4.7 and later); the old
  // way sets it and puts it back, so it is kept for systems without.
  std::string text;
  if (ReadWholeFile("/proc/self/status", text) == 0) {
    const auto line = text.find("\nUmask:");
    if (line != std::string::npos) {
      const char* start = text.c_str() + line + 7;
      char* end = nullptr;
      const unsigned long mask = std::strtoul(start, &end, 8);
      if (end != start) return static_cast<unsigned>(mask & 0777);
    }
  }
  static std::mutex maskMutex;
  std::lock_guard<std::mutex> guard(maskMutex);
  const mode_t mask = ::umask(0022);
  ::umask(mask);
  return static_cast<unsigned>(mask & 0777);
}

bool IsHostProgram(std::string_view head) {
  return head.substr(0, 4) == std::string_view("\x7F" "ELF", 4) || head.substr(0, 2) == "#!";
}

unsigned ModeFor(FileRole role, const ModeBasis& basis, long long newGroup) {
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
      if (role == FileRole::RewrittenFile && !basis.ownedByUser) mode &= newFile();
      if (basis.group >= 0 && newGroup >= 0 && basis.group != newGroup) {
        mode &= ~0070u | ((mode & 0007u) << 3);
      }
      break;
    }
    case FileRole::InstalledCopy:
      mode = basis.exists ? basis.mode & 0777u : newFile();
      break;
    case FileRole::NewVersion:
      mode = basis.exists ? basis.mode & 0777u : basis.program ? 0777u & ~ProcessUmask() : newFile();
      break;
    case FileRole::ProgramFile:
      mode = 0755;
      break;
  }
  return mode & 0777u;  // never set-user-id, set-group-id or sticky
}

namespace {

// What the role's bits are made from when the basis is the file at `path`
// itself (a link counts as no file).
ModeBasis BasisOf(const struct stat& st) {
  ModeBasis basis;
  basis.exists = S_ISREG(st.st_mode);
  basis.mode = static_cast<unsigned>(st.st_mode & 07777);
  basis.ownedByUser = st.st_uid == ::geteuid();
  basis.group = static_cast<long long>(st.st_gid);
  return basis;
}

}  // namespace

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
  if (::stat(path.c_str(), &st) != 0) return errno;
  FillStatus(path, st, status);
  return 0;
}

int StatFileNoFollow(const std::string& path, FileStatus& status) {
  status = FileStatus{};
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno;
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

int SetReadOnly(const std::string& path, bool readOnly) {
  struct stat st {};
  if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISLNK(st.st_mode)) return readOnly ? ELOOP : 0;
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR)) : (mode | S_IWUSR);
  // Without following a link, also one put there since the look above (the
  // call then fails).
  if (::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return 0;
}

int ListFolder(const std::string& path, std::vector<FolderEntry>& entries) {
  entries.clear();
  UniqueFd fd;
  OpenPolicy policy;
  policy.kind = OpenKind::Directory;
  if (const int e = OpenFile(path, policy, fd); e != 0) return e;
  // The listing owns the descriptor from here on, and closes it on every way
  // out, an exception of the list included.
  const int folder = fd.Get();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(folder), &::closedir);
  if (!dir) return errno;
  fd.Release();
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      error = errno;
      break;
    }
    entries.push_back(FolderEntry{std::string(name), S_ISDIR(st.st_mode), S_ISLNK(st.st_mode)});
  }
  return error;
}

int CopyLastWriteTime(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return errno;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays the copy's own
  times[1] = st.st_mtim;
  return ::utimensat(AT_FDCWD, to.c_str(), times, 0) == 0 ? 0 : errno;
}

int CopyToNewFile(const std::string& from, const std::string& to) {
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
  int erro = 0;
  for (off_t copied = 0; erro == 0 && copied < st.st_size;) {
    const ssize_t n = ::sendfile(target.Get(), source.Get(), &copied, static_cast<size_t>(st.st_size - copied));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) erro = errno;
    if (n == 0) break;  // the file got shorter meanwhile: what it holds now is copied
  }
  if (erro == 0) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays the copy's own
    times[1] = st.st_mtim;
    if (::futimens(target.Get(), times) != 0) erro = errno;
  }
  if (erro == 0 && ::fchmod(target.Get(), ModeFor(FileRole::InstalledCopy, BasisOf(st))) != 0) erro = errno;
  if (const int e = target.Close(); e != 0 && erro == 0) erro = e;
  return erro;
}

int SetNewVersionMode(const std::string& path, const std::string& replaced) {
  struct stat old {};
  ModeBasis basis;
  if (::lstat(replaced.c_str(), &old) == 0) {
    basis = BasisOf(old);
  } else if (errno != ENOENT && errno != ENOTDIR) {
    return errno;
  }
  UniqueFd fd;
  if (const int e = OpenFile(path, OpenPolicy{}, fd); e != 0) return e;
  if (!basis.exists) {
    char head[4];
    ssize_t n = 0;
    do {
      n = ::pread(fd.Get(), head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    basis.program = IsHostProgram(std::string_view(head, static_cast<size_t>(n)));
  }
  return ::fchmod(fd.Get(), ModeFor(FileRole::NewVersion, basis)) == 0 ? 0 : errno;
}

int CreateFolders(const std::string& folder) {
  if (folder.empty()) return 0;
  struct stat existing {};
  if (::stat(folder.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return 0;  // the usual case
  std::string current;
  size_t pos = 0;
  while (pos <= folder.size()) {
    size_t next = folder.find('/', pos);
    if (next == std::string::npos) next = folder.size();
    current = folder.substr(0, next);
    pos = next + 1;
    if (current.empty()) continue;  // leading "/"
    struct stat st {};
    if (::stat(current.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
      continue;
    }
    if (::mkdir(current.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

namespace {

// A stream over an open file descriptor, which it closes when destroyed.
class DescriptorStream : public std::iostream {
 public:
  DescriptorStream(int fd, std::ios::openmode mode)
      : std::iostream(nullptr), buffer_(fd, mode | std::ios::binary, kBufferSize) {
    rdbuf(&buffer_);
  }

 private:
  static constexpr std::size_t kBufferSize = 65536;
  __gnu_cxx::stdio_filebuf<char> buffer_;
};

}  // namespace

int OpenStream(const std::string& path, const OpenPolicy& policy, std::unique_ptr<std::iostream>& stream,
               std::int64_t* size) {
  stream.reset();
  UniqueFd fd;
  struct stat st {};
  if (const int e = OpenFile(path, policy, fd, &st); e != 0) return e;
  const bool writes = policy.kind == OpenKind::Regular && policy.access != OpenAccess::Read;
  stream = std::make_unique<DescriptorStream>(fd.Get(), writes ? (std::ios::in | std::ios::out) : std::ios::in);
  fd.Release();  // the stream's now
  if (size != nullptr) *size = static_cast<std::int64_t>(st.st_size);
  return 0;
}

int PublishFile(const std::string& whole, const std::string& name, const PublishOptions& options) {
  if (options.sync) {
    if (const int e = SyncFile(whole); e != 0) return e;
  }
  // rename replaces a link at `name` itself, never what it points to.
  return ::rename(whole.c_str(), name.c_str()) == 0 ? 0 : errno;
}

int MoveFileNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the no-replace rename: a hard link fails the same
  // way on an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}


namespace {
std::atomic<unsigned long> temporaryCounter{0};

constexpr std::string_view kTemporaryMark = ".vrtmp";

int WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

FileIdentity IdentityOf(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_ctim.tv_sec),
                      static_cast<std::int64_t>(st.st_ctim.tv_nsec), static_cast<std::int64_t>(st.st_uid)};
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The temporary `<name>.vrtmp<pid>_<n>` beside `path`. A long name is
// shortened (never in the middle of a character) so that the temporary's
// own name stays within the longest name a folder holds; the sweep reads
// the process number from the end, so the shortened name does not matter.
std::string TemporaryName(const std::string& path, unsigned long long number) {
  const auto slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string suffix =
      std::string(kTemporaryMark) + std::to_string(::getpid()) + "_" + std::to_string(number);
  std::string_view name = std::string_view(path).substr(nameStart);
  const size_t room = NAME_MAX - suffix.size();
  if (name.size() > room) {
    size_t cut = room;
    while (cut > 1 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  return path.substr(0, nameStart) + std::string(name) + suffix;
}

// A number nobody can tell in advance, for a temporary whose first name was
// taken.
unsigned long long UnforeseeableNumber() {
  unsigned long long number = 0;
  if (::getrandom(&number, sizeof number, 0) != static_cast<ssize_t>(sizeof number)) {
    number = static_cast<unsigned long long>(::getpid()) * 2654435761ULL ^ temporaryCounter.fetch_add(1) * 40503ULL ^
             static_cast<unsigned long long>(::time(nullptr));
  }
  return number >> 1;
}

// The process number in a temporary's name `<name>.vrtmp<pid>_<n>`; 0 when
// the name is not of that form.
pid_t TemporaryOwner(std::string_view name) {
  const auto mark = name.rfind(kTemporaryMark);
  if (mark == std::string_view::npos || mark == 0) return 0;
  const std::string_view rest = name.substr(mark + kTemporaryMark.size());
  const auto underscore = rest.find('_');
  if (underscore == std::string_view::npos || underscore == 0 || underscore + 1 == rest.size()) return 0;
  const auto digits = [](std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::string_view pid = rest.substr(0, underscore);
  if (!digits(pid) || !digits(rest.substr(underscore + 1)) || pid.size() > 9) return 0;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

std::mutex sweptMutex;
std::set<std::string> sweptFolders;

}  // namespace

int IdentifyFile(const std::string& path, FileIdentity& identity) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno;
  if (S_ISLNK(st.st_mode)) return ELOOP;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  identity = IdentityOf(st);
  return 0;
}

int RemoveStaleTemporaries(const std::string& path) {
  std::string folder = path.empty() ? std::string(".") : path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  {
    std::lock_guard<std::mutex> guard(sweptMutex);
    if (!sweptFolders.insert(folder).second) return 0;
  }
  std::vector<FolderEntry> entries;
  if (ListFolder(folder, entries) != 0) return 0;  // the write itself reports what is wrong
  int removed = 0;
  const pid_t self = ::getpid();
  for (const FolderEntry& entry : entries) {
    if (entry.isDirectory) continue;
    const pid_t owner = TemporaryOwner(entry.name);
    if (owner <= 0 || owner == self) continue;
    // Only a process that is gone: a running one (also another user's,
    // EPERM) may still be writing it.
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    if (::unlink((folder + "/" + entry.name).c_str()) == 0) ++removed;
  }
  return removed;
}

int ReplaceFileContents(const std::string& path, std::string_view data, bool waitForDisk) {
  ReplaceOptions options;
  options.sync = waitForDisk;
  return ReplaceFileContents(path, data, options);
}

int ReplaceFileContents(const std::string& path, std::string_view data, const ReplaceOptions& options,
                        ReplaceResult* result) {
  return ReplaceFileContents(path, std::vector<std::string_view>{data}, options, result);
}

int ReplaceFileContents(const std::string& path, const std::vector<std::string_view>& pieces,
                        const ReplaceOptions& options, ReplaceResult* result) {
  if (result != nullptr) *result = ReplaceResult{};
  RemoveStaleTemporaries(FolderOf(path));
  struct stat st {};
  const bool existed = ::lstat(path.c_str(), &st) == 0;
  const bool link = existed && S_ISLNK(st.st_mode);
  const ModeBasis replaced = existed ? BasisOf(st) : ModeBasis{};
  // The temporary is its owner's alone until it holds the whole content. A
  // name already taken (by a killed run of a process that had our number,
  // or put there by someone else) is not ours to remove: another is tried.
  OpenPolicy create;
  create.action = OpenAction::CreateNew;
  create.access = OpenAccess::Write;
  UniqueFd fd;
  std::string temporary;
  int error = EEXIST;
  for (int attempt = 0; error == EEXIST && attempt < 64; ++attempt) {
    temporary = TemporaryName(path, attempt == 0 ? temporaryCounter.fetch_add(1) : UnforeseeableNumber());
    error = OpenFile(temporary, create, fd);
  }
  if (error != 0) return error;
  for (const std::string_view piece : pieces) {
    if (error == 0) error = WriteAll(fd.Get(), piece);
  }
  struct stat made {};
  if (error == 0 && ::fstat(fd.Get(), &made) != 0) error = errno;
  const unsigned mode =
      ModeFor(options.role, options.basis.value_or(replaced), static_cast<long long>(made.st_gid));
  if (error == 0 && ::fchmod(fd.Get(), mode) != 0) error = errno;
  if (error == 0 && options.sync && ::fsync(fd.Get()) != 0) error = errno;
  // A write error that shows only at close (a network file system, a quota)
  // is met while the old file still stands: a copy of the descriptor is
  // closed before the rename.
  if (error == 0) {
    const int copy = ::dup(fd.Get());
    if (copy < 0 || ::close(copy) != 0) error = errno;
  }
  // rename replaces a link at `path` itself, never what it points to.
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    fd.Close();
    ::unlink(temporary.c_str());
    return error;
  }
  // The version is read after the rename, which changes the file's change
  // time; the temporary's name is no longer ours to remove.
  struct stat written {};
  const bool identified = ::fstat(fd.Get(), &written) == 0;
  fd.Close();
  if (result != nullptr) {
    result->linkReplaced = link;
    if (identified) result->identity = IdentityOf(written);
  }
  return 0;
}

int AppendFileContents(const std::string& path, std::string_view data, const FileIdentity& expected,
                       FileIdentity& identity, bool sync) {
  RemoveStaleTemporaries(FolderOf(path));
  UniqueFd fd;
  OpenPolicy append;
  append.access = OpenAccess::Append;
  struct stat before {};
  int error = OpenFile(path, append, fd, &before);
  if (error != 0) return error;
  // A read-only file is written by the caller's whole save, which clears
  // the attribute first.
  if ((before.st_mode & S_IWUSR) == 0) return EACCES;
  // A file with a set-id or sticky bit (put there by someone else: the
  // programs never give one) is not written into, which a privileged user
  // could do without the bits going: the caller writes a new file instead.
  if ((before.st_mode & 07000) != 0) return EPERM;
  if (!(IdentityOf(before) == expected)) return ESTALE;
  error = WriteAll(fd.Get(), data);
  // Half a record at the end would be read as a record: the file goes back
  // to what it was. (The write's error is the one to report.)
  if (error != 0 && ::ftruncate(fd.Get(), before.st_size) != 0) {
  }
  if (error == 0 && sync && ::fdatasync(fd.Get()) != 0) error = errno;
  struct stat after {};
  if (error == 0 && ::fstat(fd.Get(), &after) != 0) error = errno;
  if (const int e = fd.Close(); e != 0 && error == 0) error = e;
  if (error == 0) identity = IdentityOf(after);
  return error;
}

namespace {

// The descriptor behind a stream of CreateFileWrittenBehind, how far the
// disk has been asked to write it, and its first write error, which every
// later write and the close report.
struct WrittenBehind {
  UniqueFd fd;
  off64_t written = 0;
  off64_t started = 0;
  int error = 0;
  static constexpr off64_t kStep = 8 << 20;

  // The stream library's contract: the number of bytes written, 0 on error
  // (never a negative number), with errno telling why.
  static ssize_t Write(void* cookie, const char* data, size_t size) {
    auto* self = static_cast<WrittenBehind*>(cookie);
    if (self->error != 0) {
      errno = self->error;
      return 0;
    }
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(self->fd.Get(), data + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        self->error = errno;
        break;
      }
      done += static_cast<size_t>(n);
    }
    self->written += static_cast<off64_t>(done);
    if (self->error == 0 && self->written - self->started >= kStep) {
      // Only a request: the writing goes on while more bytes arrive.
      ::sync_file_range(self->fd.Get(), self->started, self->written - self->started, SYNC_FILE_RANGE_WRITE);
      self->started = self->written;
    }
    if (self->error != 0) errno = self->error;
    return static_cast<ssize_t>(done);
  }
  static int Close(void* cookie) {
    std::unique_ptr<WrittenBehind> self(static_cast<WrittenBehind*>(cookie));
    const int closed = self->fd.Close();
    const int error = self->error != 0 ? self->error : closed;
    if (error == 0) return 0;
    errno = error;
    return -1;
  }
};

}  // namespace

std::FILE* CreateFileWrittenBehind(const std::string& path, int& error) {
  auto cookie = std::make_unique<WrittenBehind>();
  OpenPolicy create;
  create.action = OpenAction::CreateNew;
  create.access = OpenAccess::Write;
  if (const int e = OpenFile(path, create, cookie->fd); e != 0) {
    error = e;
    return nullptr;
  }
  cookie_io_functions_t functions{};
  functions.write = &WrittenBehind::Write;
  functions.close = &WrittenBehind::Close;
  std::FILE* file = ::fopencookie(cookie.get(), "w", functions);
  if (file == nullptr) {
    error = errno;
    return nullptr;
  }
  cookie.release();  // the stream's now: its close frees it
  std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
  return file;
}

int FlushToDisk(std::FILE* file) {
  if (std::fflush(file) != 0) return errno;
  return ::fsync(::fileno(file)) == 0 ? 0 : errno;
}

int SyncFile(const std::string& path) {
  UniqueFd fd;
  if (const int e = OpenFile(path, OpenPolicy{}, fd); e != 0) return e == EISDIR ? EINVAL : e;
  const int error = ::fsync(fd.Get()) == 0 ? 0 : errno;
  if (const int e = fd.Close(); e != 0 && error == 0) return e;
  return error;
}

int ReadWholeFile(const std::string& path, std::string& data) { return ReadFileNoFollow(path, data); }

namespace {

void FillReadInfo(const struct stat& st, std::int64_t size, ReadFileInfo* info) {
  if (info == nullptr) return;
  info->identity = IdentityOf(st);
  info->identity.size = size;
  info->ownedByUser = st.st_uid == ::geteuid();
  info->writableByOthers = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  info->mode = st.st_mode & 07777;
  info->group = static_cast<long long>(st.st_gid);
}

// Appends to `data` what the open file `fd` holds from where it stands, at
// most `most` bytes. Returns 0 or the error number.
int ReadUpTo(int fd, std::uint64_t most, std::string& data) {
  char buffer[65536];
  std::uint64_t taken = 0;
  while (taken < most) {
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(sizeof buffer, most - taken));
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
    taken += static_cast<std::uint64_t>(n);
  }
  return 0;
}

}  // namespace

int ReadFileNoFollow(const std::string& path, std::string& data, ReadFileInfo* info, std::uint64_t limit) {
  data.clear();
  // Not waiting: a pipe planted under the name must not stop the program.
  UniqueFd fd;
  struct stat st {};
  if (const int e = OpenFile(path, OpenPolicy{}, fd, &st); e != 0) return e == EISDIR ? EINVAL : e;
  const std::uint64_t stated = static_cast<std::uint64_t>(st.st_size);
  if (limit != kNoReadLimit && stated > limit) {
    FillReadInfo(st, static_cast<std::int64_t>(stated), info);
    return EFBIG;
  }
  if (limit != kNoReadLimit) data.reserve(static_cast<size_t>(stated));
  // One byte past the limit tells a file that grew beyond it meanwhile.
  const int error = ReadUpTo(fd.Get(), limit == kNoReadLimit ? limit : limit + 1, data);
  if (error != 0) {
    data.clear();
    return error;
  }
  if (limit != kNoReadLimit && data.size() > limit) {
    const auto seen = static_cast<std::int64_t>(data.size());
    data.clear();
    data.shrink_to_fit();
    FillReadInfo(st, seen, info);
    return EFBIG;
  }
  FillReadInfo(st, static_cast<std::int64_t>(data.size()), info);  // what was read
  return 0;
}

int ReadFileStart(const std::string& path, std::size_t count, std::string& data, std::int64_t& fileSize,
                  ReadFileInfo* info) {
  data.clear();
  fileSize = 0;
  UniqueFd fd;
  struct stat st {};
  if (const int e = OpenFile(path, OpenPolicy{}, fd, &st); e != 0) return e == EISDIR ? EINVAL : e;
  data.reserve(std::min<size_t>(count, static_cast<size_t>(st.st_size)));
  if (const int error = ReadUpTo(fd.Get(), count, data); error != 0) {
    data.clear();
    return error;
  }
  fileSize = std::max<std::int64_t>(static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(data.size()));
  FillReadInfo(st, fileSize, info);
  return 0;
}

int WriteProgramFile(const std::string& path, std::string_view data) {
  ReplaceOptions options;
  options.sync = true;
  options.role = FileRole::ProgramFile;
  return ReplaceFileContents(path, data, options);
}

}  // namespace platform
