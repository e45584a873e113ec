/*
 * Runs the X virtual framebuffer server (Xvfb) for the window tests. The constructor starts
 * /usr/bin/Xvfb with posix_spawn, reads the display number the server writes to a pipe once it is
 * ready, and keeps the process id so that Stop or the destructor can end it. XvfbEnvironment holds
 * one such server in a file-level pointer from SetUp to TearDown, and points DISPLAY at it before
 * opening the toolkit's display. LetWindowsDraw and TakeScreenshot then work against that open
 * display.
 */
#include "support/XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/host_processes.h"

// posix_spawn needs the environment passed explicitly; the server inherits the test program's own.
extern char** environ;

namespace vrtest {

XvfbDisplay::XvfbDisplay() {
  int fds[2];
  // Both ends are close-on-exec. The server still gets the write end, because dup2 onto descriptor
  // 3 does not copy that flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // The write end becomes descriptor 3 of the server, which writes its
  // display number there when it is ready.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  // The server's output and errors go to /dev/null so they do not mix with the test output.
  const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::posix_spawn_file_actions_adddup2(&actions, devnull, 1);
  ::posix_spawn_file_actions_adddup2(&actions, devnull, 2);
  // -displayfd 3 makes the server pick a free display number and write it to descriptor 3.
  // -nolisten tcp limits it to local connections, and -noreset keeps it running when its last
  // client disconnects.
  std::vector<std::string> texts{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten",
                                 "tcp", "-noreset"};
  std::vector<char*> argv;
  for (auto& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, texts[0].c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  ::close(devnull);
  if (error != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start /usr/bin/Xvfb (install the xvfb package)");
  }
  pid_ = pid;

  std::string number;
  // The server gets at most 20 seconds to become ready. Each poll waits 200 ms, so the deadline is
  // checked often.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < limit) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[32];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
    // The number ends with a newline, so a number split across several reads is gathered until the
    // newline arrives.
    if (number.find('\n') != std::string::npos) break;
  }
  ::close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  // A constructor that throws runs no destructor, so Stop ends the spawned server here. Otherwise
  // it would outlive the test.
  if (number.empty()) {
    Stop();
    throw std::runtime_error("Xvfb did not tell its display number");
  }
  // For example, "5\n" becomes ":5".
  name_ = ":" + number;
}

void XvfbDisplay::Stop() {
  // Stop can be called again, or after a failed start, without effect.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // A polite stop gets about two seconds (100 tries, 20 ms apart). After that the server is
  // killed.
  for (int i = 0; i < 100; ++i) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    // Any error other than an interruption (for example, no such child) also counts as the process
    // being gone.
    if (done == pid_ || (done < 0 && errno != EINTR)) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  // SIGKILL cannot be caught, so a blocking wait reaps the process. The wait is retried only when
  // a signal interrupts it.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

XvfbDisplay::~XvfbDisplay() { Stop(); }

namespace {
std::unique_ptr<XvfbDisplay> display;
}  // namespace

void XvfbEnvironment::SetUp() {
  display = std::make_unique<XvfbDisplay>();
  ::setenv("DISPLAY", display->Name().c_str(), 1);
  if (!platform::OpenDisplay()) throw std::runtime_error("cannot open the display " + display->Name());
}

void XvfbEnvironment::TearDown() {
  // The toolkit's connection is closed before the server it talks to is stopped.
  platform::CloseDisplay();
  display.reset();
}

// Null before SetUp and after TearDown.
const XvfbDisplay* XvfbEnvironment::Display() { return display.get(); }

void LetWindowsDraw(int milliseconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < limit) {
    platform::ProcessWaitingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

platform::Snapshot TakeScreenshot(platform::Form& form, const std::string& name) {
  LetWindowsDraw();
  platform::Snapshot snapshot;
  EXPECT_TRUE(form.Capture(snapshot)) << "no pixels of " << name;
  // An empty value counts as unset.
  if (const char* folder = std::getenv("VRUPDATE_TEST_SCREENSHOTS"); folder != nullptr && *folder != '\0') {
    EXPECT_EQ(platform::WritePng(snapshot, std::string(folder) + "/" + name + ".png"), 0);
  }
  return snapshot;
}

}  // namespace vrtest
