#pragma once
// The host's file operations with chosen calls failing: what a file in use,
// a refused rename or a full folder does on a workstation, which the host
// cannot be made to do for a privileged user.
#include <climits>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_operations.h"

namespace vrtest {

class FaultyFiles : public platform::FileOperations {
 public:
  FaultyFiles() { platform::UseFileOperations(this); }
  ~FaultyFiles() override { platform::UseFileOperations(nullptr); }
  FaultyFiles(const FaultyFiles&) = delete;
  FaultyFiles& operator=(const FaultyFiles&) = delete;

  // Calls of `operation` ("Open", "Rename", ...) whose path ends with
  // `suffix` fail with `error`: after `skip` such calls, `times` times. For
  // Rename, MoveNoReplace and Link the path is the new name.
  void Fail(std::string operation, std::string suffix, int error, int skip = 0, int times = INT_MAX) {
    rules_.push_back(Rule{std::move(operation), std::move(suffix), error, skip, times});
  }
  // The `number`-th call (counted from 1) of any operation but IsLink fails
  // with `error`.
  void FailCall(int number, int error) { numbered_.emplace(number, error); }
  // Calls of every operation but IsLink so far.
  int TotalCalls() const { return total_; }
  // The operation of each of those calls, in order.
  const std::vector<std::string>& Operations() const { return operations_; }
  int Calls(const std::string& operation) const {
    const auto it = calls_.find(operation);
    return it == calls_.end() ? 0 : it->second;
  }

  int Status(const std::string& path, platform::FileStatus& status) override {
    if (const int e = Check("Status", path)) return e;
    return Host().Status(path, status);
  }
  bool IsLink(const std::string& path) override { return Host().IsLink(path); }
  int Open(const std::string& path, platform::OpenMode mode, std::unique_ptr<std::iostream>& stream) override {
    if (const int e = Check("Open", path)) return e;
    return Host().Open(path, mode, stream);
  }
  int CreateUnique(const std::string& folder, const std::string& prefix, std::string& path,
                   std::unique_ptr<std::iostream>* stream) override {
    if (const int e = Check("CreateUnique", prefix)) return e;
    return Host().CreateUnique(folder, prefix, path, stream);
  }
  int Rename(const std::string& from, const std::string& to) override {
    if (const int e = Check("Rename", to)) return e;
    return Host().Rename(from, to);
  }
  int MoveNoReplace(const std::string& from, const std::string& to) override {
    if (const int e = Check("MoveNoReplace", to)) return e;
    return Host().MoveNoReplace(from, to);
  }
  int Link(const std::string& existing, const std::string& name) override {
    if (const int e = Check("Link", name)) return e;
    return Host().Link(existing, name);
  }
  int Remove(const std::string& path) override {
    if (const int e = Check("Remove", path)) return e;
    return Host().Remove(path);
  }
  int MakeFolder(const std::string& path) override {
    if (const int e = Check("MakeFolder", path)) return e;
    return Host().MakeFolder(path);
  }
  int RemoveFolder(const std::string& path) override {
    if (const int e = Check("RemoveFolder", path)) return e;
    return Host().RemoveFolder(path);
  }
  int SetLastWriteTime(const std::string& path, std::int64_t unixSeconds) override {
    if (const int e = Check("SetLastWriteTime", path)) return e;
    return Host().SetLastWriteTime(path, unixSeconds);
  }
  int CopyPermissions(const std::string& from, const std::string& to) override {
    if (const int e = Check("CopyPermissions", to)) return e;
    return Host().CopyPermissions(from, to);
  }
  int SetReadOnly(const std::string& path, bool readOnly) override {
    if (const int e = Check("SetReadOnly", path)) return e;
    return Host().SetReadOnly(path, readOnly);
  }

 private:
  struct Rule {
    std::string operation;
    std::string suffix;
    int error;
    int skip;
    int times;
  };

  static platform::FileOperations& Host() { return platform::HostFileOperations(); }

  int Check(const std::string& operation, const std::string& path) {
    ++calls_[operation];
    operations_.push_back(operation);
    if (const auto numbered = numbered_.find(++total_); numbered != numbered_.end()) return numbered->second;
    for (Rule& rule : rules_) {
      if (rule.operation != operation || !path.ends_with(rule.suffix)) continue;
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

  std::vector<Rule> rules_;
  std::map<std::string, int> calls_;
  std::map<int, int> numbered_;
  int total_ = 0;
  std::vector<std::string> operations_;
};

}  // namespace vrtest
