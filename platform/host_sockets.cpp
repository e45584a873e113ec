/*
 * Carries IPv4 TCP over POSIX sockets. A client connects with TcpSocket::Connect or only probes
 * with TryConnect. A TcpListener binds a loopback port chosen by the system and hands out accepted
 * connections as TcpSocket objects. Calls interrupted by a signal are retried on EINTR, and
 * failures return errno values. Dotted-decimal text is read by one strict rule, which is applied
 * before any resolver lookup.
 */
#include "platform/host_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/host_system.h"

namespace platform {

namespace {

// Gives the empty text for a null address or any family other than IPv4, so an interface without a
// netmask or broadcast address yields "".
std::string Dotted(const sockaddr* address) {
  if (address == nullptr || address->sa_family != AF_INET) return {};
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  return text;
}

bool DottedDecimal(const std::string& host, in_addr& out) {
  std::uint32_t address = 0;
  if (!ReadDottedIPv4(host, address)) return false;
  out.s_addr = htonl(address);
  return true;
}

// The first IPv4 address of host (numeric or looked up); false when none.
bool Address(const std::string& host, int port, bool numeric, sockaddr_in& out) {
  out = {};
  out.sin_family = AF_INET;
  out.sin_port = htons(static_cast<std::uint16_t>(port));
  if (DottedDecimal(host, out.sin_addr)) return true;
  // A numeric-only request never reaches the resolver, so a host name fails here instead of being
  // looked up.
  if (numeric) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return false;
  out.sin_addr = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
  ::freeaddrinfo(list);
  return true;
}

}  // namespace

bool ReadDottedIPv4(std::string_view host, std::uint32_t& address) {
  std::uint32_t result = 0;
  int groups = 0;
  std::size_t at = 0;
  while (groups < 4) {
    std::size_t end = at;
    unsigned value = 0;
    while (end < host.size() && host[end] >= '0' && host[end] <= '9') {
      // Clamping at 256 keeps a long run of digits from overflowing while still marking it as too
      // large: "0000300" climbs 0, 3, 30, 256 and is refused below.
      value = std::min(value * 10 + static_cast<unsigned>(host[end] - '0'), 256u);
      ++end;
    }
    if (end == at || value > 255) return false;
    result = (result << 8) | value;
    ++groups;
    if (groups < 4) {
      if (end >= host.size() || host[end] != '.') return false;
      ++end;
    } else if (end != host.size()) {
      return false;
    }
    at = end;
  }
  address = result;
  return true;
}

std::string DottedIPv4(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// On any failure `socket` stays closed and `failedCall` names the step that failed. The new socket
// replaces `socket` only once connected.
int TcpSocket::Connect(const std::string& host, int port, bool numeric, TcpSocket& socket, std::string& failedCall) {
  socket.Close();
  failedCall.clear();
  sockaddr_in address;
  if (!Address(host, port, numeric, address)) {
    // Any failure to get an address, whether numeric or looked up, is reported under this name
    // with EHOSTUNREACH.
    failedCall = "gethostbyname";
    return EHOSTUNREACH;
  }
  TcpSocket connecting(UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
  if (!connecting.IsOpen()) {
    failedCall = "socket";
    return errno;
  }
  const int fd = connecting.fd_.Get();
  int r;
  do {
    r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    failedCall = "connect";
    return errno;
  }
  const int one = 1;
  // Without it small blocks wait for their acknowledgement: slower, still right.
  static_cast<void>(::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one));
  socket = std::move(connecting);
  return 0;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL makes writing to a closed peer
// return EPIPE instead of raising SIGPIPE.
int TcpSocket::SendAll(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd_.Get(), bytes, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// A single recv call: a result of 0 with received == 0 means the peer closed the connection (or
// size was 0), and fewer bytes than `size` is normal.
int TcpSocket::Receive(void* data, std::size_t size, std::size_t& received) {
  received = 0;
  for (;;) {
    const ssize_t n = ::recv(fd_.Get(), data, size, 0);
    if (n >= 0) {
      received = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

// A negative timeout waits without limit, and 0 only checks. Any reported event counts as
// readable, including hangup or error. A retry after a signal starts the full timeout again.
int TcpSocket::WaitReadable(int timeoutMs, bool& readable) {
  readable = false;
  pollfd p{fd_.Get(), POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeoutMs);
    if (r >= 0) {
      readable = r > 0;
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

void TcpSocket::Close() { fd_.Reset(); }

int TcpListener::Listen() {
  if (fd_.Valid()) return 0;
  UniqueFd held(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!held.Valid()) return errno;
  const int fd = held.Get();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return errno;  // the socket closes with `held`
  }
  fd_ = std::move(held);
  port_ = ntohs(address.sin_port);
  return 0;
}

int TcpListener::Accept(TcpSocket& socket) {
  socket.Close();
  for (;;) {
    const int fd = ::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      const int one = 1;
      // Without it small blocks wait for their acknowledgement: slower, still right.
      static_cast<void>(::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one));
      socket = TcpSocket(UniqueFd(fd));
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

// Only probes reachability: the socket closes with `owner` whatever the outcome.
ConnectOutcome TryConnect(const std::string& host, int port, int timeoutMs) {
  sockaddr_in address;
  if (!Address(host, port, false, address)) return ConnectOutcome::Failed;
  const UniqueFd owner(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!owner.Valid()) return ConnectOutcome::Failed;
  const int fd = owner.Get();
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return ConnectOutcome::Connected;
  }
  if (errno != EINPROGRESS) return ConnectOutcome::Failed;
  // The deadline is fixed once, so polls after EINTR use only the time left. A negative timeout
  // counts as 0 and gives TimedOut at once, unless connect already succeeded.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  pollfd p{fd, POLLOUT, 0};
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return ConnectOutcome::TimedOut;
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r == 0) return ConnectOutcome::TimedOut;
    if (r < 0) {
      if (errno == EINTR) continue;
      return ConnectOutcome::Failed;
    }
    // Becoming writable after a non-blocking connect means the attempt ended; SO_ERROR tells
    // whether it succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    return error == 0 ? ConnectOutcome::Connected : ConnectOutcome::Failed;
  }
}

std::vector<std::string> ResolveIPv4(const std::string& name) {
  std::vector<std::string> result;
  // A dotted address is read by the one rule (groups in decimal), never by
  // the resolver's, which reads a group with a leading zero as octal.
  std::uint32_t address = 0;
  if (ReadDottedIPv4(name, address)) return {DottedIPv4(address)};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (name.empty() || ::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return result;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) result.push_back(Dotted(a->ai_addr));
  ::freeaddrinfo(list);
  return result;
}

std::vector<NetworkInterface> IPv4Interfaces() {
  std::vector<NetworkInterface> result;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return result;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    NetworkInterface n;
    n.address = Dotted(i->ifa_addr);
    n.mask = Dotted(i->ifa_netmask);
    n.up = (i->ifa_flags & IFF_UP) != 0;
    n.broadcasts = (i->ifa_flags & IFF_BROADCAST) != 0;
    n.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    n.broadcast = n.broadcasts ? Dotted(i->ifa_broadaddr) : std::string();
    if (n.broadcast.empty()) n.broadcast = "0.0.0.0";
    result.push_back(std::move(n));
  }
  ::freeifaddrs(list);
  return result;
}

}  // namespace platform
