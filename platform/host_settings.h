#pragma once
// Settings of the host layer: environment variables prefixed VRUPDATE_.
// Every setting read here is listed in the README with its default.
#include <string>
#include <string_view>

namespace platform {

// The value of the environment variable `name` (which must start with
// "VRUPDATE_"), or `fallback` when it is unset or empty.
std::string Setting(std::string_view name, std::string_view fallback);

// The value of the environment variable `name`, its name compared without
// regard to the case of ASCII letters when no variable has it exactly, as the
// system's texts name them ("%TEMP%", "%windir%"). False when there is none.
bool EnvironmentValue(std::string_view name, std::string& value);

}  // namespace platform
