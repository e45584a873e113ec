#pragma once
// Settings of the host layer: environment variables prefixed VRUPDATE_.
// Every setting read here is listed in the README with its default.
#include <string>
#include <string_view>

namespace platform {

// The value of the environment variable `name` (which must start with
// "VRUPDATE_"), or `fallback` when it is unset or empty.
std::string Setting(std::string_view name, std::string_view fallback);
// Whether the setting `name` has a value of its own (set and not empty), so
// that Setting answers it rather than the fallback.
bool SettingGiven(std::string_view name);

// The value of the setting `name` (which must start with "VRUPDATE_") that
// the program that started this one handed to it alone: read once and
// removed from the environment, so that no program started from here
// inherits it. False (and `value` empty) when it was not given. To be called
// at the start of the program, before any other thread runs.
bool TakeSetting(std::string_view name, std::string& value);

// The value of the environment variable `name`, its name compared without
// regard to the case of ASCII letters when no variable has it exactly, as the
// system's texts name them ("%TEMP%", "%windir%"). False when there is none.
bool EnvironmentValue(std::string_view name, std::string& value);

}  // namespace platform
