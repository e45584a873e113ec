#pragma once
// A peer program of the tests (a server on 127.0.0.1): started with an
// argument vector, it prints the port it listens on as its first output line;
// it is stopped by its process id when the object goes.
#include <string>
#include <vector>

namespace vrtest {

class PeerProcess {
 public:
  // Starts argv[0] (a full path) and waits up to 15 s for the port line;
  // throws std::runtime_error when the peer does not come up.
  explicit PeerProcess(const std::vector<std::string>& argv);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  int Port() const { return port_; }
  int Pid() const { return pid_; }
  // "http://127.0.0.1:" + Port()
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void Stop();
  int pid_ = -1;
  int output_ = -1;
  int port_ = 0;
};

// The path of a peer script kept in tests/peers/.
std::string PeerScript(const std::string& name);
// Debian's own Python, which has the modules the peers use.
inline const char* const kPython = "/usr/bin/python3";

}  // namespace vrtest
