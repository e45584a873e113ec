/*
 * Looks up and edits the lines of a NameValueList by a linear scan. Both methods match a line on
 * the text before its first "=", so only the first matching line is ever read, changed or removed.
 */
#include "loader/database/NameValueList.h"

#include <algorithm>

#include "platform/host_text.h"

namespace vr {

namespace {

// True when `line` is "name=..." for `name` in any letter case.
bool HasName(std::string_view line, std::string_view name) {
  // Only the first "=" splits the line, so a value may itself hold "=".
  const std::size_t equals = line.find('=');
  return equals != std::string_view::npos && platform::SameAsciiIgnoringCase(line.substr(0, equals), name);
}

}  // namespace

std::string NameValueList::Value(std::string_view name) const {
  for (const std::string& line : Lines) {
    // The value starts just past the name and its "=": for "Port=5432" and the name "port",
    // substr(5) gives "5432".
    if (HasName(line, name)) return line.substr(name.size() + 1);
  }
  return {};
}

void NameValueList::SetValue(std::string_view name, std::string_view value) {
  const auto line =
      std::find_if(Lines.begin(), Lines.end(), [&](const std::string& l) { return HasName(l, name); });
  if (value.empty()) {
    if (line != Lines.end()) Lines.erase(line);
    return;
  }
  std::string text = std::string(name) + "=" + std::string(value);
  if (line != Lines.end()) {
    *line = std::move(text);
  } else {
    Lines.push_back(std::move(text));
  }
}

}  // namespace vr
