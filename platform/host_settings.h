#pragma once
// Settings of the host layer: environment variables prefixed VRUPDATE_.
// Every setting read here is listed in the README with its default.
#include <string>
#include <string_view>

namespace platform {

// The value of the environment variable `name` (which must start with
// "VRUPDATE_"), or `fallback` when it is unset or empty.
std::string Setting(std::string_view name, std::string_view fallback);

}  // namespace platform
