#include <gtest/gtest.h>

#include "EncipherFixture.h"
#include "core/config/uvrUpdCriptografia.h"
#include "core/system/Exception.h"
#include "support/TempDir.h"

using namespace vr;
using vrtest::EncipherCodes;
using vrtest::kKey;
using vrtest::Latin1ToUtf8;

namespace {

class CriptografiaTest : public ::testing::Test {
 protected:
  void TearDown() override { StartPasswordCipher(); }
};

TEST_F(CriptografiaTest, KnownValues) {
  StartPasswordCipher();
  // "abc" enciphered with the built-in key, as code points U+0000 to U+00FF...
  EXPECT_EQ(Descriptografar("\xC2\x92\xC2\x9A\xC3\x84\xC3\x8F\xC2\x97\x52\xC2\x98\xC2\x91\xC2\x8B\xC2\x85\xC2\x84"
                            "\xC2\x88\x55\xC2\x8D\xC2\x9A\xC2\x93\xC2\x8F\xC2\x83\x59\xC2\x90"),
            "abc");
  // ... and as a Windows text conversion hands it over (curly quotes, dashes, ...).
  EXPECT_EQ(Descriptografar("\xE2\x80\x99\xC5\xA1\xC3\x84\xC3\x8F\xE2\x80\x94\x52\xCB\x9C\xE2\x80\x98\xE2\x80\xB9"
                            "\xE2\x80\xA6\xE2\x80\x9E\xCB\x86\x55\xC2\x8D\xC5\xA1\xE2\x80\x9C\xC2\x8F\xC6\x92\x59\xC2\x90"),
            "abc");
}

TEST_F(CriptografiaTest, EncipheredValuesDecipherBack) {
  struct Case {
    std::string password;  // 8-bit codes
    std::string expected;  // UTF-8
  };
  const Case cases[] = {
      {"senha", "senha"},
      {"12345678901234567890", "12345678901234567890"},
      {"a b  c", "a b  c"},                          // inner blanks survive
      {" \t ab c\x05  ", "ab c"},                     // outer blanks and controls do not
      {"", ""},
      {"\x01\x02\x1F", ""},                          // nothing but control characters
      {"a\xE7\xE3o", "a\xC3\xA7\xC3\xA3o"},          // "ação"
      {"\x80x\x9D", "\xE2\x82\xAC" "x\xC2\x9D"},     // 128 is the euro sign; 157 is free in Windows
      {"\xFF\x7F", "\xC3\xBF\x7F"},
  };
  for (const Case& c : cases) {
    const std::string codes = EncipherCodes(c.password);
    EXPECT_EQ(Descriptografar(Latin1ToUtf8(codes)), c.expected) << c.password;
    // Characters after the 20th are not part of the value.
    EXPECT_EQ(Descriptografar(Latin1ToUtf8(codes + "XYZW")), c.expected) << c.password;
  }
  EXPECT_EQ(Descriptografar(""), "");
  // A value stored without its enciphered trailing blanks: the missing
  // positions count as the blanks the block step pads with.
  EXPECT_EQ(Descriptografar(Latin1ToUtf8(EncipherCodes("abcdefgh").substr(0, 8))), "abcdefgh");
}

TEST_F(CriptografiaTest, KeyFromTheSetting) {
  {
    vrtest::ScopedEnv env(std::string(kSettingPasswordKey), "outra chave");
    StartPasswordCipher();
    EXPECT_EQ(Descriptografar(Latin1ToUtf8(EncipherCodes("senha", "outra chave"))), "senha");
    EXPECT_NE(Descriptografar(Latin1ToUtf8(EncipherCodes("senha"))), "senha");
  }
  StartPasswordCipher();
  EXPECT_EQ(Descriptografar(Latin1ToUtf8(EncipherCodes("senha"))), "senha");
  // A key longer than 20 uses its first 20 characters.
  DefinirChave(kKey + "zz");
  EXPECT_EQ(Descriptografar(Latin1ToUtf8(EncipherCodes("senha"))), "senha");
}

TEST_F(CriptografiaTest, Steps) {
  EXPECT_EQ(CompletarComEspacos("ab", 5), "ab   ");
  EXPECT_EQ(CompletarComEspacos("abcdef", 3), "abcdef");
  EXPECT_EQ(CompletarComEspacos("", 0), "");
  EXPECT_EQ(InverterBlocos("abcdefghijklmnopqrst"), "dcbahgfelkjiponmtsrq");
  EXPECT_EQ(InverterBlocos("abcde"), "dcba   e" + std::string(12, ' '));
  DefinirChave("\x01\x02");  // padded with blanks
  EXPECT_EQ(SubtrairChave("BD!"), std::string("AB\x01"));
  EXPECT_EQ(SubtrairChave(std::string(1, '\0')), "\xFF");  // modulo 256
  EXPECT_EQ(SubtrairChave(std::string(24, 'a')).size(), 20u);
}

TEST_F(CriptografiaTest, CharactersOutsideTheCodesAreRefused) {
  const std::string value = Latin1ToUtf8(EncipherCodes("segredo")).substr(0, 10) + "\xE4\xB8\xAD";  // a CJK letter
  try {
    Descriptografar(value);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "A senha criptografada contém um caractere fora dos códigos 0 a 255.");
  }
  // Raw 8-bit bytes are refused, not guessed at: some pairs of them are valid UTF-8.
  EXPECT_THROW(Descriptografar(EncipherCodes("abc")), Exception);
  vrtest::ScopedEnv env(std::string(kSettingPasswordKey), "\xE4\xB8\xAD");
  try {
    StartPasswordCipher();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "A chave de criptografia do ajuste VRUPDATE_PASSWORD_KEY contém um caractere fora dos códigos 0 a 255.");
  }
}

}  // namespace
