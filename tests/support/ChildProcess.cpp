/*
 * These helpers start and watch test child processes. Free functions copy the test child program,
 * wait for a file to appear, and split NUL-separated argument records. ChildProcess launches a
 * program with posix_spawn, optionally on a fresh pseudo-terminal whose output it collects. Its
 * pid_, reaped_ and terminal_ members are shared by Stop, Pause, Resume and the destructor. Once a
 * child has been waited for, reaped_ stops any further signal or wait on its pid.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/host_processes.h"
#include "support/TempDir.h"

// posix_spawn receives this process's environment unchanged.
extern char** environ;

namespace vrtest {

namespace fs = std::filesystem;

// VRUPDATE_TEST_CHILD is a path supplied at build time.
std::string TestChildProgram() { return VRUPDATE_TEST_CHILD; }

void CopyTestChild(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  fs::copy_file(TestChildProgram(), path, fs::copy_options::overwrite_existing);
  // Owner read, write and run permissions are added, so the copy can be started even if the source
  // lacked them.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// The path is checked every 10 ms for up to 60 s, with one last check after the limit.
bool WaitForFile(const std::string& path) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fs::exists(path);
}

std::vector<std::string> RecordedArguments(const std::string& path) {
  const std::string content = ReadFile(path);
  std::vector<std::string> arguments;
  size_t start = 0;
  // Each argument ends in a NUL, so "a\0b c\0" gives {"a", "b c"}. Trailing text without a NUL is
  // dropped.
  for (size_t end; (end = content.find('\0', start)) != std::string::npos; start = end + 1) {
    arguments.push_back(content.substr(start, end - start));
  }
  return arguments;
}

std::vector<std::string> RecordedArgumentsOnceDecided(const std::string& record,
                                                      const std::vector<std::string>& programs) {
  std::vector<std::string> files;
  for (const std::string& program : programs) {
    std::error_code error;
    // Paths are canonicalized so they compare with ProcessImagePath. An error is ignored and
    // leaves whatever result the call produced.
    files.push_back(fs::weakly_canonical(program, error).string());
  }
  const auto running = [&files] {
    // True while any running process's image is one of the given programs.
    for (const int pid : platform::RunningProcesses()) {
      if (std::find(files.begin(), files.end(), platform::ProcessImagePath(pid)) != files.end()) return true;
    }
    return false;
  };
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The loop waits only while the record is missing and a program that could write it still runs.
  // If neither holds, the answer is an empty list.
  while (!fs::exists(record) && running()) {
    if (std::chrono::steady_clock::now() >= limit) {
      ADD_FAILURE() << "a program that may start " << record << " still runs";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return fs::exists(record) ? RecordedArguments(record) : std::vector<std::string>{};
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments, bool onTerminal) {
  std::vector<std::string> texts{program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into `texts`, which must outlive the spawn. argv[0] is the program path itself.
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  if (onTerminal) {
    // O_NOCTTY keeps the master from becoming this test's controlling terminal.
    terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    const bool ready = terminal_ >= 0 && ::grantpt(terminal_) == 0 && ::unlockpt(terminal_) == 0 &&
                       ::ptsname_r(terminal_, name, sizeof name) == 0;
    EXPECT_TRUE(ready) << "no pseudo-terminal: " << std::strerror(errno);
    // A session of its own, so that the terminal it opens becomes its
    // controlling terminal (and never ours).
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    ::posix_spawn_file_actions_addopen(&actions, 0, name, O_RDWR, 0);
    ::posix_spawn_file_actions_adddup2(&actions, 0, 1);
    ::posix_spawn_file_actions_adddup2(&actions, 0, 2);
  }
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  EXPECT_EQ(error, 0) << "cannot start " << program;
  // pid_ is set only on success, and the other methods act only when pid_ is above 0.
  if (error == 0) pid_ = pid;
}

void ChildProcess::Stop() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

bool ChildProcess::Pause() {
  if (pid_ <= 0 || reaped_) return false;
  ::kill(pid_, SIGSTOP);
  int status = 0;
  pid_t done;
  // WUNTRACED makes waitpid return on the stop. Any other outcome means the child ended and was
  // reaped, so reaped_ is set.
  while ((done = ::waitpid(pid_, &status, WUNTRACED)) < 0 && errno == EINTR) {
  }
  if (done == pid_ && WIFSTOPPED(status)) return true;
  reaped_ = true;
  return false;
}

void ChildProcess::Resume() {
  // Nothing is sent after the child has been reaped, since its pid may belong to another process.
  if (pid_ > 0 && !reaped_) ::kill(pid_, SIGCONT);
}

bool ChildProcess::WaitForTerminalText(const std::string& text) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Output accumulates in terminalText_ across calls, so text read by an earlier call still
  // matches.
  while (terminalText_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
    if (terminal_ < 0 || left.count() <= 0) return false;
    pollfd p{terminal_, POLLIN, 0};
    // The time left until the 60-second limit is the poll timeout, so the limit spans all reads.
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char bytes[512];
    const ssize_t n = ::read(terminal_, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // EIO: no one holds the terminal any more
    terminalText_.append(bytes, static_cast<size_t>(n));
  }
  return true;
}

ChildProcess::~ChildProcess() {
  // The child is killed and reaped before the master is closed.
  Stop();
  if (terminal_ >= 0) ::close(terminal_);
}

}  // namespace vrtest
