#include "platform/host_file_replace.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <set>

#include "platform/file_system_calls.h"
#include "platform/host_file_identity.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_open.h"
#include "platform/host_file_status.h"
#include "platform/host_file_streams.h"
#include "platform/unique_fd.h"

namespace platform {

namespace {

std::atomic<unsigned long> temporaryCounter{0};

constexpr std::string_view kTemporaryMark = ".vrtmp";

int WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = SystemCalls().write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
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
  if (SystemCalls().lstat(path.c_str(), &st) != 0) return errno;
  if (S_ISLNK(st.st_mode)) return ELOOP;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  identity = IdentityOfStatus(st);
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
    if (RemoveFile(folder + "/" + entry.name) == 0) ++removed;
  }
  return removed;
}

int ReplaceFileContents(const std::string& path, std::string_view data, const ReplaceOptions& options,
                        ReplaceResult* result) {
  return ReplaceFileContents(path, std::vector<std::string_view>{data}, options, result);
}

int ReplaceFileContents(const std::string& path, const std::vector<std::string_view>& pieces,
                        const ReplaceOptions& options, ReplaceResult* result) {
  const FileSystemCalls& calls = SystemCalls();
  if (result != nullptr) *result = ReplaceResult{};
  RemoveStaleTemporaries(FolderOf(path));
  struct stat st {};
  const bool existed = calls.lstat(path.c_str(), &st) == 0;
  const bool link = existed && S_ISLNK(st.st_mode);
  const ModeBasis replaced = existed ? BasisOfStatus(st) : ModeBasis{};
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
  if (error == 0 && calls.fstat(fd.Get(), &made) != 0) error = errno;
  const unsigned mode =
      ModeFor(options.role, options.basis.value_or(replaced), static_cast<long long>(made.st_gid));
  if (error == 0 && calls.fchmod(fd.Get(), mode) != 0) error = errno;
  if (error == 0 && options.sync && calls.fsync(fd.Get()) != 0) error = errno;
  // A write error that shows only at close (a network file system, a quota)
  // is met while the old file still stands: a copy of the descriptor is
  // closed before the rename.
  if (error == 0) {
    const int copy = calls.dup(fd.Get());
    if (copy < 0 || calls.close(copy) != 0) error = errno;
  }
  // rename replaces a link at `path` itself, never what it points to.
  if (error == 0 && calls.rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    // Best effort: the first error is the one to report; a temporary that
    // stays is swept once this process is gone.
    (void)fd.Close();
    (void)RemoveFile(temporary);
    return error;
  }
  // The version is read after the rename, which changes the file's change
  // time; the temporary's name is no longer ours to remove.
  struct stat written {};
  const bool identified = calls.fstat(fd.Get(), &written) == 0;
  // Nothing is left to fail: a write the disk refused late showed at the
  // close of the copy before the rename.
  (void)fd.Close();
  if (result != nullptr) {
    result->linkReplaced = link;
    if (identified) result->identity = IdentityOfStatus(written);
  }
  return 0;
}

int WriteProgramFile(const std::string& path, std::string_view data) {
  ReplaceOptions options;
  options.sync = true;
  options.role = FileRole::ProgramFile;
  return ReplaceFileContents(path, data, options);
}

int AppendFileContents(const std::string& path, std::string_view data, const FileIdentity& expected,
                       FileIdentity& identity, bool sync) {
  const FileSystemCalls& calls = SystemCalls();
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
  if (!(IdentityOfStatus(before) == expected)) return ESTALE;
  error = WriteAll(fd.Get(), data);
  // Half a record at the end would be read as a record: the file goes back
  // to what it was. (The write's error is the one to report.)
  if (error != 0 && calls.ftruncate(fd.Get(), before.st_size) != 0) {
  }
  if (error == 0 && sync && calls.fdatasync(fd.Get()) != 0) error = errno;
  struct stat after {};
  if (error == 0 && calls.fstat(fd.Get(), &after) != 0) error = errno;
  if (const int e = fd.Close(); e != 0 && error == 0) error = e;
  if (error == 0) identity = IdentityOfStatus(after);
  return error;
}

int PublishFile(const std::string& whole, const std::string& name, const PublishOptions& options) {
  if (options.sync) {
    if (const int e = SyncFile(whole); e != 0) return e;
  }
  // rename replaces a link at `name` itself, never what it points to.
  return SystemCalls().rename(whole.c_str(), name.c_str()) == 0 ? 0 : errno;
}

namespace {

// The bits a new version gets by its role (FileRole::NewVersion), from the
// version it replaces, or from its own first bytes when none is replaced;
// 0 or the error number of that look.
int NewVersionMode(int fd, const NewVersionOptions& options, unsigned& mode) {
  const FileSystemCalls& calls = SystemCalls();
  ModeBasis basis;
  struct stat old {};
  if (!options.replaced.empty()) {
    if (calls.lstat(options.replaced.c_str(), &old) == 0) {
      basis = BasisOfStatus(old);
    } else if (errno != ENOENT && errno != ENOTDIR) {
      return errno;
    }
  }
  if (!basis.exists && options.runnableWhenProgram) {
    char head[4];
    ssize_t n = 0;
    do {
      n = calls.pread(fd, head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    basis.program = IsHostProgram(std::string_view(head, static_cast<size_t>(n)));
  }
  mode = ModeFor(FileRole::NewVersion, basis) | (options.writable ? S_IWUSR : 0u);
  return 0;
}

int Publish(const std::string& whole, const std::string& name, PublishRule rule) {
  switch (rule) {
    case PublishRule::Replace:
      return SystemCalls().rename(whole.c_str(), name.c_str()) == 0 ? 0 : errno;
    case PublishRule::ReplaceUnlessReadOnly:
      return RenameUnlessReadOnly(whole, name);
    case PublishRule::NoReplace:
      return MoveFileNoReplace(whole, name);
    case PublishRule::AlreadyInPlace:
      break;
  }
  return 0;
}

}  // namespace

NewVersionResult PlaceNewVersion(const std::string& whole, const std::string& name,
                                 const NewVersionOptions& options) {
  const FileSystemCalls& calls = SystemCalls();
  NewVersionResult result;
  const bool inPlace = options.publish == PublishRule::AlreadyInPlace;
  result.published = inPlace;
  UniqueFd fd;
  struct stat made {};
  if (const int e = OpenFile(whole, OpenPolicy{}, fd, &made); e != 0) {
    result.bits = e;
    if (options.lastWriteUnix) result.date = e;
    return result;
  }
  if (options.lastWriteUnix) {
    struct timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(*options.lastWriteUnix);
    if (calls.futimens(fd.Get(), times) != 0) result.date = errno;
  }
  result.bits = NewVersionMode(fd.Get(), options, result.mode);
  if (result.bits == 0 && (made.st_mode & 07777) != result.mode && calls.fchmod(fd.Get(), result.mode) != 0) {
    result.bits = errno;
  }
  if (inPlace || result.bits != 0) return result;
  if (options.sync && calls.fsync(fd.Get()) != 0) {
    result.publish = errno;
    return result;
  }
  // Nothing is written through this descriptor: its close cannot fail the
  // new version.
  (void)fd.Close();
  result.publish = Publish(whole, name, options.publish);
  result.published = result.publish == 0;
  return result;
}

int CreateUniqueFile(const std::string& folder, const std::string& prefix, std::string& path,
                     std::unique_ptr<std::iostream>* stream) {
  std::string base = folder.empty() ? std::string(".") : folder;
  if (base.back() != '/') base += '/';
  // A number that differs between processes and between calls; on a clash
  // the next one is tried, as the system's own temporary names do.
  static std::atomic<unsigned> uniqueCounter{0};
  const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u ^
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

}  // namespace platform
