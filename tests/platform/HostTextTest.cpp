#include <gtest/gtest.h>

#include <string>

#include "platform/host_text.h"

namespace {

TEST(HostTextTest, UpperCase) {
  EXPECT_EQ(platform::UpperCase("sÃo joão, ñandú, ÿ"), "SÃO JOÃO, ÑANDÚ, Ÿ");
}

// The ASCII upper case touches the letters a to z and nothing else: every
// byte of the 256, and texts whose other bytes (digits, signs, the bytes of
// accented letters) stay as they are.
TEST(HostTextTest, AsciiUpperChangesOnlyTheLettersAToZ) {
  for (int code = 0; code < 256; ++code) {
    const char c = static_cast<char>(code);
    const char expected = code >= 'a' && code <= 'z' ? static_cast<char>(code - 32) : c;
    EXPECT_EQ(platform::AsciiUpper(c), expected) << "byte " << code;
  }
  const struct {
    std::string text;
    std::string upper;
  } texts[] = {
      {"", ""},
      {"vrCFG.ini", "VRCFG.INI"},
      {"/check", "/CHECK"},
      {"a-z{`@[}~", "A-Z{`@[}~"},
      {"ação ñ ÿ", "AçãO ñ ÿ"},
      {std::string("a\0b\xff", 4), std::string("A\0B\xff", 4)},
  };
  for (const auto& t : texts) EXPECT_EQ(platform::AsciiUpperCase(t.text), t.upper) << t.text;
}

}  // namespace
