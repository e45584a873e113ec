#pragma once
// Argument lists that either program passes on to the client application:
// the client must get each of them exactly, whichever program starts it.
#include <string>
#include <vector>

namespace vrtest {

inline const std::vector<std::vector<std::string>>& PassedOnArgumentLists() {
  static const std::vector<std::vector<std::string>> lists = {
      {"a\\", "b\"c", "d e"},                 // trailing backslash, quote inside, blank
      {"", "x", ""},                          // empty arguments keep their places
      {"C:\\zeb dir\\", "\\\\server\\share"},  // folders as users type them
      {"say \"hi\"\\", "\\\"", "a\\\\b"},      // backslashes before and away from quotes
      {"tab\there", "-v", "/check"},          // passed on as any other argument
  };
  return lists;
}

}  // namespace vrtest
