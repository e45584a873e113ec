/*
 * Reads settings and other variables from the process environment. Setting and SettingGiven treat
 * an empty value as unset, TakeSetting reads a variable and then removes it, and EnvironmentValue
 * falls back to a scan of environ that ignores ASCII case.
 */
#include "platform/host_settings.h"

#include <cstdlib>

extern char** environ;

namespace platform {

bool EnvironmentValue(std::string_view name, std::string& value) {
  if (name.empty() || name.find('=') != std::string_view::npos) return false;
  const std::string key(name);
  if (const char* exact = std::getenv(key.c_str()); exact != nullptr) {
    value = exact;
    return true;
  }
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    // An entry counts only when its '=' falls exactly at name.size(). For name "temp", the entry
    // "TEMP=/x" gives "/x", while "TEMPDIR=/y" is skipped. The first match in environ order wins.
    if (equals != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < equals && same; ++i) same = lower(text[i]) == lower(name[i]);
    if (same) {
      value = std::string(text.substr(equals + 1));
      return true;
    }
  }
  return false;
}

bool TakeSetting(std::string_view name, std::string& value) {
  value.clear();
  const std::string key(name);
  const char* given = std::getenv(key.c_str());
  if (given == nullptr) return false;
  value = given;
  ::unsetenv(key.c_str());
  return true;
}

std::string Setting(std::string_view name, std::string_view fallback) {
  // Settings are read on every path mapped: a short name is made a C text on
  // the stack.
  char shortKey[64];
  std::string longKey;
  const char* key = shortKey;
  // A name of up to 63 characters fits with its terminator in the 64-byte buffer; a longer name
  // takes a heap copy.
  if (name.size() < sizeof shortKey) {
    name.copy(shortKey, name.size());
    shortKey[name.size()] = '\0';
  } else {
    longKey = name;
    key = longKey.c_str();
  }
  const char* value = std::getenv(key);
  if (value == nullptr || *value == '\0') return std::string(fallback);
  return value;
}

bool SettingGiven(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value != nullptr && *value != '\0';
}

}  // namespace platform
