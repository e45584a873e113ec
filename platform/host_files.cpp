#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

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
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      error = errno;
      break;
    }
    entries.push_back(FolderEntry{name, S_ISDIR(st.st_mode), S_ISLNK(st.st_mode)});
  }
  ::closedir(dir);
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
  // refused below instead of holding the copy.
  const int source = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (source < 0) return errno;
  int erro = 0;
  struct stat st {};
  if (::fstat(source, &st) != 0) {
    erro = errno;
  } else if (!S_ISREG(st.st_mode)) {
    erro = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  // Made writable by its owner alone until it holds the whole copy.
  const int target = erro == 0 ? ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IWUSR) : -1;
  if (erro == 0 && target < 0) erro = errno;
  if (erro == 0 && ::fchmod(target, st.st_mode & 07777) != 0) erro = errno;
  for (off_t copied = 0; erro == 0 && copied < st.st_size;) {
    const ssize_t n = ::sendfile(target, source, &copied, static_cast<size_t>(st.st_size - copied));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) erro = errno;
    if (n == 0) break;  // the file got shorter meanwhile: what it holds now is copied
  }
  if (erro == 0) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays the copy's own
    times[1] = st.st_mtim;
    if (::futimens(target, times) != 0) erro = errno;
  }
  if (target >= 0 && ::close(target) != 0 && erro == 0) erro = errno;
  ::close(source);
  return erro;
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
std::atomic<unsigned> temporaryCounter{0};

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
                      static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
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
  const std::string temporary = path + std::string(kTemporaryMark) + std::to_string(::getpid()) + "_" +
                                std::to_string(temporaryCounter.fetch_add(1));
  struct stat st {};
  const bool existed = ::lstat(path.c_str(), &st) == 0;
  const bool link = existed && S_ISLNK(st.st_mode);
  int mode = options.mode;
  if (mode < 0 && existed && S_ISREG(st.st_mode)) mode = static_cast<int>(st.st_mode & 07777);
  // A file with bits of its own is made for its owner alone and given them
  // once written.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        mode < 0 ? 0666 : 0600);
  if (fd < 0) return errno;
  int error = 0;
  for (const std::string_view piece : pieces) {
    if (error == 0) error = WriteAll(fd, piece);
  }
  if (error == 0 && mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) error = errno;
  if (error == 0 && options.sync && ::fsync(fd) != 0) error = errno;
  // rename replaces a link at `path` itself, never what it points to.
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  // The version is read after the rename, which changes the file's change
  // time.
  struct stat written {};
  if (error == 0 && ::fstat(fd, &written) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return error;
  }
  if (result != nullptr) {
    result->linkReplaced = link;
    result->identity = IdentityOf(written);
  }
  return 0;
}

int AppendFileContents(const std::string& path, std::string_view data, const FileIdentity& expected,
                       FileIdentity& identity, bool sync) {
  RemoveStaleTemporaries(FolderOf(path));
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat before {};
  int error = ::fstat(fd, &before) == 0 ? 0 : errno;
  if (error == 0 && !S_ISREG(before.st_mode)) error = EINVAL;
  if (error == 0 && (before.st_mode & S_IWUSR) == 0) error = EACCES;
  if (error == 0 && !(IdentityOf(before) == expected)) error = ESTALE;
  if (error == 0) {
    error = WriteAll(fd, data);
    // Half a record at the end would be read as a record: the file goes
    // back to what it was.
    if (error != 0 && ::ftruncate(fd, before.st_size) != 0) {
      // The write's error is the one to report.
    }
  }
  if (error == 0 && sync && ::fdatasync(fd) != 0) error = errno;
  struct stat after {};
  if (error == 0 && ::fstat(fd, &after) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) identity = IdentityOf(after);
  return error;
}

namespace {

// The descriptor behind a stream of CreateFileWrittenBehind, and how far the
// disk has been asked to write it.
struct WrittenBehind {
  int fd;
  off64_t written = 0;
  off64_t started = 0;
  static constexpr off64_t kStep = 8 << 20;

  static ssize_t Write(void* cookie, const char* data, size_t size) {
    auto* self = static_cast<WrittenBehind*>(cookie);
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(self->fd, data + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return done > 0 ? static_cast<ssize_t>(done) : -1;
      }
      done += static_cast<size_t>(n);
    }
    self->written += static_cast<off64_t>(done);
    if (self->written - self->started >= kStep) {
      // Only a request: the writing goes on while more bytes arrive.
      ::sync_file_range(self->fd, self->started, self->written - self->started, SYNC_FILE_RANGE_WRITE);
      self->started = self->written;
    }
    return static_cast<ssize_t>(done);
  }
  static int Close(void* cookie) {
    auto* self = static_cast<WrittenBehind*>(cookie);
    const int error = ::close(self->fd) == 0 ? 0 : errno;
    delete self;
    if (error == 0) return 0;
    errno = error;
    return -1;
  }
};

}  // namespace

std::FILE* CreateFileWrittenBehind(const std::string& path, int& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  auto* cookie = new WrittenBehind{fd};
  cookie_io_functions_t functions{};
  functions.write = &WrittenBehind::Write;
  functions.close = &WrittenBehind::Close;
  std::FILE* file = ::fopencookie(cookie, "w", functions);
  if (file == nullptr) {
    error = errno;
    ::close(fd);
    delete cookie;
    return nullptr;
  }
  std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
  return file;
}

int FlushToDisk(std::FILE* file) {
  if (std::fflush(file) != 0) return errno;
  return ::fsync(::fileno(file)) == 0 ? 0 : errno;
}

int SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

int ReadWholeFile(const std::string& path, std::string& data) {
  data.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return error;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return 0;
}

int ReadFileNoFollow(const std::string& path, std::string& data, ReadFileInfo* info) {
  data.clear();
  // Not blocking: a pipe planted under the name must not stop the program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  int error = ::fstat(fd, &st) == 0 ? 0 : errno;
  if (error == 0 && !S_ISREG(st.st_mode)) error = EINVAL;
  char buffer[65536];
  while (error == 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
    } else if (n == 0) {
      break;
    } else {
      data.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (error != 0) {
    data.clear();
    return error;
  }
  if (info != nullptr) {
    info->identity = IdentityOf(st);
    info->identity.size = static_cast<std::int64_t>(data.size());  // what was read
    info->ownedByUser = st.st_uid == ::geteuid();
    info->writableByOthers = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    info->mode = st.st_mode & 07777;
  }
  return 0;
}

int WriteProgramFile(const std::string& path, std::string_view data) {
  ReplaceOptions options;
  options.sync = true;
  options.mode = 0755;
  return ReplaceFileContents(path, data, options);
}

}  // namespace platform
