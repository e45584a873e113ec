#pragma once
// Text services of the host: upper-casing by the locale's rules.
#include <string>
#include <string_view>

namespace platform {

// UTF-8 text in upper case by the Unicode rules of the C.UTF-8 locale
// (accented letters included: "ação" gives "AÇÃO"). Bytes that are not valid
// UTF-8 pass through unchanged.
std::string UpperCase(std::string_view text);

}  // namespace platform
