// A program that writes files through the host layer as a fresh process, so
// that a test knows what its first temporary is called and may limit the
// size of the files it writes (a full disk: writes beyond the limit fail
// with EFBIG).
//   files_child replace <path> <content>
//       puts a file under the name of its first temporary,
//       "<path>.vrtmp<its pid>_0", then replaces <path> with <content>
//   files_child written-behind <path> <limit> <bytes> <result>
//       writes <bytes> bytes, 16384 at a time, into a new stream of
//       CreateFileWrittenBehind, files limited to <limit> bytes, and closes
//       it; writes "<bytes accepted> <fclose result> <errno>" to <result>
//   files_child copy <from> <to> <limit>
//       CopyToNewFile with files limited to <limit> bytes
// The exit code is the error number of the call (0: it succeeded).
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host_file_replace.h"
#include "platform/host_file_status.h"
#include "platform/host_file_streams.h"

namespace {

void LimitFileSize(const char* limit) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlim_t bytes = std::strtoull(limit, nullptr, 10);
  rlimit current{};
  ::getrlimit(RLIMIT_FSIZE, &current);
  const rlimit limited{bytes, current.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &limited);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "replace") == 0) {
    const std::string path = argv[2];
    std::FILE* planted = std::fopen((path + ".vrtmp" + std::to_string(::getpid()) + "_0").c_str(), "wb");
    if (planted == nullptr || std::fclose(planted) != 0) return 125;
    return platform::ReplaceFileContents(path, argv[3], {});
  }
  if (argc == 6 && std::strcmp(argv[1], "written-behind") == 0) {
    LimitFileSize(argv[3]);
    int error = 0;
    std::FILE* file = platform::CreateFileWrittenBehind(argv[2], error);
    if (file == nullptr) return error;
    const std::string piece(16384, 'x');
    long long accepted = 0;
    for (long long left = std::atoll(argv[4]); left > 0;) {
      const size_t size = left < 16384 ? static_cast<size_t>(left) : piece.size();
      accepted += static_cast<long long>(std::fwrite(piece.data(), 1, size, file));
      left -= static_cast<long long>(size);
    }
    errno = 0;
    const int closed = std::fclose(file);
    const int closeError = errno;
    std::FILE* result = std::fopen(argv[5], "wb");
    if (result == nullptr) return 125;
    std::fprintf(result, "%lld %d %d", accepted, closed, closeError);
    return std::fclose(result) == 0 ? 0 : 125;
  }
  if (argc == 5 && std::strcmp(argv[1], "copy") == 0) {
    LimitFileSize(argv[4]);
    return platform::CopyToNewFile(argv[2], argv[3]);
  }
  std::fprintf(stderr, "usage: files_child replace <path> <content> | written-behind <path> <limit> <bytes> <result> | "
                       "copy <from> <to> <limit>\n");
  return 126;
}
