#pragma once
// The host's file system calls with chosen calls failing: what a file in
// use, a refused rename, a full folder or a write refused at close does on a
// workstation, which the host cannot be made to do for a privileged user.
// While the object lives, every entry of the host layer's table of system
// calls goes through it; its end puts the table back.
#include <fnmatch.h>

#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system_calls.h"

namespace vrtest {

class FaultyFiles {
 public:
  // The calls that open, change or remove a file, and the look at a name
  // that follows links: what FailCall, TotalCalls and Operations count
  // unless Count says otherwise.
  static std::set<std::string> ChangingCalls() {
    return {"open", "stat", "rename", "renameat2", "link", "unlink", "mkdir", "rmdir", "utimensat", "futimens",
            "fchmod", "fchmodat"};
  }

  FaultyFiles() : counted_(ChangingCalls()) {
    active_ = this;
    platform::FileSystemCalls& calls = override_.emplace().Calls();
    host_ = calls;
    calls.open = &Open;
    calls.close = &Close;
    calls.dup = &Dup;
    calls.dupAbove = &DupAbove;
    calls.read = &Read;
    calls.pread = &Pread;
    calls.write = &Write;
    calls.sendfile = &Sendfile;
    calls.fstat = &Fstat;
    calls.stat = &Stat;
    calls.lstat = &Lstat;
    calls.fstatat = &Fstatat;
    calls.fchmod = &Fchmod;
    calls.fchmodat = &Fchmodat;
    calls.futimens = &Futimens;
    calls.utimensat = &Utimensat;
    calls.fsync = &Fsync;
    calls.fdatasync = &Fdatasync;
    calls.syncFileRange = &SyncFileRange;
    calls.ftruncate = &Ftruncate;
    calls.rename = &Rename;
    calls.renameat2 = &Renameat2;
    calls.link = &Link;
    calls.unlink = &Unlink;
    calls.mkdir = &Mkdir;
    calls.rmdir = &Rmdir;
  }
  ~FaultyFiles() {
    override_.reset();
    active_ = nullptr;
  }
  FaultyFiles(const FaultyFiles&) = delete;
  FaultyFiles& operator=(const FaultyFiles&) = delete;

  // Calls named `call` (the system call's name: "open", "rename",
  // "unlink", "close", ...) on a path that ends with `ending` fail with
  // `error`: after `skip` such calls, `times` times. `ending` may hold "*"
  // for any text ("/Upd*.tmp"). A call on a descriptor is matched by the
  // path the descriptor was opened with; rename, renameat2 and link by the
  // new name; fstatat by its folder and name. A failing close still closes
  // the descriptor, as the host's does.
  void Fail(std::string call, std::string ending, int error, int skip = 0, int times = INT_MAX) {
    std::lock_guard<std::mutex> guard(mutex_);
    rules_.push_back(Rule{std::move(call), "*" + std::move(ending), error, skip, times});
  }
  // Only the calls named in `calls` are numbered for FailCall and listed
  // by TotalCalls and Operations (by default ChangingCalls()).
  void Count(std::set<std::string> calls) {
    std::lock_guard<std::mutex> guard(mutex_);
    counted_ = std::move(calls);
  }
  // The `number`-th counted call (from 1) fails with `error`.
  void FailCall(int number, int error) {
    std::lock_guard<std::mutex> guard(mutex_);
    numbered_.emplace(number, error);
  }
  // Counted calls so far.
  int TotalCalls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return total_;
  }
  // The name of each counted call, in order.
  std::vector<std::string> Operations() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return operations_;
  }
  // Calls of `call` so far, counted or not.
  int Calls(const std::string& call) const {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = calls_.find(call);
    return it == calls_.end() ? 0 : static_cast<int>(it->second.size());
  }
  // The path of each call of `call` so far, in order.
  std::vector<std::string> Paths(const std::string& call) const {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = calls_.find(call);
    return it == calls_.end() ? std::vector<std::string>{} : it->second;
  }

 private:
  struct Rule {
    std::string call;
    std::string pattern;
    int error;
    int skip;
    int times;
  };

  // 0, or the error the call `call` on `path` is to fail with.
  int Check(const char* call, const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_[call].push_back(path);
    if (counted_.count(call) != 0) {
      operations_.push_back(call);
      if (const auto numbered = numbered_.find(++total_); numbered != numbered_.end()) return numbered->second;
    }
    for (Rule& rule : rules_) {
      if (rule.call != call || ::fnmatch(rule.pattern.c_str(), path.c_str(), 0) != 0) continue;
      if (rule.skip > 0) {
        --rule.skip;
        continue;
      }
      if (rule.times <= 0) continue;
      --rule.times;
      return rule.error;
    }
    return 0;
  }
  std::string PathOf(int fd) const {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = opened_.find(fd);
    return it == opened_.end() ? "<descriptor " + std::to_string(fd) + ">" : it->second;
  }
  void Opened(int fd, const std::string& path) {
    if (fd < 0) return;
    std::lock_guard<std::mutex> guard(mutex_);
    opened_[fd] = path;
  }
  std::string PathAt(int folder, const char* name) const {
    return folder == AT_FDCWD || (name != nullptr && name[0] == '/') ? std::string(name)
                                                                      : PathOf(folder) + "/" + name;
  }
  static int Refuse(int error) {
    errno = error;
    return -1;
  }

  static int Open(const char* path, int flags, mode_t mode) {
    if (const int e = active_->Check("open", path)) return Refuse(e);
    const int fd = active_->host_.open(path, flags, mode);
    active_->Opened(fd, path);
    return fd;
  }
  static int Close(int fd) {
    const std::string path = active_->PathOf(fd);
    const int e = active_->Check("close", path);
    const int closed = active_->host_.close(fd);
    return e != 0 ? Refuse(e) : closed;
  }
  static int Dup(int fd) {
    const std::string path = active_->PathOf(fd);
    if (const int e = active_->Check("dup", path)) return Refuse(e);
    const int copy = active_->host_.dup(fd);
    active_->Opened(copy, path);
    return copy;
  }
  static int DupAbove(int fd, int lowest) {
    const std::string path = active_->PathOf(fd);
    if (const int e = active_->Check("dupAbove", path)) return Refuse(e);
    const int copy = active_->host_.dupAbove(fd, lowest);
    active_->Opened(copy, path);
    return copy;
  }
  static ssize_t Read(int fd, void* buffer, size_t count) {
    if (const int e = active_->Check("read", active_->PathOf(fd))) return Refuse(e);
    return active_->host_.read(fd, buffer, count);
  }
  static ssize_t Pread(int fd, void* buffer, size_t count, off_t offset) {
    if (const int e = active_->Check("pread", active_->PathOf(fd))) return Refuse(e);
    return active_->host_.pread(fd, buffer, count, offset);
  }
  static ssize_t Write(int fd, const void* data, size_t count) {
    if (const int e = active_->Check("write", active_->PathOf(fd))) return Refuse(e);
    return active_->host_.write(fd, data, count);
  }
  static ssize_t Sendfile(int to, int from, off_t* offset, size_t count) {
    if (const int e = active_->Check("sendfile", active_->PathOf(to))) return Refuse(e);
    return active_->host_.sendfile(to, from, offset, count);
  }
  static int Fstat(int fd, struct stat* status) {
    if (const int e = active_->Check("fstat", active_->PathOf(fd))) return Refuse(e);
    return active_->host_.fstat(fd, status);
  }
  static int Stat(const char* path, struct stat* status) {
    if (const int e = active_->Check("stat", path)) return Refuse(e);
    return active_->host_.stat(path, status);
  }
  static int Lstat(const char* path, struct stat* status) {
    if (const int e = active_->Check("lstat", path)) return Refuse(e);
    return active_->host_.lstat(path, status);
  }
  static int Fstatat(int folder, const char* name, struct stat* status, int flags) {
    if (const int e = active_->Check("fstatat", active_->PathAt(folder, name))) return Refuse(e);
    return active_->host_.fstatat(folder, name, status, flags);
  }
  static int Fchmod(int fd, mode_t mode) {
    if (const int e = active_->Check("fchmod", active_->PathOf(fd))) return Refuse(e);
    return active_->host_.fchmod(fd, mode);
  }
  static int Fchmodat(int folder, const char* name, mode_t mode, int flags) {
    if (const int e = active_->Check("fchmodat", active_->PathAt(folder, name))) return Refuse(e);
    return active_->host_.fchmodat(folder, name, mode, flags);
  }
  static int Futimens(int fd, const struct timespec times[2]) {
    if (const int e = active_->Check("futimens", active_->PathOf(fd))) return Refuse(e);
    return active_->host_.futimens(fd, times);
  }
  static int Utimensat(int folder, const char* name, const struct timespec times[2], int flags) {
    if (const int e = active_->Check("utimensat", active_->PathAt(folder, name))) return Refuse(e);
    return active_->host_.utimensat(folder, name, times, flags);
  }
  static int Fsync(int fd) {
    if (const int e = active_->Check("fsync", active_->PathOf(fd))) return Refuse(e);
    return active_->host_.fsync(fd);
  }
  static int Fdatasync(int fd) {
    if (const int e = active_->Check("fdatasync", active_->PathOf(fd))) return Refuse(e);
    return active_->host_.fdatasync(fd);
  }
  static int SyncFileRange(int fd, off_t offset, off_t count, unsigned flags) {
    if (const int e = active_->Check("syncFileRange", active_->PathOf(fd))) return Refuse(e);
    return active_->host_.syncFileRange(fd, offset, count, flags);
  }
  static int Ftruncate(int fd, off_t length) {
    if (const int e = active_->Check("ftruncate", active_->PathOf(fd))) return Refuse(e);
    return active_->host_.ftruncate(fd, length);
  }
  static int Rename(const char* from, const char* to) {
    if (const int e = active_->Check("rename", to)) return Refuse(e);
    return active_->host_.rename(from, to);
  }
  static int Renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    if (const int e = active_->Check("renameat2", active_->PathAt(toFolder, to))) return Refuse(e);
    return active_->host_.renameat2(fromFolder, from, toFolder, to, flags);
  }
  static int Link(const char* existing, const char* name) {
    if (const int e = active_->Check("link", name)) return Refuse(e);
    return active_->host_.link(existing, name);
  }
  static int Unlink(const char* path) {
    if (const int e = active_->Check("unlink", path)) return Refuse(e);
    return active_->host_.unlink(path);
  }
  static int Mkdir(const char* path, mode_t mode) {
    if (const int e = active_->Check("mkdir", path)) return Refuse(e);
    return active_->host_.mkdir(path, mode);
  }
  static int Rmdir(const char* path) {
    if (const int e = active_->Check("rmdir", path)) return Refuse(e);
    return active_->host_.rmdir(path);
  }

  static inline FaultyFiles* active_ = nullptr;
  std::optional<platform::SystemCallOverride> override_;
  platform::FileSystemCalls host_{};
  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  std::set<std::string> counted_;
  std::map<std::string, std::vector<std::string>> calls_;
  std::map<int, int> numbered_;
  std::map<int, std::string> opened_;
  int total_ = 0;
  std::vector<std::string> operations_;
};

}  // namespace vrtest
