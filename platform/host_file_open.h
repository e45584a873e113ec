#pragma once
// The one open of the host layer: every file and folder the programs open
// goes through OpenFile with a policy, and what it hands out is owned by an
// object that closes it on every way out.
#include <dirent.h>

#include <string>

#include "platform/unique_fd.h"

struct stat;

namespace platform {

// An open listing of a folder (DIR*), closed when the object ends; moved,
// never copied.
class UniqueDir {
 public:
  UniqueDir() = default;
  explicit UniqueDir(DIR* dir) : dir_(dir) {}
  UniqueDir(UniqueDir&& other) noexcept : dir_(other.dir_) { other.dir_ = nullptr; }
  UniqueDir& operator=(UniqueDir&& other) noexcept {
    if (this != &other) {
      Reset(other.dir_);
      other.dir_ = nullptr;
    }
    return *this;
  }
  UniqueDir(const UniqueDir&) = delete;
  UniqueDir& operator=(const UniqueDir&) = delete;
  ~UniqueDir() { Reset(); }

  DIR* Get() const { return dir_; }
  bool Valid() const { return dir_ != nullptr; }
  // Closes the listing held (if any) and holds `dir`.
  void Reset(DIR* dir = nullptr);

 private:
  DIR* dir_ = nullptr;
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
[[nodiscard]] int OpenFile(const std::string& path, const OpenPolicy& policy, UniqueFd& fd,
                           struct ::stat* status = nullptr);

// Opens the folder `path` for listing, as OpenFile opens a folder (the
// policy's kind is taken as OpenKind::Directory). Returns 0 or the error
// number.
[[nodiscard]] int OpenFolderListing(const std::string& path, OpenPolicy policy, UniqueDir& dir);

}  // namespace platform
