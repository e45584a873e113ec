#pragma once
// TCP connections of the host: connect (with or without a limit), send,
// receive, wait for data; host-name lookup and the IPv4 interface list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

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

// The calls below answer 0 or the system's error number of the socket call
// that failed; each names that call, for the messages that tell it.

// One connected TCP socket, closed with its owner.
class TcpSocket {
 public:
  TcpSocket() = default;

  // Connects `socket` to host:port, waiting as long as the system lets a
  // connect wait. `numeric`: the host is a dotted address, not looked up.
  // `failedCall` names the call that failed: "gethostbyname" for a name that
  // does not resolve (EHOSTUNREACH), "socket" or "connect".
  [[nodiscard]] static int Connect(const std::string& host, int port, bool numeric, TcpSocket& socket,
                                   std::string& failedCall);

  bool IsOpen() const { return fd_.Valid(); }
  // Sends every byte (the call "send").
  [[nodiscard]] int SendAll(const void* data, std::size_t size);
  // Receives up to `size` bytes into `received`; 0 of them when the peer
  // closed in order (the call "recv").
  [[nodiscard]] int Receive(void* data, std::size_t size, std::size_t& received);
  // Waits until data (or the peer's close) can be read: -1 without limit;
  // `readable` false when the time ran out (the call "select").
  [[nodiscard]] int WaitReadable(int timeoutMs, bool& readable);
  void Close();

 private:
  friend class TcpListener;
  explicit TcpSocket(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// A listening TCP socket on 127.0.0.1 and a port of the system's choice.
class TcpListener {
 public:
  TcpListener() = default;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  // Starts listening; Port() is known from then on.
  [[nodiscard]] int Listen();
  int Port() const { return port_; }
  // Waits for the next connection.
  [[nodiscard]] int Accept(TcpSocket& socket);

 private:
  UniqueFd fd_;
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
