// A program the tests start as a real child process.
//   test_child sleep <ms>               sleeps, then ends
//   test_child record <file> [args...]  writes args, each ended by a NUL byte,
//                                       to <file>
//   test_child session <file>           writes "leader" when it leads a
//                                       session of its own, else "member"
//   test_child cwd <file>               writes its working folder to <file>
//   test_child exit <code>              ends with that exit code
//   test_child wait <file>              ends once <file> exists
// The files appear complete or not at all (written aside, then renamed).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

int WriteAtomically(const char* path, const std::string& content) {
  const std::string part = std::string(path) + ".part";
  std::FILE* file = std::fopen(part.c_str(), "wb");
  if (file == nullptr) return 2;
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  if (std::fclose(file) != 0 || !written) return 2;
  return std::rename(part.c_str(), path) == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "sleep") == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "record") == 0) {
    std::string content;
    for (int i = 3; i < argc; ++i) {
      content += argv[i];
      content += '\0';
    }
    return WriteAtomically(argv[2], content);
  }
  if (argc >= 3 && std::strcmp(argv[1], "session") == 0) {
    return WriteAtomically(argv[2], ::getsid(0) == ::getpid() ? "leader" : "member");
  }
  if (argc >= 3 && std::strcmp(argv[1], "cwd") == 0) {
    char folder[4096];
    if (::getcwd(folder, sizeof folder) == nullptr) return 2;
    return WriteAtomically(argv[2], folder);
  }
  if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "wait") == 0) {
    while (::access(argv[2], F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
  }
  std::fprintf(stderr,
               "usage: test_child sleep <ms> | record <file> [args...] | session <file> | cwd <file> | exit <code> | "
               "wait <file>\n");
  return 64;
}
