#include "platform/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/host_files.h"

extern char** environ;

namespace platform {

namespace {

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

int RunProgramAndWait(const std::string& program, const std::vector<std::string>& arguments,
                      int& exitCode, const std::function<void()>& whileWaiting) {
  exitCode = -1;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  std::string self = program;
  if (arguments.empty()) argv.push_back(self.data());
  std::vector<std::string> copies = arguments;  // posix_spawn wants char*
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (const int error = ::posix_spawn_file_actions_init(&actions); error != 0) return error;
  int error = 0;
  for (int fd = 0; fd <= 2 && error == 0; ++fd) {
    error = ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (error == 0) error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return error;

  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, whileWaiting ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    whileWaiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  exitCode = ExitCodeOf(status);
  return 0;
}

int WriteProgramFile(const std::string& path, std::string_view data) {
  if (const int error = ReplaceFileContents(path, data); error != 0) return error;
  if (::chmod(path.c_str(), 0755) != 0) return errno;
  return 0;
}

}  // namespace platform
