/*
 * Starts helper programs for the tests with posix_spawn and stops them. A peer's port is learned
 * in one of two ways: read from the peer's standard output, or found by polling a known port until
 * it accepts connections. Stop sends a signal, waits out a grace period and kills whatever is
 * left; the destructor calls it too. pid_ and output_ at -1 mean there is nothing to stop. Free
 * helpers find a free loopback port, run a program to its end, make test certificates and run
 * tinyproxy as a proxy peer.
 */
#include "peers/PeerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vrtest {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers point into argv and stay valid only while argv lives unchanged; the const_cast fits
// the char* array that posix_spawn takes and does not write.
std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

bool Accepts(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(s);
  return ok;
}

}  // namespace

std::string PeerScript(const std::string& name) { return std::string(VRUPDATE_TEST_SOURCE_DIR) + "/peers/" + name; }

// Standard output goes to a pipe when the port is read from it and to /dev/null otherwise.
// Standard error is appended to errorLog, or goes to /dev/null when errorLog is empty, and input
// reads /dev/null.
void PeerProcess::Start(const std::vector<std::string>& argv, const std::string& errorLog, bool pipeOutput) {
  int pipeEnds[2] = {-1, -1};
  if (pipeOutput && ::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipeOutput) {
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, errorLog.empty() ? "/dev/null" : errorLog.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> pointers = ArgvPointers(argv);
  pid_t pid = -1;
  // The child gets the test program's environment as it stands at this moment.
  const int error = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end at once, so the read end sees end of file when the child closes
  // its output.
  if (pipeOutput) ::close(pipeEnds[1]);
  if (error != 0) {
    if (pipeOutput) ::close(pipeEnds[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  }
  pid_ = pid;
  output_ = pipeOutput ? pipeEnds[0] : -1;
}

// Reads the output one byte at a time until a line gives the port, so nothing after that line is
// consumed; all lines share one deadline.
PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::string& errorLog,
                         std::chrono::milliseconds wait) {
  Start(argv, errorLog, true);
  const auto deadline = Clock::now() + wait;
  std::string line;
  while (port_ == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{output_, POLLIN, 0};
    // poll gets only the time that is left, so the deadline holds across lines; running out of
    // time or a poll failure stops the peer and throws.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      Stop();
      throw std::runtime_error(argv[0] + " did not tell its port");
    }
    char c;
    const ssize_t n = ::read(output_, &c, 1);
    // A result of zero or less means the pipe closed or failed before any port line came.
    if (n <= 0) {
      Stop();
      throw std::runtime_error(argv.back() + " ended before telling its port");
    }
    // A line "PORT 8080" or a bare "8080" sets the port, and any other line is dropped before
    // reading goes on; a last line without a newline is never checked.
    if (c != '\n') {
      line += c;
    } else if (line.rfind("PORT ", 0) == 0) {
      port_ = std::stoi(line.substr(5));
    } else if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
      port_ = std::stoi(line);
    } else {
      line.clear();
    }
  }
}

PeerProcess::PeerProcess(const std::vector<std::string>& argv, int port, const std::string& errorLog,
                         std::chrono::milliseconds wait) {
  Start(argv, errorLog, false);
  const auto deadline = Clock::now() + wait;
  // Checks every 20 ms; the exit check comes first to tell a peer that ended from one that is
  // still starting.
  while (!Accepts(port)) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has already reaped the child, so there is nothing left to stop.
      pid_ = -1;
      throw std::runtime_error(argv[0] + " ended before it listened");
    }
    if (Clock::now() > deadline) {
      Stop();
      throw std::runtime_error(argv[0] + " does not listen on its port");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  port_ = port;
}

PeerProcess::~PeerProcess() { Stop(); }

void PeerProcess::Stop() { Stop(SIGTERM, std::chrono::seconds(2)); }

// Waits for the exit in 10 ms steps. Past the grace period, SIGKILL and a blocking waitpid make
// sure the child is reaped. A second call does nothing, since pid_ and output_ are then -1.
void PeerProcess::Stop(int signal, std::chrono::milliseconds grace) {
  if (pid_ > 0) {
    ::kill(pid_, signal);
    const auto deadline = Clock::now() + grace;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
  }
  if (output_ >= 0) {
    ::close(output_);
    output_ = -1;
  }
}

// Binds port 0 on loopback so the system picks a free port, reads it back with getsockname and
// closes the socket; another process can take that port before it is used.
int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(s);
    throw std::runtime_error("cannot find a free port");
  }
  ::close(s);
  return ntohs(address.sin_port);
}

int RunToEnd(const std::vector<std::string>& argv) {
  std::vector<char*> pointers = ArgvPointers(argv);
  pid_t pid = -1;
  // No file actions are given, so the child shares the test's standard input, output and error.
  if (::posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, pointers.data(), environ) != 0) return -1;
  int status = 0;
  // waitpid is retried when a signal interrupts it; any other failure, a failed spawn or an end by
  // signal gives -1.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void MakeTestCertificates(const std::string& folder) {
  if (RunToEnd({"/bin/sh", PeerScript("make-test-certs.sh"), folder}) != 0) {
    throw std::runtime_error("cannot make the test certificates");
  }
}

ProxyPeer::ProxyPeer(const std::string& folder) : log_(folder + "/tinyproxy.log") {
  // tinyproxy cannot bind port 0 and tell it: it gets a port that was free
  // a moment ago.
  const int port = FreePort();
  const std::string config = folder + "/tinyproxy.conf";
  std::ofstream(config) << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nLogFile \"" << log_
                        << "\"\nLogLevel Connect\nMaxClients 20\nAllow 127.0.0.1\n";
  // -d keeps tinyproxy in the foreground, so the spawned pid is the proxy that Stop ends.
  process_ = std::make_unique<PeerProcess>(
      std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", config}, port, folder + "/tinyproxy.err");
}

// Reads the whole log at the time of the call; a missing file gives an empty string.
std::string ProxyPeer::Log() const {
  std::ifstream in(log_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace vrtest
