#pragma once
// What stands under a name, the listing of folders, and the file
// operations on names: copy, move, link, remove, make and remove folders,
// last-write times. File attributes as the system sees them: read-only is
// the owner's write bit being clear, hidden is a name starting with a dot;
// times are UTC.
#include <cstdint>
#include <string>
#include <vector>

struct stat;

namespace platform {

struct FileStatus {
  bool exists = false;
  bool isDirectory = false;
  bool isRegular = false;
  bool isLink = false;     // only from StatFileNoFollow: `path` itself is a link
  bool readOnly = false;   // owner write bit clear
  bool hidden = false;     // name starts with "."
  std::int64_t size = 0;
  std::int64_t lastWriteUnix = 0;  // seconds since 1970-01-01 UTC
};

// Status of the host path `path`; `exists` is false when it cannot be read
// (the error number is returned, 0 on success).
[[nodiscard]] int StatFile(const std::string& path, FileStatus& status);

// Status of `path` itself: a link is reported as a link (`isLink`, with no
// other attribute), never followed. Returns 0 or the error number.
[[nodiscard]] int StatFileNoFollow(const std::string& path, FileStatus& status);
// The status StatFileNoFollow gives for `path`, from what lstat answered.
void StatusFromLinkStatus(const std::string& path, const struct ::stat& st, FileStatus& status);
// True when `path` itself is a symbolic link.
bool IsLink(const std::string& path);

// The path with every symbolic link resolved, when it exists; otherwise the
// path as given.
std::string CanonicalPath(const std::string& path);

// True when the last component of `path` starts with a dot.
bool IsHiddenName(const std::string& path);

// One entry of a folder, as the folder holds it: a link is reported as a
// link, whatever it points to.
struct FolderEntry {
  std::string name;
  bool isDirectory = false;  // a real folder, not a link to one
  bool isLink = false;
};
// The entries of the folder `path` ("." and ".." left out). The folder is
// opened without following a link: a `path` that is itself a link fails
// with ELOOP (or ENOTDIR). Returns 0 or the error number; an exception
// (no memory for the list) leaves no descriptor open.
[[nodiscard]] int ListFolder(const std::string& path, std::vector<FolderEntry>& entries);

// Creates `folder` and its missing parents; returns 0 or the error number.
[[nodiscard]] int CreateFolders(const std::string& folder);
// Creates the folder `path` (its parent must exist); returns 0 or the error
// number (EEXIST when the name is taken).
[[nodiscard]] int MakeFolder(const std::string& path);
// Removes the empty folder `path`; returns 0 or the error number.
[[nodiscard]] int RemoveFolder(const std::string& path);

// Deletes the file `path`; returns 0 or the error number.
[[nodiscard]] int RemoveFile(const std::string& path);
// Deletes the file `path` as the workstation deletes one: a regular file
// marked read-only is not deleted (EACCES), which the host itself does not
// refuse (and never for a privileged user). Returns 0 or the error number.
[[nodiscard]] int RemoveUnlessReadOnly(const std::string& path);

// Gives `from` the name `to` in one step, replacing a file `to`, as the
// workstation renames: a regular file `to` marked read-only is not replaced
// (EACCES). A link at `to` itself is replaced, never followed. Returns 0 or
// the error number.
[[nodiscard]] int RenameUnlessReadOnly(const std::string& from, const std::string& to);
// Gives the file `from` the name `to` when no file has that name yet, in one
// step: an existing `to` is never replaced (EEXIST). Returns 0 or the error
// number.
[[nodiscard]] int MoveFileNoReplace(const std::string& from, const std::string& to);
// Gives the existing file a second name `name` (EEXIST when it is taken);
// returns 0 or the error number.
[[nodiscard]] int LinkFile(const std::string& existing, const std::string& name);

// Sets the last-write time of `path` to `unixSeconds` (the access time
// stays); returns 0 or the error number.
[[nodiscard]] int SetLastWriteTime(const std::string& path, std::int64_t unixSeconds);
// Gives `to` the last-write time of `from`, to the nanosecond, as a file
// copy of the system does; returns 0 or the error number.
[[nodiscard]] int CopyLastWriteTime(const std::string& from, const std::string& to);

// Copies the file `from` into the new file `to` (an existing `to` is
// refused: EEXIST), with the last-write time of `from`, as a file copy of
// the system does, and the bits of an installed copy
// (FileRole::InstalledCopy: the read, write and run bits of `from`), given
// only once the whole content is written (until then the file is its
// owner's alone). `from` must be a regular file, opened without waiting on
// a pipe. Returns 0 or the error number; a `to` left by a failure is the
// caller's.
[[nodiscard]] int CopyToNewFile(const std::string& from, const std::string& to);

}  // namespace platform
