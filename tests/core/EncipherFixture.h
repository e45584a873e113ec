#pragma once
// The enciphering of stored passwords, written for the tests from the
// cipher's description (the system itself only deciphers).
#include <string>

namespace vrtest {

inline const std::string kKey = "r7bnw2xqkedh5mzsoc9p";

// The enciphering the stored values were made with, written here from the
// cipher's description: the password (8-bit codes) padded with blanks to 20,
// each block of four reversed, then the key added code by code modulo 256.
inline std::string EncipherCodes(const std::string& password, const std::string& key = kKey) {
  std::string padded = password;
  padded.resize(20, ' ');
  std::string out(20, '\0');
  for (int block = 0; block < 20; block += 4) {
    for (int k = 0; k < 4; ++k) {
      const int sum = static_cast<unsigned char>(padded[block + 3 - k]) +
                      static_cast<unsigned char>(block + k < static_cast<int>(key.size()) ? key[block + k] : ' ');
      out[block + k] = static_cast<char>(sum % 256);
    }
  }
  return out;
}

// 8-bit codes as UTF-8, each code its own code point.
inline std::string Latin1ToUtf8(const std::string& codes) {
  std::string out;
  for (const char ch : codes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A password as the requirement carries it.
inline std::string Enciphered(const std::string& password) { return Latin1ToUtf8(EncipherCodes(password)); }

}  // namespace vrtest
