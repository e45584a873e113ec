/*
 * Converts between Windows-1252 bytes and UTF-8. Codes below 128 and from 160 up map to the same
 * code point, and codes 128 to 159 go through the table. DecodeUtf8At is the one strict decoder
 * that both validation and the reverse conversion use, so a text converts whole or not at all.
 */
#include "core/Windows1252.h"

#include <array>
#include <utility>

namespace vr {

namespace {

// The characters at codes 128 to 159; the five codes the code page leaves
// free stand for the control characters U+0081, U+008D, U+008F, U+0090 and
// U+009D.
constexpr std::array<char32_t, 32> kCharacters128To159 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // For example, code 0xE9 becomes 0xC3 0xA9, that is 0xC0 | 3 followed by 0x80 | 0x29.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Every character of the code page lies below U+10000.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string Utf8FromWindows1252(std::string_view Bytes) {
  std::string text;
  text.reserve(Bytes.size() * 2);
  for (const char byte : Bytes) {
    const auto code = static_cast<unsigned char>(byte);
    AppendUtf8(text, code >= 0x80 && code < 0xA0 ? kCharacters128To159[code - 0x80] : code);
  }
  return text;
}

// Requires i < Texto.size(). Failure is answered as 0 with Length 0, which tells it apart from a
// decoded NUL (Length 1).
char32_t DecodeUtf8At(std::string_view Texto, std::size_t i, std::size_t& Length) {
  Length = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(Texto[k]); };
  const unsigned char first = byte(i);
  if (first < 0x80) {
    Length = 1;
    return first;
  }
  std::size_t extra;
  char32_t value;
  char32_t minimum;
  if (first >= 0xC0 && first < 0xE0) {
    extra = 1, value = first & 0x1F, minimum = 0x80;
  } else if (first >= 0xE0 && first < 0xF0) {
    extra = 2, value = first & 0x0F, minimum = 0x800;
  } else if (first >= 0xF0 && first < 0xF5) {
    extra = 3, value = first & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text fails, because i + extra must still be an index into
  // it.
  if (i + extra >= Texto.size()) return 0;
  for (std::size_t k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF fail. C3 A9 gives (3 << 6) | 0x29 = 0xE9
  // and is accepted with Length 2; C0 80 gives 0, below its minimum 0x80, and is rejected.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  Length = extra + 1;
  return value;
}

bool IsValidUtf8(std::string_view Texto) {
  for (std::size_t i = 0; i < Texto.size();) {
    std::size_t length = 0;
    DecodeUtf8At(Texto, i, length);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string Utf8FromUtf8OrWindows1252(std::string_view Texto) {
  // A text of only ASCII bytes is valid UTF-8 and comes back unchanged, and so does the empty
  // text.
  return IsValidUtf8(Texto) ? std::string(Texto) : Utf8FromWindows1252(Texto);
}

int Windows1252Code(char32_t Character) {
  // Codes 128 to 159 hold only the table's characters. Any code point from 0x80 to 0x9F or past
  // 0xFF is searched for in the table and answers -1 when absent.
  if (Character < 0x80 || (Character >= 0xA0 && Character <= 0xFF)) return static_cast<int>(Character);
  for (std::size_t code = 0; code < kCharacters128To159.size(); ++code) {
    if (kCharacters128To159[code] == Character) return static_cast<int>(0x80 + code);
  }
  return -1;
}

bool Windows1252FromUtf8(std::string_view Texto, std::string& Bytes) {
  std::string result;
  result.reserve(Texto.size());
  for (std::size_t i = 0; i < Texto.size();) {
    std::size_t length = 0;
    const char32_t c = DecodeUtf8At(Texto, i, length);
    if (length == 0) return false;
    const int code = Windows1252Code(c);
    if (code < 0) return false;
    result += static_cast<char>(static_cast<unsigned char>(code));
    i += length;
  }
  // Bytes is assigned only on success; on failure it keeps what it held.
  Bytes = std::move(result);
  return true;
}

}  // namespace vr
