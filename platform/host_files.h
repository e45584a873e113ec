#pragma once
// File attributes as the system sees them: read-only is the owner's write bit
// being clear, hidden is a name starting with a dot; times are UTC.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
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
int StatFile(const std::string& path, FileStatus& status);

// Status of `path` itself: a link is reported as a link (`isLink`, with no
// other attribute), never followed. Returns 0 or the error number.
int StatFileNoFollow(const std::string& path, FileStatus& status);
// The status StatFileNoFollow gives for `path`, from what lstat answered.
void StatusFromLinkStatus(const std::string& path, const struct ::stat& st, FileStatus& status);

// Sets or clears the read-only attribute of the file `path`, never of what a
// link there points to: clearing it on a link changes nothing and succeeds
// (a link has no attribute of its own), setting it on a link fails with
// ELOOP. Returns 0 or the error number.
int SetReadOnly(const std::string& path, bool readOnly);

// Gives `to` the last-write time of `from`, to the nanosecond, as a file
// copy of the system does; returns 0 or the error number.
int CopyLastWriteTime(const std::string& from, const std::string& to);

// Copies the file `from` into the new file `to` (an existing `to` is
// refused: EEXIST), with the permission bits and the last-write time of
// `from`, as a file copy of the system does. `from` must be a regular file.
// Returns 0 or the error number; a `to` left by a failure is the caller's.
int CopyToNewFile(const std::string& from, const std::string& to);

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

// One version of a file: a file replaced or changed by someone else has
// another identity than the one a program last wrote or read.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = -1;  // -1: no file known
  // The last change of the file's content or status, to the nanosecond:
  // a file written again to the same size is another version.
  std::int64_t changeSeconds = 0;
  std::int64_t changeNanoseconds = 0;
  bool Known() const { return size >= 0; }
  bool operator==(const FileIdentity&) const = default;
};

// The version of the regular file `path` itself, without following a link
// (ELOOP for a link, EINVAL for anything else that is not a regular file).
// Returns 0 or the error number.
int IdentifyFile(const std::string& path, FileIdentity& identity);

struct ReplaceOptions {
  // The new content is on the disk before the rename, so that a power
  // failure too leaves the old or the new content; without it, only file
  // systems that write a file renamed over another before the rename itself
  // (ext4, btrfs) promise that.
  bool sync = false;
  // Permission bits of the new file (0600 for a file of the running user
  // alone). -1: those of the file replaced, or 0666 less the umask for a new
  // name or a link replaced.
  int mode = -1;
};

struct ReplaceResult {
  // A link stood at `path`: it was replaced by the new file, and what it
  // pointed to was neither read nor changed.
  bool linkReplaced = false;
  FileIdentity identity;  // of the new file
};

// Replaces the content of `path` with `data` through a temporary file in the
// same folder, `<name>.vrtmp<pid>_<n>`, renamed into place: a killed program
// leaves either the old or the new content, never half of it. What stands at
// `path` is looked at without following a link (see ReplaceResult). The
// first write of a process into a folder first removes the temporaries of
// that form there whose process no longer runs (left by a killed program).
// Returns 0 or the error number; on failure the temporary file is removed
// and the old file is untouched.
int ReplaceFileContents(const std::string& path, std::string_view data, const ReplaceOptions& options,
                        ReplaceResult* result = nullptr);
// The same with the content given in pieces, written one after the other.
int ReplaceFileContents(const std::string& path, const std::vector<std::string_view>& pieces,
                        const ReplaceOptions& options, ReplaceResult* result = nullptr);
// The same with the options { waitForDisk, -1 }.
int ReplaceFileContents(const std::string& path, std::string_view data, bool waitForDisk = true);

// Adds `data` at the end of the existing file `path`, opened without
// following a link, when it is still the version `expected` (the identity
// that the caller last wrote or read); otherwise nothing is written and the
// answer is ESTALE, so that the caller writes the whole file instead. A
// read-only file (owner write bit clear) is not written either: EACCES. A
// failed write leaves the file as it was. `identity` receives the new
// identity. With `sync` the call returns once the bytes are on the disk.
// Returns 0 or the error number (ELOOP for a link, ENOENT for no file).
int AppendFileContents(const std::string& path, std::string_view data, const FileIdentity& expected,
                       FileIdentity& identity, bool sync = false);

// Removes, once per folder and process, the temporaries of ReplaceFileContents
// in `folder` whose process no longer runs. ReplaceFileContents and
// AppendFileContents call it; the answer is the number removed by this call.
int RemoveStaleTemporaries(const std::string& folder);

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

// What ReadFileNoFollow learned of the file it read, from the open file
// itself.
struct ReadFileInfo {
  FileIdentity identity;
  bool ownedByUser = false;       // belongs to the running (effective) user
  bool writableByOthers = false;  // group or others may write it
  unsigned mode = 0;              // permission bits
};
// Reads the whole regular file `path` without following a link: a link
// fails with ELOOP, anything else that is not a regular file with EINVAL.
// Returns 0 or the error number.
int ReadFileNoFollow(const std::string& path, std::string& data, ReadFileInfo* info = nullptr);

// Writes `data` as the program file `path` like ReplaceFileContents, readable
// and executable by all and writable by its owner. Returns 0 or the error
// number.
int WriteProgramFile(const std::string& path, std::string_view data);

}  // namespace platform
