#pragma once
// The identity of the workstation. None of these raises: a name that cannot
// be obtained is the empty text.
#include <string>

namespace vr {

// The host name, up to 63 characters.
std::string NomeComputador();
// The first IPv4 address the host name resolves to, in dotted form.
std::string IPLocal();
// The official name the host name resolves to (the full host name).
std::string NomeCompletoComputador();
// The name of the user the program runs for, up to 254 characters.
std::string UsuarioRede();

}  // namespace vr
