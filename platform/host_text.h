#pragma once
// Text services of the host: upper-casing by the locale's rules.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 text in upper case by the Unicode rules of the C.UTF-8 locale
// (accented letters included: "ação" gives "AÇÃO"). Bytes that are not valid
// UTF-8 pass through unchanged.
std::string UpperCase(std::string_view text);

// The code point of the UTF-8 sequence at text[at] in `c`, and the
// sequence's length; 0 when the bytes there are not valid UTF-8 (overlong
// forms and surrogates included).
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& c);
// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace platform
