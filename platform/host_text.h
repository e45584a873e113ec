#pragma once
// Text services of the host: upper-casing by the locale's rules, and the
// plain ASCII case of names, codes and keys.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 text in upper case by the Unicode rules of the C.UTF-8 locale
// (accented letters included: "ação" gives "AÇÃO"). Bytes that are not valid
// UTF-8 pass through unchanged.
std::string UpperCase(std::string_view text);

// The letters a to z as A to Z; every other byte as it is. The one ASCII
// upper case: codes, keys and names that are compared without regard to the
// case of plain letters only.
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }
// Every byte of `text` through AsciiUpper.
std::string AsciiUpperCase(std::string_view text);
// `a` and `b` equal with the letters a to z counted as A to Z.
bool SameAsciiIgnoringCase(std::string_view a, std::string_view b);

// Appends the UTF-8 form of the character `c` (up to U+10FFFF) to `out`.
void EncodeUtf8(std::string& out, char32_t c);

// The character of the valid UTF-8 sequence at text[i] in `c`; returns the
// sequence's length, 0 when none starts there (a stray or missing
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF).
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& c);

}  // namespace platform
