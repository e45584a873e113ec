// The cipher library of the tests, loaded as "VRSOCKETCLIENT.DLL". Byte i of
// the range handed over gets + (29 * i + 113) mod 256 when enciphered and
// loses it when deciphered, so a mix-up of the two directions shows. Built
// a second time without "UnCypher" for the missing-export case.
#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) std::int32_t Cypher(std::uint8_t* input, std::int32_t inputLength,
                                                           std::uint8_t* output, std::int32_t* outputLength) {
  for (std::int32_t i = 0; i < inputLength; ++i) {
    output[i] = static_cast<std::uint8_t>(input[i] + static_cast<std::uint8_t>(29 * i + 113));
  }
  *outputLength = inputLength;
  return 1;
}

#ifndef VRUPDATE_TEST_CIPHER_WITHOUT_UNCYPHER
__attribute__((visibility("default"))) std::int32_t UnCypher(std::uint8_t* input, std::int32_t inputLength,
                                                             std::uint8_t* output, std::int32_t* outputLength) {
  for (std::int32_t i = 0; i < inputLength; ++i) {
    output[i] = static_cast<std::uint8_t>(input[i] - static_cast<std::uint8_t>(29 * i + 113));
  }
  *outputLength = inputLength;
  return 1;
}
#endif
}
