#pragma once
// Replacing a file whole and appending to it: the content goes through a
// temporary file beside the file, published under the file's name in one
// step, so that a killed program leaves the old or the new content, never
// half of it; the versions of a file a program last wrote or read.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_file_identity.h"
#include "platform/host_file_modes.h"

namespace platform {

// The version of the regular file `path` itself, without following a link
// (ELOOP for a link, EINVAL for anything else that is not a regular file).
// Returns 0 or the error number.
[[nodiscard]] int IdentifyFile(const std::string& path, FileIdentity& identity);

struct ReplaceOptions {
  // The new content is on the disk before the rename, so that a power
  // failure too leaves the old or the new content; without it, only file
  // systems that write a file renamed over another before the rename itself
  // (ext4, btrfs) promise that.
  bool sync = false;
  // What the file is, which gives its permission bits (ModeFor), set once
  // the whole content is written.
  FileRole role = FileRole::RewrittenFile;
  // The file the role's bits are made from when it is not the file replaced
  // (the configuration, for a copy of it); by default what stands at the
  // name, a link counting as no file.
  std::optional<ModeBasis> basis = std::nullopt;
};

struct ReplaceResult {
  // A link stood at `path`: it was replaced by the new file, and what it
  // pointed to was neither read nor changed.
  bool linkReplaced = false;
  FileIdentity identity;  // of the new file
};

// Replaces the content of `path` with `data` through a temporary file in the
// same folder, `<name>.vrtmp<pid>_<n>`, renamed into place: a killed program
// leaves either the old or the new content, never half of it. The temporary
// is made for the running user alone and gets the bits of its role once
// written. Its name is never longer than the longest name of a file (the
// name part is shortened as needed, never inside a character) and a taken
// name is never an error: another `<n>` is tried. What stands at `path` is
// looked at without following a link (see ReplaceResult). A write error
// that shows only when the file is closed (a network file system, a quota)
// is met before the rename, while the old file still stands. The first
// write of a process into a folder first removes the temporaries of that
// form there whose process no longer runs (left by a killed program).
// Returns 0 or the error number; on failure the temporary file is removed
// and the old file is untouched.
[[nodiscard]] int ReplaceFileContents(const std::string& path, std::string_view data, const ReplaceOptions& options,
                                      ReplaceResult* result = nullptr);
// The same with the content given in pieces, written one after the other.
[[nodiscard]] int ReplaceFileContents(const std::string& path, const std::vector<std::string_view>& pieces,
                                      const ReplaceOptions& options, ReplaceResult* result = nullptr);

// Writes `data` as the program file `path` like ReplaceFileContents, readable
// and executable by all and writable by its owner (FileRole::ProgramFile),
// on the disk before it takes the name. Returns 0 or the error number.
[[nodiscard]] int WriteProgramFile(const std::string& path, std::string_view data);

// Adds `data` at the end of the existing file `path`, opened without
// following a link, when it is still the version `expected` (the identity
// that the caller last wrote or read); otherwise nothing is written and the
// answer is ESTALE, so that the caller writes the whole file instead. A
// read-only file (owner write bit clear) is not written either: EACCES. A
// failed write leaves the file as it was. `identity` receives the new
// identity. With `sync` the call returns once the bytes are on the disk.
// A file with a set-id or sticky bit is never appended to (EPERM). Returns
// 0 or the error number (ELOOP for a link, ENOENT for no file).
[[nodiscard]] int AppendFileContents(const std::string& path, std::string_view data, const FileIdentity& expected,
                                     FileIdentity& identity, bool sync = false);

// Removes, once per folder and process, the temporaries of ReplaceFileContents
// in `folder` whose process no longer runs. ReplaceFileContents and
// AppendFileContents call it; the answer is the number removed by this call.
int RemoveStaleTemporaries(const std::string& folder);

struct PublishOptions {
  // The content is on the disk before the rename: for a file that cannot be
  // fetched again as it is.
  bool sync = false;
};
// Gives the whole file `whole`, written under a name of the program's own
// (a partial download, a copy being made), the name `name` in one step,
// replacing what stands there: a link at `name` itself is replaced, never
// followed. Until then `name` holds the old file, afterwards the whole new
// one. Returns 0 or the error number (`whole` is then the caller's).
[[nodiscard]] int PublishFile(const std::string& whole, const std::string& name, const PublishOptions& options = {});

// How a new version of a file takes the file's name.
enum class PublishRule {
  // Replaces what stands at the name; a link there is replaced itself,
  // never followed.
  Replace,
  // The same, but a regular file marked read-only there is not replaced
  // (EACCES), as the workstation refuses it.
  ReplaceUnlessReadOnly,
  // Takes only a free name (EEXIST when it is taken).
  NoReplace,
  // The new version has its name already (a download published it): only
  // its date and bits are set.
  AlreadyInPlace,
};

struct NewVersionOptions {
  // Where the version it replaces stands now (the name itself, or where it
  // was moved aside), read without following a link: its read, write and
  // run bits become the new version's (FileRole::NewVersion). Empty, or no
  // regular file there: no version is replaced.
  std::string replaced;
  // With no version replaced, a program of this host (IsHostProgram) gets
  // the run bits too: 0777 less the umask instead of 0666.
  bool runnableWhenProgram = false;
  // The new version is writable by its owner (not read-only) whatever the
  // version it replaces was.
  bool writable = false;
  // Its last-write time, in seconds since 1970-01-01 UTC; none: the time it
  // was written.
  std::optional<std::int64_t> lastWriteUnix;
  // Its content is on the disk before it takes the name.
  bool sync = false;
  PublishRule publish = PublishRule::Replace;
};

// What became of each part of putting a new version in place: 0 or the
// error number of each.
struct NewVersionResult {
  int date = 0;     // its last-write time (0 when none was asked for)
  int bits = 0;     // its permission bits
  int publish = 0;  // its taking the name, with the wait for the disk before
  // The new version has the name. It never takes it without the bits of its
  // role: when they cannot be set, what stood there stays (with
  // AlreadyInPlace the new version stands there already: the caller decides
  // what becomes of it).
  bool published = false;
  unsigned mode = 0;  // the bits its role gives it
};

// Puts the whole new version `whole` of a file, written under a name of the
// program's own, in place under `name`: first its date, then its bits, then
// (once its content is on the disk, when asked) the name, in one step, as
// `options.publish` says (with AlreadyInPlace, `whole` and `name` are the
// same file). The new version itself is changed, never what a link at
// `whole` points to (ELOOP). A date that cannot be set does not stop the
// rest; bits that cannot be set stop it before the name is taken. Bits the
// file has already are not set again.
[[nodiscard]] NewVersionResult PlaceNewVersion(const std::string& whole, const std::string& name,
                                               const NewVersionOptions& options);

// Creates a new, empty file in `folder` named `prefix`, a unique number in
// hexadecimal and ".tmp", with the bits of a new file (FileRole::NewFile);
// `path` receives its full name. A taken name is never an error: another
// number is tried. When `stream` is given it receives the file open for
// reading and writing. Returns 0 or the error number.
[[nodiscard]] int CreateUniqueFile(const std::string& folder, const std::string& prefix, std::string& path,
                                   std::unique_ptr<std::iostream>* stream);

}  // namespace platform
