/*
 * Fills a list with a host's four form fields in a fixed order, replacing its earlier contents.
 */
#include "core/distribution/uKVSConnectionAPI.h"

namespace vr {

void TKVSConnectionParams::GetFormFields(std::vector<std::string>& List) const {
  List.clear();
  List.push_back(ClientIdField);
  List.push_back(UserNameField);
  List.push_back(PasswordField);
  List.push_back(GrantTypeField);
}

}  // namespace vr
