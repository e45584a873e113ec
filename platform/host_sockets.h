#pragma once
// TCP connections of the host: connect (with or without a limit), send,
// receive, wait for data; host-name lookup and the IPv4 interface list.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The one reading of a host that a user writes: four dotted groups of
// decimal digits, each at most 255 (leading zeros allowed and read as
// decimal: 127.000.000.001 is 127.0.0.1, 010.0.0.1 is 10.0.0.1), is the
// IPv4 address they name, `address` in host order; anything else (an empty
// group, a fifth group, a letter, a number past 255) is no address but a
// name to look up: false. Every connection of the programs reads a host so,
// whatever opens it.
[[nodiscard]] bool ReadDottedIPv4(std::string_view host, std::uint32_t& address);
// The address in its plain dotted form ("10.0.0.1").
std::string DottedIPv4(std::uint32_t address);

// A failed socket call: the system's error number and the name of the call.
class SocketError : public std::runtime_error {
 public:
  SocketError(int code, std::string api);
  int Code() const { return code_; }
  const std::string& Api() const { return api_; }

 private:
  int code_;
  std::string api_;
};

// One connected TCP socket, closed with its owner.
class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Connects to host:port, waiting as long as the system lets a connect
  // wait. `numeric`: the host is a dotted address, not looked up. Throws
  // SocketError ("gethostbyname" for a name that does not resolve,
  // "connect" otherwise).
  static TcpSocket Connect(const std::string& host, int port, bool numeric);

  bool IsOpen() const { return fd_ >= 0; }
  // Sends every byte (SocketError "send").
  void SendAll(const void* data, std::size_t size);
  // Receives up to `size` bytes; 0 when the peer closed in order
  // (SocketError "recv").
  std::size_t Receive(void* data, std::size_t size);
  // Waits until data (or the peer's close) can be read: -1 without limit.
  // SocketError "select" when the wait fails.
  [[nodiscard]] bool WaitReadable(int timeoutMs);
  void Close();

 private:
  friend class TcpListener;
  explicit TcpSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A listening TCP socket on 127.0.0.1 and a port of the system's choice.
class TcpListener {
 public:
  TcpListener();  // SocketError when it cannot listen
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  int Port() const { return port_; }
  // Waits for the next connection.
  TcpSocket Accept();

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A connect with a limit, for reachability tests: Connected, TimedOut (no
// answer within the limit) or Failed (refused, unreachable, unknown name).
enum class ConnectOutcome { Connected, TimedOut, Failed };
[[nodiscard]] ConnectOutcome TryConnect(const std::string& host, int port, int timeoutMs);

// The IPv4 addresses of a host name, in the resolver's order, as dotted
// texts; empty when the name does not resolve. A dotted address
// (ReadDottedIPv4) is its own one address.
std::vector<std::string> ResolveIPv4(const std::string& name);

// An IPv4 interface of this host.
struct NetworkInterface {
  std::string address, mask, broadcast;
  bool up = false, broadcasts = false, loopback = false;
};
// The IPv4 interfaces in the system's order; empty when they cannot be read.
std::vector<NetworkInterface> IPv4Interfaces();

}  // namespace platform
