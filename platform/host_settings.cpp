#include "platform/host_settings.h"

#include <cstdlib>

namespace platform {

std::string Setting(std::string_view name, std::string_view fallback) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr || *value == '\0') return std::string(fallback);
  return value;
}

}  // namespace platform
