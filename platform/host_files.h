#pragma once
// File attributes as the system sees them: read-only is the owner's write bit
// being clear, hidden is a name starting with a dot; times are UTC.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct FileStatus {
  bool exists = false;
  bool isDirectory = false;
  bool isRegular = false;
  bool readOnly = false;   // owner write bit clear
  bool hidden = false;     // name starts with "."
  std::int64_t size = 0;
  std::int64_t lastWriteUnix = 0;  // seconds since 1970-01-01 UTC
};

// Status of the host path `path`; `exists` is false when it cannot be read
// (the error number is returned, 0 on success).
int StatFile(const std::string& path, FileStatus& status);

// Sets or clears the read-only attribute; returns 0 or the error number.
int SetReadOnly(const std::string& path, bool readOnly);

// Gives `to` the last-write time of `from`, to the nanosecond, as a file
// copy of the system does; returns 0 or the error number.
int CopyLastWriteTime(const std::string& from, const std::string& to);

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
// with ELOOP (or ENOTDIR). Returns 0 or the error number.
int ListFolder(const std::string& path, std::vector<FolderEntry>& entries);

// Creates `folder` and its missing parents; returns 0 or the error number.
int CreateFolders(const std::string& folder);

// Deletes the file `path`; returns 0 or the error number.
int RemoveFile(const std::string& path);

// Gives the file `from` the name `to` when no file has that name yet, in one
// step: an existing `to` is never replaced (EEXIST). Returns 0 or the error
// number.
int MoveFileNoReplace(const std::string& from, const std::string& to);

}  // namespace platform

namespace platform {

// Replaces the content of `path` with `data` through a temporary file in the
// same folder, renamed into place: a killed program leaves either the old or
// the new content, never half of it. With `waitForDisk` the temporary file is
// flushed to the disk before the rename, so that a power failure too leaves
// one of them; without it, only file systems that write a file renamed over
// another before the rename itself (ext4, btrfs) promise that. An existing
// file keeps its permission bits. Returns 0 or the error number; on failure
// the temporary file is removed and the old file is untouched.
int ReplaceFileContents(const std::string& path, std::string_view data, bool waitForDisk = true);

// Creates the new file `path` (fails when the name exists, EEXIST) for
// writing, as a stream whose bytes the disk is asked to start writing every
// few MiB as they come, so that a large file never piles up in memory.
// Nothing waits for the disk: closing it (fclose) reports the errors of the
// last writes and of the close. Returns nullptr with the error number in
// `error`.
std::FILE* CreateFileWrittenBehind(const std::string& path, int& error);

// Writes what the open file still buffers and waits until its content is on
// the disk, so that a rename that follows never publishes a file whose bytes
// a crash could still lose. Returns 0 or the error number.
int FlushToDisk(std::FILE* file);
// The same for a closed file named `path`.
int SyncFile(const std::string& path);

// Reads the whole file; returns 0 or the error number.
int ReadWholeFile(const std::string& path, std::string& data);

// Writes `data` as the program file `path` like ReplaceFileContents, then
// makes it readable and executable by all and writable by its owner.
// Returns 0 or the error number.
int WriteProgramFile(const std::string& path, std::string_view data);

}  // namespace platform
