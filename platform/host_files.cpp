#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform {

bool IsHiddenName(const std::string& path) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const auto pos = name.rfind('/');
  if (pos != std::string::npos) name = name.substr(pos + 1);
  return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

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
  status.exists = true;
  status.isDirectory = S_ISDIR(st.st_mode);
  status.isRegular = S_ISREG(st.st_mode);
  status.readOnly = (st.st_mode & S_IWUSR) == 0;
  status.hidden = IsHiddenName(path);
  status.size = static_cast<std::int64_t>(st.st_size);
  status.lastWriteUnix = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  return 0;
}

int SetReadOnly(const std::string& path, bool readOnly) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR)) : (mode | S_IWUSR);
  if (::chmod(path.c_str(), mode) != 0) return errno;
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
}  // namespace

int ReplaceFileContents(const std::string& path, std::string_view data, bool waitForDisk) {
  const std::string temporary = path + ".vrtmp" + std::to_string(::getpid()) + "_" +
                                std::to_string(temporaryCounter.fetch_add(1));
  struct stat st {};
  const bool existed = ::stat(path.c_str(), &st) == 0;
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = WriteAll(fd, data);
  if (error == 0 && existed && ::fchmod(fd, st.st_mode & 07777) != 0) error = errno;
  if (error == 0 && waitForDisk && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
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

int WriteProgramFile(const std::string& path, std::string_view data) {
  if (const int error = ReplaceFileContents(path, data); error != 0) return error;
  if (::chmod(path.c_str(), 0755) != 0) return errno;
  return 0;
}

}  // namespace platform
