#pragma once
// Who and where the workstation is: host name, its address and full name, and
// the user the program runs for.
#include <string>

namespace platform {

// The host name (gethostname); the empty text when it cannot be obtained.
std::string HostName();

// Looks `name` up for IPv4: the official (canonical) name of the answer and
// its first address in dotted decimal form. False, with both texts empty,
// when the name does not resolve.
[[nodiscard]] bool LookupHostIPv4(const std::string& name, std::string& officialName, std::string& firstAddress);

// The name of the user the program runs as (the password database entry of
// the real user id); the empty text when there is none.
std::string UserName();

}  // namespace platform
