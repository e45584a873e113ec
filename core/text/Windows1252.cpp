/*
 * Converts between Windows-1252 bytes and UTF-8. Only codes 128 to 159 differ from their Unicode
 * numbers, so one 32-entry table serves both directions: by index to decode, by linear search to
 * encode. The UTF-8 encoding and decoding come from platform::EncodeUtf8 and DecodeUtf8.
 */
#include "core/text/Windows1252.h"

#include <array>
#include <utility>

#include "platform/host_text.h"

namespace vr {

namespace {

// The characters at codes 128 to 159; the five codes the code page leaves
// free stand for the control characters U+0081, U+008D, U+008F, U+0090 and
// U+009D.
constexpr std::array<char32_t, 32> kCharacters128To159 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string Utf8FromWindows1252(std::string_view Bytes) {
  std::string text;
  // The reserve is only a hint: a byte from 0xA0 up becomes 2 bytes, and 0x80 becomes U+20AC,
  // which takes 3.
  text.reserve(Bytes.size() * 2);
  for (const char byte : Bytes) {
    const auto code = static_cast<unsigned char>(byte);
    platform::EncodeUtf8(text, code >= 0x80 && code < 0xA0 ? kCharacters128To159[code - 0x80] : code);
  }
  return text;
}

bool IsValidUtf8(std::string_view Texto) {
  for (std::size_t i = 0; i < Texto.size();) {
    char32_t c = 0;
    const std::size_t length = platform::DecodeUtf8(Texto, i, c);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string Utf8FromUtf8OrWindows1252(std::string_view Texto) {
  // The whole text goes one way: a mostly UTF-8 text with one stray byte such as 0xE9 is read
  // entirely as Windows-1252.
  return IsValidUtf8(Texto) ? std::string(Texto) : Utf8FromWindows1252(Texto);
}

int Windows1252Code(char32_t Character) {
  // Below 0x80 and from 0xA0 to 0xFF the code is the character's own number. U+0080 is not in the
  // table, whose slot 0 holds U+20AC, so it gets -1, as does U+0100.
  if (Character < 0x80 || (Character >= 0xA0 && Character <= 0xFF)) return static_cast<int>(Character);
  for (std::size_t code = 0; code < kCharacters128To159.size(); ++code) {
    if (kCharacters128To159[code] == Character) return static_cast<int>(0x80 + code);
  }
  return -1;
}

bool Windows1252FromUtf8(std::string_view Texto, std::string& Bytes) {
  // The result is built apart so that Bytes stays untouched on failure. Each character takes at
  // least one UTF-8 byte and yields one byte, so the input size bounds the output.
  std::string result;
  result.reserve(Texto.size());
  for (std::size_t i = 0; i < Texto.size();) {
    char32_t c = 0;
    const std::size_t length = platform::DecodeUtf8(Texto, i, c);
    if (length == 0) return false;
    const int code = Windows1252Code(c);
    if (code < 0) return false;
    result += static_cast<char>(static_cast<unsigned char>(code));
    i += length;
  }
  Bytes = std::move(result);
  return true;
}

}  // namespace vr
