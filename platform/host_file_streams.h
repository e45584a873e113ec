#pragma once
// Files read whole or in part, streams over open files, streams written
// behind, and waiting for the disk.
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <memory>
#include <string>

#include "platform/host_file_identity.h"
#include "platform/host_file_open.h"

namespace platform {

// Opens `path` as OpenFile does and hands the descriptor to a buffered
// binary stream (for reading, or for reading and writing when the policy
// writes), which closes it when destroyed. `size` (when given) receives the
// file's size as the open file states it. Returns 0 or the error number.
[[nodiscard]] int OpenStream(const std::string& path, const OpenPolicy& policy, std::unique_ptr<std::iostream>& stream,
                             std::int64_t* size = nullptr);

// Creates the new file `path` (fails when the name exists, EEXIST; a link
// counts as taken) for writing, as a stream whose bytes the disk is asked
// to start writing every few MiB as they come, so that a large file never
// piles up in memory. Its bits are those of a new file of the running user
// alone (0600); its user gives it its own. Nothing waits for the disk.
// The first write error is kept: every later write fails with it, and
// closing the stream (fclose) reports it (EOF, with errno the first error),
// as it reports an error of the close. Returns nullptr with the error
// number in `error`.
[[nodiscard]] std::FILE* CreateFileWrittenBehind(const std::string& path, int& error);

// Waits until the content of the closed file `path` is on the disk, so that
// a rename that follows never publishes a file whose bytes a crash could
// still lose: a regular file, opened without following a link (ELOOP) and
// without waiting on a pipe (EINVAL). Returns 0 or the error number.
[[nodiscard]] int SyncFile(const std::string& path);

// Reads the whole regular file `path`, as ReadFileNoFollow does: a link
// fails with ELOOP, anything else that is not a regular file with EINVAL.
// Returns 0 or the error number.
[[nodiscard]] int ReadWholeFile(const std::string& path, std::string& data);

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
[[nodiscard]] int ReadFileNoFollow(const std::string& path, std::string& data, ReadFileInfo* info = nullptr,
                                   std::uint64_t limit = kNoReadLimit);

// Reads the first `count` bytes of the regular file `path` (all of it when
// it holds fewer), opened as ReadFileNoFollow opens it, and tells the whole
// file's size in `fileSize` (what the open file states, or more when it grew
// while being read), so that a caller that needs only the start of a large
// file (the newest runs of a run log) neither reads nor holds the rest.
// `info` (when given) tells the file as ReadFileNoFollow does, its
// `identity.size` the whole size. Returns 0 or the error number.
[[nodiscard]] int ReadFileStart(const std::string& path, std::size_t count, std::string& data, std::int64_t& fileSize,
                                ReadFileInfo* info = nullptr);

}  // namespace platform
