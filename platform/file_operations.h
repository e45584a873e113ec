#pragma once
// The file operations of the update-file engine behind one small interface.
// The host's implementation is the only one the programs use; tests wrap it
// to make a chosen call fail the way a busy or locked file fails on a
// workstation (a file in use, a refused rename), which the host cannot be
// made to do for a privileged user.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "platform/host_files.h"

namespace platform {

enum class OpenMode {
  Read,       // an existing regular file, for reading (anything else: EISDIR or EINVAL)
  CreateNew,  // a new file for reading and writing; fails when the name exists
};

class FileOperations {
 public:
  virtual ~FileOperations() = default;

  // Status of `path`, following symbolic links. Returns 0 or the error
  // number (a missing file gives ENOENT and `status.exists` false).
  virtual int Status(const std::string& path, FileStatus& status) = 0;
  // True when `path` itself is a symbolic link.
  virtual bool IsLink(const std::string& path) = 0;
  // Opens `path`; on success `stream` owns the open file.
  virtual int Open(const std::string& path, OpenMode mode, std::unique_ptr<std::iostream>& stream) = 0;
  // Creates a new, empty file in `folder` named `prefix`, a unique number in
  // hexadecimal and ".tmp"; `path` receives its full name. When `stream` is
  // given it receives the file open for reading and writing.
  virtual int CreateUnique(const std::string& folder, const std::string& prefix, std::string& path,
                           std::unique_ptr<std::iostream>* stream) = 0;
  // Gives `from` the name `to` in one step, replacing a file `to`. A file
  // `to` marked read-only is not replaced (EACCES).
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Gives `from` the name `to`; fails with EEXIST when `to` exists.
  virtual int MoveNoReplace(const std::string& from, const std::string& to) = 0;
  // Gives the existing file a second name; fails when `name` exists.
  virtual int Link(const std::string& existing, const std::string& name) = 0;
  // Deletes a file; one marked read-only is not deleted (EACCES).
  virtual int Remove(const std::string& path) = 0;
  virtual int MakeFolder(const std::string& path) = 0;
  // Removes an empty folder.
  virtual int RemoveFolder(const std::string& path) = 0;
  virtual int SetLastWriteTime(const std::string& path, std::int64_t unixSeconds) = 0;
  // Gives `to`, the new version of the file `from`, the read, write and run
  // bits of `from` (FileRole::NewVersion: never a set-id or sticky bit).
  virtual int CopyPermissions(const std::string& from, const std::string& to) = 0;
  virtual int SetReadOnly(const std::string& path, bool readOnly) = 0;
};

// The host's implementation.
FileOperations& HostFileOperations();
// The implementation in use: the host's unless a test handed in another.
FileOperations& Files();
// Makes Files() answer `operations`; nullptr restores the host's.
void UseFileOperations(FileOperations* operations);

}  // namespace platform
