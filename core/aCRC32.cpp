/*
 * Computes the CRC-32 with the reflected polynomial, taking bits low first, from tables built at
 * compile time. CRC32Update handles 16 bytes per step and hands the remainder to the
 * byte-at-a-time reference loop, which gives the same result. CRC32Buffer runs a whole buffer
 * between CRC32Init and CRC32Final.
 */
#include "core/aCRC32.h"

#include <cstring>

namespace vr {
namespace {

constexpr std::uint32_t kPolinomio = 0xEDB88320u;

// tables[0] is the standard table; tables[k][b] is the CRC of byte b
// followed by k zero bytes, which lets the update take 16 bytes per step.
constexpr std::array<std::array<std::uint32_t, 256>, 16> GerarTabelas() {
  std::array<std::array<std::uint32_t, 256>, 16> t{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t c = b;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ kPolinomio : (c >> 1);
    t[0][b] = c;
  }
  for (std::uint32_t b = 0; b < 256; ++b) {
    // Each step pushes one more zero byte through the CRC already held in t[k-1][b].
    for (std::size_t k = 1; k < 16; ++k) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFFu];
  }
  return t;
}

constexpr auto kTabelas = GerarTabelas();

inline std::uint32_t Ler32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // the host is little-endian
}

}  // namespace

const std::array<std::uint32_t, 256> TabelaCRC32 = kTabelas[0];

std::uint32_t CRC32UpdateReferencia(const void* Buffer, std::uint32_t CRC, std::size_t Count) {
  const auto* p = static_cast<const unsigned char*>(Buffer);
  for (std::size_t i = 0; i < Count; ++i) CRC = (CRC >> 8) ^ kTabelas[0][(p[i] ^ CRC) & 0xFFu];
  return CRC;
}

std::uint32_t CRC32Update(const void* Buffer, std::uint32_t CRC, std::size_t Count) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the 16-byte step assumes a little-endian host");
  const auto* p = static_cast<const unsigned char*>(Buffer);
  // Byte p[0] lies in a's low bits and has 15 bytes after it in the block, so it goes through
  // kTabelas[15]; the last byte, d >> 24, goes through kTabelas[0]. The running CRC is folded into
  // the first four bytes only.
  while (Count >= 16) {
    const std::uint32_t a = Ler32(p) ^ CRC;
    const std::uint32_t b = Ler32(p + 4);
    const std::uint32_t c = Ler32(p + 8);
    const std::uint32_t d = Ler32(p + 12);
    CRC = kTabelas[15][a & 0xFF] ^ kTabelas[14][(a >> 8) & 0xFF] ^ kTabelas[13][(a >> 16) & 0xFF] ^
          kTabelas[12][a >> 24] ^ kTabelas[11][b & 0xFF] ^ kTabelas[10][(b >> 8) & 0xFF] ^
          kTabelas[9][(b >> 16) & 0xFF] ^ kTabelas[8][b >> 24] ^ kTabelas[7][c & 0xFF] ^
          kTabelas[6][(c >> 8) & 0xFF] ^ kTabelas[5][(c >> 16) & 0xFF] ^ kTabelas[4][c >> 24] ^
          kTabelas[3][d & 0xFF] ^ kTabelas[2][(d >> 8) & 0xFF] ^ kTabelas[1][(d >> 16) & 0xFF] ^
          kTabelas[0][d >> 24];
    p += 16;
    Count -= 16;
  }
  // For example, a Count of 37 takes two 16-byte steps, and the last 5 bytes go through the
  // reference loop.
  return CRC32UpdateReferencia(p, CRC, Count);
}

std::uint32_t CRC32Buffer(const void* Buffer, std::size_t Count) {
  return CRC32Final(CRC32Update(Buffer, CRC32Init(), Count));
}

}  // namespace vr
