#include "platform/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>

namespace platform {
namespace {

std::atomic<unsigned> uniqueCounter{0};

// On the workstations the system was made for, a file marked read-only can
// be neither deleted nor replaced, and the update engine's messages say so;
// here the mark is the owner's write bit, which the kernel does not enforce
// on deleting or renaming, and never for a privileged user.
bool IsReadOnlyFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

class PosixFileOperations final : public FileOperations {
 public:
  int Status(const std::string& path, FileStatus& status) override { return StatFile(path, status); }

  bool IsLink(const std::string& path) override {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

  int Open(const std::string& path, OpenMode mode, std::unique_ptr<std::iostream>& stream) override {
    const bool create = mode == OpenMode::CreateNew;
    // A file to read is opened without waiting (a pipe would wait for a
    // writer) and taken only when it is a regular file.
    OpenPolicy policy;
    policy.followLinks = !create;
    if (create) {
      policy.action = OpenAction::CreateNew;
      policy.access = OpenAccess::ReadWrite;
      policy.createMode = ModeFor(FileRole::NewFile);
    }
    return OpenStream(path, policy, stream);
  }

  int CreateUnique(const std::string& folder, const std::string& prefix, std::string& path,
                   std::unique_ptr<std::iostream>* stream) override {
    std::string base = folder.empty() ? std::string(".") : folder;
    if (base.back() != '/') base += '/';
    // A number that differs between processes and between calls; on a clash
    // the next one is tried, as the system's own temporary names do.
    unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u ^
                    static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    OpenPolicy policy;
    policy.action = OpenAction::CreateNew;
    policy.access = OpenAccess::ReadWrite;
    policy.createMode = ModeFor(FileRole::NewFile);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      char number[16];
      std::snprintf(number, sizeof number, "%X", (seed + uniqueCounter.fetch_add(1)) & 0xFFFFFu);
      const std::string candidate = base + prefix + number + ".tmp";
      std::unique_ptr<std::iostream> made;
      if (const int e = OpenStream(candidate, policy, made); e != 0) {
        if (e == EEXIST) continue;
        return e;
      }
      path = candidate;
      if (stream != nullptr) *stream = std::move(made);
      return 0;
    }
    return EEXIST;
  }

  int Rename(const std::string& from, const std::string& to) override {
    if (IsReadOnlyFile(to)) return EACCES;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }

  int MoveNoReplace(const std::string& from, const std::string& to) override { return MoveFileNoReplace(from, to); }

  int Link(const std::string& existing, const std::string& name) override {
    return ::link(existing.c_str(), name.c_str()) == 0 ? 0 : errno;
  }

  int Remove(const std::string& path) override { return IsReadOnlyFile(path) ? EACCES : RemoveFile(path); }

  int MakeFolder(const std::string& path) override { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

  int RemoveFolder(const std::string& path) override { return ::rmdir(path.c_str()) == 0 ? 0 : errno; }

  int SetLastWriteTime(const std::string& path, std::int64_t unixSeconds) override {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(unixSeconds);
    times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? 0 : errno;
  }

  int CopyPermissions(const std::string& from, const std::string& to) override {
    return SetNewVersionMode(to, from);
  }

  int SetReadOnly(const std::string& path, bool readOnly) override { return platform::SetReadOnly(path, readOnly); }
};

FileOperations* active = nullptr;

}  // namespace

FileOperations& HostFileOperations() {
  static PosixFileOperations host;
  return host;
}

FileOperations& Files() { return active != nullptr ? *active : HostFileOperations(); }

void UseFileOperations(FileOperations* operations) { active = operations; }

}  // namespace platform
