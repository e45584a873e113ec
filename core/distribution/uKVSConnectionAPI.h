#pragma once
// Host records of the distribution-service client and its refusal of hosts
// that were not registered.
#include <cstdint>
#include <string>
#include <vector>

#include "core/text/PeerText.h"
#include "core/system/Exception.h"

namespace vr {

// One registered host of the distribution service.
class TKVSConnectionParams {
 public:
  std::string ClientIdField;   // "client_id=" + client id
  std::string UserNameField;   // "username=" + user name
  std::string PasswordField;   // "password=" + password
  std::string GrantTypeField;  // "grant_type=" + grant type
  // Scheme, "://", host and optional ":port", without a trailing slash.
  std::string Url;
  // From the host's parameters, in seconds; 0 until read.
  std::uint16_t Timeout = 0;
  std::uint16_t PollingTime = 0;

  // Clears List and adds the four form fields: client id, user name,
  // password, grant type.
  void GetFormFields(std::vector<std::string>& List) const;
};

// The service pointed to a host, or a download to a URL, that is not one of
// the registered hosts.
class EKVSUnregisteredHost : public Exception {
 public:
  // BaseUrl: scheme, "://", host and port of the refused host, as the
  // service named it: shown by PeerText.
  explicit EKVSUnregisteredHost(const std::string& BaseUrl) : Exception("Host não registrado: " + PeerText(BaseUrl)) {}
};

}  // namespace vr
