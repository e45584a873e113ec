/*
 * Checks conversion between Windows-1252 bytes and UTF-8 text. Every one of the 256 byte values
 * must become UTF-8 and come back unchanged. Fixed cases pin single mappings. The mixed decoder
 * keeps valid UTF-8 as it is and reads any other byte as Windows-1252, so truncated, surrogate and
 * overlong sequences come out as separate characters.
 */
#include <gtest/gtest.h>

#include "core/text/Windows1252.h"

using namespace vr;

namespace {

TEST(Windows1252Test, EveryCodeHasOneCharacterAndBack) {
  std::string all;
  // Appends each byte value from 0 to 255 once, in order, so the round trip covers the whole code
  // page.
  for (int code = 0; code < 256; ++code) all += static_cast<char>(code);
  const std::string text = Utf8FromWindows1252(all);
  EXPECT_TRUE(IsValidUtf8(text));
  std::string back;
  // Windows1252FromUtf8 reports success by its return value and writes the bytes into its second
  // argument.
  ASSERT_TRUE(Windows1252FromUtf8(text, back));
  EXPECT_EQ(back, all);

  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"Relat\xF3rios\\\xCDndice \xE7\xE3o", "Relatórios\\Índice ção"},
      {"\x80 \x96 \x93x\x94 \x9F", "€ – “x” Ÿ"},
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // free codes: control characters
      {"\xA0\xFF", "\xC2\xA0ÿ"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8FromWindows1252(c.bytes), c.text) << c.text;
  }
}

TEST(Windows1252Test, Utf8StaysAndOtherBytesAreWindows1252) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"já em UTF-8 €", "já em UTF-8 €"},
      {"550 Arquivo n\xE3o encontrado", "550 Arquivo não encontrado"},
      {"meio \xC3", "meio Ã"},          // a sequence cut short
      {"\xED\xA0\x80", "í\xC2\xA0€"},   // an encoded surrogate is no UTF-8
      {"\xC0\xAF", "À¯"},               // nor an overlong form
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8FromUtf8OrWindows1252(c.in), c.out) << c.out;
  }
  // The output is preset so the test can see that a failed conversion leaves it as it was. Both
  // characters outside the code page and a byte that is not UTF-8 make the conversion fail.
  std::string bytes = "unchanged";
  EXPECT_FALSE(Windows1252FromUtf8("日本", bytes));
  EXPECT_FALSE(Windows1252FromUtf8("\xFF", bytes));
  EXPECT_EQ(bytes, "unchanged");
}

}  // namespace
