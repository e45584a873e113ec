#pragma once
// A temporary folder of a test, removed with everything in it at the end.
#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "platform/host_file_modes.h"

namespace vrtest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + name
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes `content` to `path` (binary), creating its folders.
void WriteFile(const std::string& path, const std::string& content);
// The whole content of `path`; fails the test when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Leaves a local socket's file at `path` (bound, then closed: the name
// stays, no one listens); fails the test when it cannot.
void MakeSocketFile(const std::string& path);
// The lines of a text (CR LF or LF end a line; no last empty line).
std::vector<std::string> TextLines(const std::string& text);

// Checks each file of `modes` (by its name below `folder`): this process's
// own, with exactly that mode; and that nothing below `folder` (links left
// out) has a set-user-id, set-group-id or sticky bit.
void ExpectOwnFilesWithModes(const std::string& folder, const std::map<std::string, mode_t>& modes);

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Sets the process's file-creation mask for the lifetime of the object, and
// has the host layer read it again (it reads it once otherwise).
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) { platform::RefreshProcessUmask(); }
  ~ScopedUmask() {
    ::umask(old_);
    platform::RefreshProcessUmask();
  }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

}  // namespace vrtest
