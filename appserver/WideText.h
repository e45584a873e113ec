#pragma once
// Texts on the wire are UTF-16LE; inside they are UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

namespace vr {

// UTF-16 code units of a UTF-8 text. A byte that does not start valid UTF-8
// stands for the character of the same code (as an 8-bit text would).
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-8 of UTF-16 code units; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// The same from little-endian bytes (2 per unit).
std::string Utf16LEBytesToUtf8(const std::uint8_t* bytes, std::size_t units);

}  // namespace vr
