/*
 * Asks the C library who and where the workstation is: the host name, an IPv4 lookup of a name,
 * and the running user's name. The functions share no state and report failure as empty text or
 * false.
 */
#include "platform/host_identity.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace platform {

std::string HostName() {
  char buffer[256] = {};
  // One byte is held back from the call, so a name that fills the rest still ends on the zeroed
  // last byte.
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return std::string();
  return buffer;
}

bool LookupHostIPv4(const std::string& name, std::string& officialName, std::string& firstAddress) {
  officialName.clear();
  firstAddress.clear();
  if (name.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address
  hints.ai_flags = AI_CANONNAME;
  addrinfo* answer = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &answer) != 0 || answer == nullptr) return false;
  // Every entry is walked for the first canonical name and the first IPv4 address, which may come
  // from different entries.
  for (const addrinfo* entry = answer; entry != nullptr; entry = entry->ai_next) {
    if (officialName.empty() && entry->ai_canonname != nullptr) officialName = entry->ai_canonname;
    if (firstAddress.empty() && entry->ai_family == AF_INET && entry->ai_addr != nullptr &&
        entry->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in address{};
      std::memcpy(&address, entry->ai_addr, sizeof address);
      char text[INET_ADDRSTRLEN] = {};
      if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) != nullptr) firstAddress = text;
    }
  }
  ::freeaddrinfo(answer);
  // A canonical name without any address counts as a failed lookup, leaving both texts empty.
  if (firstAddress.empty()) {
    officialName.clear();
    return false;
  }
  if (officialName.empty()) officialName = name;
  return true;
}

std::string UserName() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_name == nullptr) {
    return std::string();
  }
  return found->pw_name;
}

}  // namespace platform
