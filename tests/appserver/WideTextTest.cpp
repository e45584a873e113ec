// The conversions between the wire's UTF-16LE and the UTF-8 inside, checked
// against a plain one-unit-at-a-time conversion written here, over texts that
// put runs of ASCII of every length around other characters, pairs and
// unpaired surrogates, and pieces of the conversions' work boundaries.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "appserver/WideText.h"

namespace {

// UTF-8 of the units, one unit at a time; an unpaired surrogate gives U+FFFD.
std::string Reference(const std::u16string& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::vector<std::uint8_t> LittleEndian(const std::u16string& units) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t u : units) {
    bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return bytes;
}

void ExpectConverted(const std::u16string& units) {
  const std::string expected = Reference(units);
  const auto bytes = LittleEndian(units);
  EXPECT_EQ(vr::Utf16LEBytesToUtf8(bytes.data(), units.size()), expected);
  EXPECT_EQ(vr::Utf16ToUtf8(units), expected);
  // Back: only texts without unpaired surrogates come back unchanged.
  if (expected.find("\xEF\xBF\xBD") == std::string::npos) {
    EXPECT_EQ(vr::Utf8ToUtf16(expected), units);
  }
}

TEST(WideText, RunsOfAsciiAroundOtherCharacters) {
  const std::u16string others[] = {u"é", u"\u20AC", u"\U0001F600", u"\xD800", u"\xDC00", u"\x7F", u"\x80", u"\0"};
  for (const std::u16string& other : others) {
    for (size_t before = 0; before <= 17; ++before) {
      for (size_t after = 0; after <= 17; after += 3) {
        SCOPED_TRACE(std::to_string(before) + " + " + std::to_string(after));
        ExpectConverted(std::u16string(before, u'a') + other + std::u16string(after, u'Z') + other);
      }
    }
  }
  // A pair cut by the end of the text, and one across the conversion's
  // 4096-unit pieces (at every position around the boundary).
  ExpectConverted(u"abc\xD83D");
  for (size_t at = 4088; at <= 4100; ++at) {
    std::u16string text(at, u'x');
    text += u"\U0001F600";
    text += std::u16string(20, u'y');
    ExpectConverted(text);
  }
}

TEST(WideText, RandomTexts) {
  std::mt19937 gen(3);
  const char16_t alphabet[] = {u'a', u'~', u' ', u'\r', u'\n', u'\xE7', u'\x20AC', u'\xD83D', u'\xDE00', u'\xFFFF'};
  for (int round = 0; round < 200; ++round) {
    std::u16string text;
    const size_t length = gen() % 9000;
    for (size_t i = 0; i < length; ++i) {
      // Mostly ASCII, as requirement texts are.
      text += gen() % 8 != 0 ? static_cast<char16_t>(0x20 + gen() % 0x5F) : alphabet[gen() % 10];
    }
    ExpectConverted(text);
  }
}

}  // namespace
