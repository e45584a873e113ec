#include "appserver/WideText.h"

#include <cstring>

#include "platform/host_text.h"

namespace vr {

namespace {

template <typename Unit>
std::string Decode(std::size_t count, Unit unit) {
  // At most 3 bytes of UTF-8 per unit (a pair of units gives 4 for 2).
  std::string out(count * 3, '\0');
  char* p = out.data();
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t u = unit(i);
    if (u < 0x80) {
      *p++ = static_cast<char>(u);
      continue;
    }
    char32_t c = u;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (c >> 18));
      *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t length = platform::DecodeUtf8(text, i, c);
    if (length == 0) {
      out += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += length;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  return Decode(text.size(), [&](std::size_t i) { return text[i]; });
}

std::string Utf16LEBytesToUtf8(const std::uint8_t* bytes, std::size_t units) {
  // Requirement texts are mostly ASCII: runs of four ASCII units are copied
  // by a word test before the general decoding takes over.
  std::string ascii;
  ascii.resize(units);
  std::size_t i = 0;
  for (; i + 4 <= units; i += 4) {
    std::uint64_t word;
    std::memcpy(&word, bytes + 2 * i, 8);
    if ((word & 0xFF80FF80FF80FF80ull) != 0) break;
    ascii[i] = static_cast<char>(bytes[2 * i]);
    ascii[i + 1] = static_cast<char>(bytes[2 * i + 2]);
    ascii[i + 2] = static_cast<char>(bytes[2 * i + 4]);
    ascii[i + 3] = static_cast<char>(bytes[2 * i + 6]);
  }
  if (i == units) return ascii;
  ascii.resize(i);
  const std::uint8_t* rest = bytes + 2 * i;
  return ascii + Decode(units - i, [&](std::size_t k) {
           return static_cast<char16_t>(rest[2 * k] | (rest[2 * k + 1] << 8));
         });
}

}  // namespace vr
