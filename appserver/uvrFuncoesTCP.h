#pragma once
// The station's network interfaces as texts, and the address of a name.
#include <string>
#include <vector>

#include "platform/host_sockets.h"

namespace vr {

// One line per IPv4 interface: " IP=a, Mask=m, Broadcast=b, Status=UP,
// Broadcasts=YES, Interface=NETWORK" + CR LF; loopback lines only when
// IncluirLoopback. Every interface is listed, however many there are.
std::string ListarInterfacesRede(bool IncluirLoopback);
std::string ListarInterfacesRede(bool IncluirLoopback, const std::vector<platform::NetworkInterface>& Interfaces);

// "IP=%s|MASK=%s" + CR LF for each interface that is not a loopback.
std::string ListarIPsMascaras();
std::string ListarIPsMascaras(const std::vector<platform::NetworkInterface>& Interfaces);

// The dotted text of the last IPv4 address of a host name; empty when the
// name does not resolve.
std::string ObterIPPorNome(const std::string& Nome);

}  // namespace vr
