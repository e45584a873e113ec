#include "core/system/uvrFuncoesAPI.h"

#include "platform/host_identity.h"

namespace vr {

namespace {

// The host name as the address lookups take it (a buffer of 128 bytes).
std::string HostNameForLookup() { return platform::HostName().substr(0, 127); }

}  // namespace

std::string NomeComputador() { return platform::HostName().substr(0, 63); }

std::string IPLocal() {
  std::string nomeOficial;
  std::string endereco;
  // A name that does not resolve leaves the text empty: the answer then.
  (void)platform::LookupHostIPv4(HostNameForLookup(), nomeOficial, endereco);
  return endereco;
}

std::string NomeCompletoComputador() {
  std::string nomeOficial;
  std::string endereco;
  // A name that does not resolve leaves the text empty: the answer then.
  (void)platform::LookupHostIPv4(HostNameForLookup(), nomeOficial, endereco);
  return nomeOficial;
}

std::string UsuarioRede() { return platform::UserName().substr(0, 254); }

}  // namespace vr
