#pragma once
// File attributes as the system sees them: read-only is the owner's write bit
// being clear, hidden is a name starting with a dot; times are UTC.
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace platform {

// An open file descriptor of the host, closed when the object ends (or is
// given another): moved, never copied, so that no early return and no
// exception can leave a descriptor open.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Gives up the descriptor without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (if any) and holds `fd`.
  void Reset(int fd = -1);
  // Closes the descriptor now; returns 0 or the error number of the close
  // (a write the disk refused late shows there).
  int Close();

 private:
  int fd_ = -1;
};

// What an open expects to find at the name, and what it does when it finds
// nothing there.
enum class OpenAction {
  OpenExisting,  // the name must exist (ENOENT otherwise)
  CreateNew,     // the name must not exist, not even as a link (EEXIST otherwise)
  CreateOrOpen,  // opened when it exists, made otherwise
};
enum class OpenAccess { Read, Write, ReadWrite, Append };
enum class OpenKind {
  Regular,    // a plain file: a folder fails with EISDIR, anything else (a pipe, a device) with EINVAL
  Directory,  // a folder: anything else fails with ENOTDIR
};
// The policy of one open. Every open of the host layer goes through
// OpenFile with one; the descriptor is always closed on exec, and what
// stands at the name is checked on the open descriptor itself, never by a
// look at the name that someone could change in between.
struct OpenPolicy {
  OpenAction action = OpenAction::OpenExisting;
  OpenAccess access = OpenAccess::Read;
  // False: a link at the name itself fails with ELOOP (links in the folders
  // above it are followed).
  bool followLinks = false;
  OpenKind kind = OpenKind::Regular;
  // (The open itself never waits: a pipe without a writer, which would hold
  // it, is opened without waiting and then refused; a regular file or a
  // folder is read and written as always, the flag meaning nothing there.)
  // The permission bits a file made by the open starts with (the umask is
  // taken off); see ModeFor for the bits a file finally gets.
  unsigned createMode = 0600;
};
// Opens `path` as `policy` says. On success `fd` holds the descriptor and
// `status` (when given) what fstat says of it; on failure `fd` holds none
// and the answer is the error number. The descriptor is never one of 0, 1
// and 2: a program started without its standard input, output or error
// gets /dev/null there at its first open, never a file that what it writes
// to its console would land in.
int OpenFile(const std::string& path, const OpenPolicy& policy, UniqueFd& fd, struct ::stat* status = nullptr);

// What a file the programs write is, which alone decides its permission
// bits (ModeFor). No role ever gives set-user-id, set-group-id or sticky
// bits, and no file rewritten in place of another user's takes bits from it
// beyond what a new file of the running user would get.
enum class FileRole {
  // Any other new file: 0666 less the umask.
  NewFile,
  // A file of the log folder that every user writes in turn (run logs,
  // RESULTUPDATE.TXT, the history): 0666 less the umask, whatever stood at
  // its name before.
  SharedLogFile,
  // A list one program hands to the other for the same user
  // (vrVerify.lcm, vrExec.req): 0600.
  PrivateList,
  // A copy of the configuration (basis: the configuration): its read and
  // write bits, never wider (0600 when they are not known).
  ConfigurationCopy,
  // A file rewritten in place of the one at its name (the configuration, a
  // file the user chose; basis: the file replaced): the read and write bits
  // of the file replaced when the running user owns it; when another user
  // does, those bits limited further by 0666 less the umask; for a new name
  // 0666 less the umask.
  RewrittenFile,
  // A local or network copy installed from its source (basis: the source):
  // the read, write and run bits of the source.
  InstalledCopy,
  // A file fetched (or unpacked) in place of an installed one (basis: the
  // version replaced): the read, write and run bits of that version; with
  // no version replaced, 0777 less the umask when its content is a program
  // of this host (`program`), else 0666 less the umask.
  NewVersion,
  // A program the executor writes out (vrAplicaPatch.exe): 0755.
  ProgramFile,
};
// The file a role's bits are made from.
struct ModeBasis {
  bool exists = false;       // there is such a file (a link counts as none)
  unsigned mode = 0;         // its permission bits
  bool ownedByUser = false;  // it belongs to the running (effective) user
  bool program = false;      // NewVersion with no version replaced: the content is a program
  long long group = -1;      // its group, -1 when not known
};
// The permission bits of a file of `role` (see FileRole). `newGroup` is the
// group the new file has (-1: not known): where a role keeps read and write
// bits of its basis (ConfigurationCopy, RewrittenFile) and the new file's
// group is not the basis's, the group gets no more than everyone else had,
// so that no one reads the new file who could not read its basis.
unsigned ModeFor(FileRole role, const ModeBasis& basis = {}, long long newGroup = -1);
// The umask of the process, read without changing it.
unsigned ProcessUmask();
// True when `head`, the first bytes of a file, are those of a program of
// this host: an ELF header, or a script's "#!" line.
bool IsHostProgram(std::string_view head);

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
// refused: EEXIST), with the last-write time of `from`, as a file copy of
// the system does, and the bits of an installed copy
// (FileRole::InstalledCopy: the read, write and run bits of `from`), given
// only once the whole content is written (until then the file is its
// owner's alone). `from` must be a regular file, opened without waiting on
// a pipe. Returns 0 or the error number; a `to` left by a failure is the
// caller's.
int CopyToNewFile(const std::string& from, const std::string& to);

// Gives the new version `path` of an installed file, fetched or unpacked,
// its bits (FileRole::NewVersion): those of the version replaced, still at
// `replaced` (read without following a link), or, when there is none
// there, those of a new file, with the run bits when `path` holds a
// program of this host. Returns 0 or the error number.
int SetNewVersionMode(const std::string& path, const std::string& replaced);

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
int ListFolder(const std::string& path, std::vector<FolderEntry>& entries);

// Creates `folder` and its missing parents; returns 0 or the error number.
int CreateFolders(const std::string& folder);

// Deletes the file `path`; returns 0 or the error number.
int RemoveFile(const std::string& path);

// Opens `path` as OpenFile does and hands the descriptor to a buffered
// binary stream (for reading, or for reading and writing when the policy
// writes), which closes it when destroyed. `size` (when given) receives the
// file's size as the open file states it. Returns 0 or the error number.
int OpenStream(const std::string& path, const OpenPolicy& policy, std::unique_ptr<std::iostream>& stream,
               std::int64_t* size = nullptr);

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
int PublishFile(const std::string& whole, const std::string& name, const PublishOptions& options = {});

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
  std::int64_t owner = -1;  // the user who owns it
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
  // What the file is, which gives its permission bits (ModeFor), set once
  // the whole content is written.
  FileRole role = FileRole::RewrittenFile;
  // The file the role's bits are made from when it is not the file replaced
  // (the configuration, for a copy of it); by default what stands at the
  // name, a link counting as no file.
  std::optional<ModeBasis> basis;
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
// name part is shortened as needed) and a taken name is never an error:
// another `<n>` is tried. What stands at `path` is looked at without
// following a link (see ReplaceResult). The first write of a process into a
// folder first removes the temporaries of that form there whose process no
// longer runs (left by a killed program). Returns 0 or the error number; on
// failure the temporary file is removed and the old file is untouched.
int ReplaceFileContents(const std::string& path, std::string_view data, const ReplaceOptions& options,
                        ReplaceResult* result = nullptr);
// The same with the content given in pieces, written one after the other.
int ReplaceFileContents(const std::string& path, const std::vector<std::string_view>& pieces,
                        const ReplaceOptions& options, ReplaceResult* result = nullptr);
// The same with the options { waitForDisk, FileRole::RewrittenFile }.
int ReplaceFileContents(const std::string& path, std::string_view data, bool waitForDisk = true);

// Adds `data` at the end of the existing file `path`, opened without
// following a link, when it is still the version `expected` (the identity
// that the caller last wrote or read); otherwise nothing is written and the
// answer is ESTALE, so that the caller writes the whole file instead. A
// read-only file (owner write bit clear) is not written either: EACCES. A
// failed write leaves the file as it was. `identity` receives the new
// identity. With `sync` the call returns once the bytes are on the disk.
// A file with a set-id or sticky bit is never appended to (EPERM). Returns
// 0 or the error number (ELOOP for a link, ENOENT for no file).
int AppendFileContents(const std::string& path, std::string_view data, const FileIdentity& expected,
                       FileIdentity& identity, bool sync = false);

// Removes, once per folder and process, the temporaries of ReplaceFileContents
// in `folder` whose process no longer runs. ReplaceFileContents and
// AppendFileContents call it; the answer is the number removed by this call.
int RemoveStaleTemporaries(const std::string& folder);

// Creates the new file `path` (fails when the name exists, EEXIST; a link
// counts as taken) for writing, as a stream whose bytes the disk is asked
// to start writing every few MiB as they come, so that a large file never
// piles up in memory. Its bits are those of a new file of the running user
// alone (0600); its user gives it its own. Nothing waits for the disk.
// The first write error is kept: every later write fails with it, and
// closing the stream (fclose) reports it (EOF, with errno the first error),
// as it reports an error of the close. Returns nullptr with the error
// number in `error`.
std::FILE* CreateFileWrittenBehind(const std::string& path, int& error);

// Writes what the open file still buffers and waits until its content is on
// the disk, so that a rename that follows never publishes a file whose bytes
// a crash could still lose. Returns 0 or the error number.
int FlushToDisk(std::FILE* file);
// The same for a closed file named `path`: a regular file, opened without
// following a link (ELOOP) and without waiting on a pipe (EINVAL).
int SyncFile(const std::string& path);

// Reads the whole regular file `path`, as ReadFileNoFollow does: a link
// fails with ELOOP, anything else that is not a regular file with EINVAL.
// Returns 0 or the error number.
int ReadWholeFile(const std::string& path, std::string& data);

// What ReadFileNoFollow learned of the file it read, from the open file
// itself.
struct ReadFileInfo {
  FileIdentity identity;
  bool ownedByUser = false;       // belongs to the running (effective) user
  bool writableByOthers = false;  // group or others may write it
  unsigned mode = 0;              // permission bits
  long long group = -1;           // its group
};
// No bound on the bytes a read takes (ReadFileNoFollow's `limit`).
inline constexpr std::uint64_t kNoReadLimit = ~std::uint64_t{0};
// Reads the whole regular file `path` without following a link: a link
// fails with ELOOP, anything else that is not a regular file with EINVAL
// (a pipe is refused without waiting on it). Returns 0 or the error number;
// an exception (no memory for the content) leaves no descriptor open.
//
// A file of more than `limit` bytes is refused with EFBIG without reading
// more than the limit: the size the open file states is looked at before
// any byte is read (a sparse file of any size costs nothing), and a file
// that grows meanwhile is refused once byte limit+1 arrives. On EFBIG
// `data` is empty and `info` (when given) tells the file as it was found,
// its `identity.size` the size seen (at least limit+1), for the caller's
// message.
int ReadFileNoFollow(const std::string& path, std::string& data, ReadFileInfo* info = nullptr,
                     std::uint64_t limit = kNoReadLimit);

// Reads the first `count` bytes of the regular file `path` (all of it when
// it holds fewer), opened as ReadFileNoFollow opens it, and tells the whole
// file's size in `fileSize` (what the open file states, or more when it grew
// while being read), so that a caller that needs only the start of a large
// file (the newest runs of a run log) neither reads nor holds the rest.
// `info` (when given) tells the file as ReadFileNoFollow does, its
// `identity.size` the whole size. Returns 0 or the error number.
int ReadFileStart(const std::string& path, std::size_t count, std::string& data, std::int64_t& fileSize,
                  ReadFileInfo* info = nullptr);

// Writes `data` as the program file `path` like ReplaceFileContents, readable
// and executable by all and writable by its owner (FileRole::ProgramFile).
// Returns 0 or the error number.
int WriteProgramFile(const std::string& path, std::string_view data);

}  // namespace platform
