#include "platform/host_file_open.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/file_system_calls.h"
#include "platform/unique_fd.h"

namespace platform {

void UniqueDir::Reset(DIR* dir) {
  if (dir_ != nullptr && dir_ != dir) ::closedir(dir_);
  dir_ = dir;
}

namespace {

// A descriptor below 3 is one of the program's standard input, output and
// error, which it was started without (a launcher or a job closed them):
// a file held there would receive what the program writes to its console.
// The file moves to a descriptor above them, and every free one of the
// three is taken by /dev/null, so that no later open lands there either.
// Returns the descriptor the file now has, or -1 with errno set.
int AboveStandardDescriptors(int fd) {
  const FileSystemCalls& calls = SystemCalls();
  const int moved = calls.dupAbove(fd, 3);
  const int error = errno;
  calls.close(fd);
  for (;;) {
    const int null = calls.open("/dev/null", O_RDWR, 0);
    if (null < 0) break;
    if (null > 2) {
      calls.close(null);
      break;
    }
  }
  errno = error;
  return moved;
}

}  // namespace

int OpenFile(const std::string& path, const OpenPolicy& policy, UniqueFd& fd, struct ::stat* status) {
  fd.Reset();
  const bool directory = policy.kind == OpenKind::Directory;
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (directory ? OpenAccess::Read : policy.access) {
    case OpenAccess::Read:
      flags |= O_RDONLY;
      break;
    case OpenAccess::Write:
      flags |= O_WRONLY;
      break;
    case OpenAccess::ReadWrite:
      flags |= O_RDWR;
      break;
    case OpenAccess::Append:
      flags |= O_WRONLY | O_APPEND;
      break;
  }
  if (directory) flags |= O_DIRECTORY;
  if (!policy.followLinks) flags |= O_NOFOLLOW;
  const bool creates = !directory && policy.action != OpenAction::OpenExisting;
  if (creates) flags |= O_CREAT;
  if (creates && policy.action == OpenAction::CreateNew) flags |= O_EXCL;  // never through a link either
  const FileSystemCalls& calls = SystemCalls();
  int opened = -1;
  do {
    opened = calls.open(path.c_str(), flags, static_cast<mode_t>(policy.createMode & 0777));
  } while (opened < 0 && errno == EINTR);
  if (opened >= 0 && opened < 3) opened = AboveStandardDescriptors(opened);
  // A socket, or a device with nothing behind it, is refused by the open
  // itself (ENXIO): as anything else that is not a regular file, EINVAL.
  if (opened < 0) return errno == ENXIO && !directory ? EINVAL : errno;
  UniqueFd held(opened);
  struct stat st {};
  if (calls.fstat(held.Get(), &st) != 0) return errno;
  int error = 0;
  if (directory && !S_ISDIR(st.st_mode)) error = ENOTDIR;
  if (!directory && !S_ISREG(st.st_mode)) error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  // (A CreateNew open made what stands there, a regular file: only an
  // existing name can fail here, so nothing of ours is left behind.)
  if (error != 0) return error;
  // O_NONBLOCK stays: reads and writes of a regular file or a folder never
  // wait for another program, whatever the flag says.
  if (status != nullptr) *status = st;
  fd = std::move(held);
  return 0;
}

int OpenFolderListing(const std::string& path, OpenPolicy policy, UniqueDir& dir) {
  dir.Reset();
  policy.kind = OpenKind::Directory;
  UniqueFd fd;
  if (const int e = OpenFile(path, policy, fd); e != 0) return e;
  DIR* listing = ::fdopendir(fd.Get());
  if (listing == nullptr) return errno;
  fd.Release();  // the listing's now
  dir.Reset(listing);
  return 0;
}

}  // namespace platform
