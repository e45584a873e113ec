/*
 * Pulls the Exec line out of a desktop entry and turns it into arguments in three passes: the file
 * format's backslash escapes, then splitting on blanks with double-quoted parts, then folding each
 * "%%" into "%".
 */
#include "support/DesktopEntry.h"

#include <gtest/gtest.h>

namespace vrtest {

std::vector<std::string> DesktopEntryExecArguments(const std::string& entry) {
  const auto at = entry.find("\nExec=");
  EXPECT_NE(at, std::string::npos);
  const auto end = entry.find('\n', at + 1);
  // Skips the six characters of "\nExec=" and stops before the line's end.
  const std::string raw = entry.substr(at + 6, end - at - 6);
  std::string line;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      const char n = raw[++i];
      line += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else {
      line += raw[i];
    }
  }
  std::vector<std::string> arguments;
  std::string current;
  // `any` marks an argument as started, so a quoted empty text still counts: a "" b gives "a", "",
  // "b", while a run of blanks gives nothing.
  bool quoted = false;
  bool any = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '\\' && i + 1 < line.size()) {
        current += line[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ' ') {
      if (any) arguments.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) arguments.push_back(current);
  for (auto& argument : arguments) {
    std::string unpercent;
    for (size_t i = 0; i < argument.size(); ++i) {
      if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%') ++i;
      unpercent += argument[i];
    }
    argument = unpercent;
  }
  return arguments;
}

}  // namespace vrtest
