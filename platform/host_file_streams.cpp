#include "platform/host_file_streams.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ext/stdio_filebuf.h>
#include <iostream>

#include "platform/file_system_calls.h"
#include "platform/host_file_identity.h"
#include "platform/host_file_open.h"
#include "platform/unique_fd.h"

namespace platform {

namespace {

// A stream over an open file descriptor, which it closes when destroyed.
class DescriptorStream : public std::iostream {
 public:
  DescriptorStream(int fd, std::ios::openmode mode)
      : std::iostream(nullptr), buffer_(fd, mode | std::ios::binary, kBufferSize) {
    rdbuf(&buffer_);
  }

 private:
  static constexpr std::size_t kBufferSize = 65536;
  __gnu_cxx::stdio_filebuf<char> buffer_;
};

// The descriptor behind a stream of CreateFileWrittenBehind, how far the
// disk has been asked to write it, and its first write error, which every
// later write and the close report.
struct WrittenBehind {
  UniqueFd fd;
  off64_t written = 0;
  off64_t started = 0;
  int error = 0;
  static constexpr off64_t kStep = 8 << 20;

  // The stream library's contract: the number of bytes written, 0 on error
  // (never a negative number), with errno telling why.
  static ssize_t Write(void* cookie, const char* data, size_t size) {
    auto* self = static_cast<WrittenBehind*>(cookie);
    if (self->error != 0) {
      errno = self->error;
      return 0;
    }
    const FileSystemCalls& calls = SystemCalls();
    size_t done = 0;
    while (done < size) {
      const ssize_t n = calls.write(self->fd.Get(), data + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        self->error = errno;
        break;
      }
      done += static_cast<size_t>(n);
    }
    self->written += static_cast<off64_t>(done);
    if (self->error == 0 && self->written - self->started >= kStep) {
      // Only a request: the writing goes on while more bytes arrive.
      calls.syncFileRange(self->fd.Get(), self->started, self->written - self->started, SYNC_FILE_RANGE_WRITE);
      self->started = self->written;
    }
    if (self->error != 0) errno = self->error;
    return static_cast<ssize_t>(done);
  }
  static int Close(void* cookie) {
    std::unique_ptr<WrittenBehind> self(static_cast<WrittenBehind*>(cookie));
    const int closed = self->fd.Close();
    const int error = self->error != 0 ? self->error : closed;
    if (error == 0) return 0;
    errno = error;
    return -1;
  }
};

void FillReadInfo(const struct stat& st, std::int64_t size, ReadFileInfo* info) {
  if (info == nullptr) return;
  info->identity = IdentityOfStatus(st);
  info->identity.size = size;
  info->ownedByUser = st.st_uid == ::geteuid();
  info->writableByOthers = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  info->mode = st.st_mode & 07777;
  info->group = static_cast<long long>(st.st_gid);
}

// Appends to `data` what the open file `fd` holds from where it stands, at
// most `most` bytes. Returns 0 or the error number.
int ReadUpTo(int fd, std::uint64_t most, std::string& data) {
  char buffer[65536];
  std::uint64_t taken = 0;
  while (taken < most) {
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(sizeof buffer, most - taken));
    const ssize_t n = SystemCalls().read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
    taken += static_cast<std::uint64_t>(n);
  }
  return 0;
}

}  // namespace

int OpenStream(const std::string& path, const OpenPolicy& policy, std::unique_ptr<std::iostream>& stream,
               std::int64_t* size) {
  stream.reset();
  UniqueFd fd;
  struct stat st {};
  if (const int e = OpenFile(path, policy, fd, &st); e != 0) return e;
  const bool writes = policy.kind == OpenKind::Regular && policy.access != OpenAccess::Read;
  stream = std::make_unique<DescriptorStream>(fd.Get(), writes ? (std::ios::in | std::ios::out) : std::ios::in);
  fd.Release();  // the stream's now
  if (size != nullptr) *size = static_cast<std::int64_t>(st.st_size);
  return 0;
}

std::FILE* CreateFileWrittenBehind(const std::string& path, int& error) {
  auto cookie = std::make_unique<WrittenBehind>();
  OpenPolicy create;
  create.action = OpenAction::CreateNew;
  create.access = OpenAccess::Write;
  if (const int e = OpenFile(path, create, cookie->fd); e != 0) {
    error = e;
    return nullptr;
  }
  cookie_io_functions_t functions{};
  functions.write = &WrittenBehind::Write;
  functions.close = &WrittenBehind::Close;
  std::FILE* file = ::fopencookie(cookie.get(), "w", functions);
  if (file == nullptr) {
    error = errno;
    return nullptr;
  }
  cookie.release();  // the stream's now: its close frees it
  std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
  return file;
}

int SyncFile(const std::string& path) {
  UniqueFd fd;
  if (const int e = OpenFile(path, OpenPolicy{}, fd); e != 0) return e == EISDIR ? EINVAL : e;
  const int error = SystemCalls().fsync(fd.Get()) == 0 ? 0 : errno;
  if (const int e = fd.Close(); e != 0 && error == 0) return e;
  return error;
}

int ReadWholeFile(const std::string& path, std::string& data) { return ReadFileNoFollow(path, data); }

int ReadFileNoFollow(const std::string& path, std::string& data, ReadFileInfo* info, std::uint64_t limit) {
  data.clear();
  // Not waiting: a pipe planted under the name must not stop the program.
  UniqueFd fd;
  struct stat st {};
  if (const int e = OpenFile(path, OpenPolicy{}, fd, &st); e != 0) return e == EISDIR ? EINVAL : e;
  const std::uint64_t stated = static_cast<std::uint64_t>(st.st_size);
  if (limit != kNoReadLimit && stated > limit) {
    FillReadInfo(st, static_cast<std::int64_t>(stated), info);
    return EFBIG;
  }
  if (limit != kNoReadLimit) data.reserve(static_cast<size_t>(stated));
  // One byte past the limit tells a file that grew beyond it meanwhile.
  const int error = ReadUpTo(fd.Get(), limit == kNoReadLimit ? limit : limit + 1, data);
  if (error != 0) {
    data.clear();
    return error;
  }
  if (limit != kNoReadLimit && data.size() > limit) {
    const auto seen = static_cast<std::int64_t>(data.size());
    data.clear();
    data.shrink_to_fit();
    FillReadInfo(st, seen, info);
    return EFBIG;
  }
  FillReadInfo(st, static_cast<std::int64_t>(data.size()), info);  // what was read
  return 0;
}

int ReadFileStart(const std::string& path, std::size_t count, std::string& data, std::int64_t& fileSize,
                  ReadFileInfo* info) {
  data.clear();
  fileSize = 0;
  UniqueFd fd;
  struct stat st {};
  if (const int e = OpenFile(path, OpenPolicy{}, fd, &st); e != 0) return e == EISDIR ? EINVAL : e;
  data.reserve(std::min<size_t>(count, static_cast<size_t>(st.st_size)));
  if (const int error = ReadUpTo(fd.Get(), count, data); error != 0) {
    data.clear();
    return error;
  }
  fileSize = std::max<std::int64_t>(static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(data.size()));
  FillReadInfo(st, fileSize, info);
  return 0;
}

}  // namespace platform
