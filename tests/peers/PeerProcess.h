#pragma once
// Test peers: real servers started by a test on 127.0.0.1 and stopped by
// their process id when the test ends.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vrtest {

class PeerProcess {
 public:
  // Starts argv[0] (a full path) with the other items as its arguments, its
  // standard error going to `errorLog` (or nowhere when empty), and waits
  // until it writes its port on its standard output, as a line "PORT <n>" or
  // a line holding only the number. Throws std::runtime_error when it ends or
  // stays silent for `wait`.
  explicit PeerProcess(const std::vector<std::string>& argv, const std::string& errorLog = "",
                       std::chrono::milliseconds wait = std::chrono::seconds(60));
  // For peers that are told their port: starts them and waits until
  // 127.0.0.1:port accepts connections.
  PeerProcess(const std::vector<std::string>& argv, int port, const std::string& errorLog,
              std::chrono::milliseconds wait = std::chrono::seconds(60));
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  int Port() const { return port_; }
  int Pid() const { return pid_; }
  // "http://127.0.0.1:" + Port()
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Ends the peer (SIGTERM, SIGKILL after two seconds) and reaps it.
  void Stop();
  // The same with another signal and time to end before SIGKILL.
  void Stop(int signal, std::chrono::milliseconds grace);

 private:
  void Start(const std::vector<std::string>& argv, const std::string& errorLog, bool pipeOutput);
  int pid_ = -1;
  int port_ = 0;
  int output_ = -1;
};

// Full path of a script of tests/peers/.
std::string PeerScript(const std::string& name);
// The Python that has the Debian modules the peers use.
inline const char* const kPython = "/usr/bin/python3";

// A port that was free a moment ago (bound to 127.0.0.1:0 and released), for
// peers that cannot choose their own.
int FreePort();

// Runs argv to its end (no shell) and answers its exit code (-1 when it could
// not be started or did not end normally).
int RunToEnd(const std::vector<std::string>& argv);

// Certificates of the HTTPS tests, made in `folder` by make-test-certs.sh
// (ca.pem, server.pem/.key, other.pem/.key, rogue.pem/.key).
void MakeTestCertificates(const std::string& folder);

// tinyproxy on a free port of 127.0.0.1, configured in `folder`, logging its
// connections to folder + "/tinyproxy.log".
class ProxyPeer {
 public:
  explicit ProxyPeer(const std::string& folder);
  int Port() const { return process_->Port(); }
  // The log so far.
  std::string Log() const;

 private:
  std::string log_;
  std::unique_ptr<PeerProcess> process_;
};

}  // namespace vrtest
