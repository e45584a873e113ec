/*
 * Computes the IEEE CRC-32 in three forms that must give equal running values: a byte-at-a-time
 * reference, a 16-byte-per-step form over sixteen derived tables, and, on x86-64 processors with
 * carry-less multiplication, a folding form. CRC32Update picks the folding form for buffers of at
 * least 64 bytes and finishes the tail with the table form. The table form in turn finishes its
 * last bytes with the reference form. Callers start from CRC32Init, may call Update over
 * consecutive pieces, and end with CRC32Final.
 */
#include "core/text/aCRC32.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vr {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

// tables[0] is the standard table; tables[k][b] is the CRC of byte b
// followed by k zero bytes, which lets the update take 16 bytes per step.
constexpr std::array<std::array<std::uint32_t, 256>, 16> MakeCrcTables() {
  std::array<std::array<std::uint32_t, 256>, 16> t{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t c = b;
    // One step per bit, shifting right because the polynomial is reflected.
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ kPolynomial : (c >> 1);
    t[0][b] = c;
  }
  for (std::uint32_t b = 0; b < 256; ++b) {
    // Advancing an entry by one zero byte: tables[k-1][b] fed through the standard step with a
    // zero input byte gives tables[k][b].
    for (std::size_t k = 1; k < 16; ++k) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFFu];
  }
  return t;
}

constexpr auto kCrcTables = MakeCrcTables();

inline std::uint32_t Load32(const unsigned char* p) {
  std::uint32_t v;
  // memcpy reads four bytes at any alignment without breaking the aliasing rules.
  std::memcpy(&v, p, 4);
  return v;  // the host is little-endian
}

}  // namespace

// A copy of tables[0] outside the unnamed namespace, so it has the external linkage the header's
// extern declaration needs.
const std::array<std::uint32_t, 256> Crc32Table = kCrcTables[0];

std::uint32_t CRC32UpdateReference(const void* Buffer, std::uint32_t CRC, std::size_t Count) {
  const auto* p = static_cast<const unsigned char*>(Buffer);
  for (std::size_t i = 0; i < Count; ++i) CRC = (CRC >> 8) ^ kCrcTables[0][(p[i] ^ CRC) & 0xFFu];
  return CRC;
}

std::uint32_t CRC32UpdateByTables(const void* Buffer, std::uint32_t CRC, std::size_t Count) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the 16-byte step assumes a little-endian host");
  const auto* p = static_cast<const unsigned char*>(Buffer);
  while (Count >= 16) {
    // On a little-endian host the low byte of the running value lines up with the first byte. The
    // first byte is followed by 15 more in the step, so it uses tables[15], and the last byte uses
    // tables[0].
    const std::uint32_t a = Load32(p) ^ CRC;
    const std::uint32_t b = Load32(p + 4);
    const std::uint32_t c = Load32(p + 8);
    const std::uint32_t d = Load32(p + 12);
    CRC = kCrcTables[15][a & 0xFF] ^ kCrcTables[14][(a >> 8) & 0xFF] ^ kCrcTables[13][(a >> 16) & 0xFF] ^
          kCrcTables[12][a >> 24] ^ kCrcTables[11][b & 0xFF] ^ kCrcTables[10][(b >> 8) & 0xFF] ^
          kCrcTables[9][(b >> 16) & 0xFF] ^ kCrcTables[8][b >> 24] ^ kCrcTables[7][c & 0xFF] ^
          kCrcTables[6][(c >> 8) & 0xFF] ^ kCrcTables[5][(c >> 16) & 0xFF] ^ kCrcTables[4][c >> 24] ^
          kCrcTables[3][d & 0xFF] ^ kCrcTables[2][(d >> 8) & 0xFF] ^ kCrcTables[1][(d >> 16) & 0xFF] ^
          kCrcTables[0][d >> 24];
    p += 16;
    Count -= 16;
  }
  // Fewer than 16 bytes are left, and they go byte by byte.
  return CRC32UpdateReference(p, CRC, Count);
}

#if defined(__x86_64__)
namespace {

// Folding with carry-less multiplication: four 128-bit lanes are folded
// 64 bytes at a time, then into one lane, then reduced to 32 bits (Barrett).
// The constants are powers of x modulo the reflected polynomial. Count is a
// multiple of 16 and at least 64; CRC is the running value.
#define VR_PCLMUL __attribute__((target("pclmul,sse4.1")))

VR_PCLMUL inline __m128i LoadBlock(const unsigned char* q) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// Folds the accumulated 128 bits over 128 bits and adds the next 16 bytes.
VR_PCLMUL inline __m128i Fold(__m128i acumulado, __m128i proximo, __m128i k) {
  const __m128i baixo = _mm_clmulepi64_si128(acumulado, k, 0x00);
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(acumulado, k, 0x11), proximo), baixo);
}

VR_PCLMUL std::uint32_t FoldPCLMUL(const unsigned char* p, std::size_t Count,
                                                                    std::uint32_t CRC) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124LL);
  const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);

  // The running value is mixed into the first four bytes as in the table form, by XOR into the low
  // 32 bits of the first lane.
  __m128i x1 = _mm_xor_si128(LoadBlock(p), _mm_cvtsi32_si128(static_cast<int>(CRC)));
  __m128i x2 = LoadBlock(p + 16);
  __m128i x3 = LoadBlock(p + 32);
  __m128i x4 = LoadBlock(p + 48);
  p += 64;
  Count -= 64;
  // Each lane is folded 64 bytes forward and takes in its next 16 bytes, so the four lanes run
  // independently.
  while (Count >= 64) {
    const __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
    const __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
    const __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
    const __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
    x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k1k2, 0x11), x5), LoadBlock(p));
    x2 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x2, k1k2, 0x11), x6), LoadBlock(p + 16));
    x3 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x3, k1k2, 0x11), x7), LoadBlock(p + 32));
    x4 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x4, k1k2, 0x11), x8), LoadBlock(p + 48));
    p += 64;
    Count -= 64;
  }
  // The lanes are combined in order, each 16 bytes after the one before; then the remaining
  // 16-byte blocks follow.
  x1 = Fold(x1, x2, k3k4);
  x1 = Fold(x1, x3, k3k4);
  x1 = Fold(x1, x4, k3k4);
  while (Count >= 16) {
    x1 = Fold(x1, LoadBlock(p), k3k4);
    p += 16;
    Count -= 16;
  }
  // 128 bits to 64.
  const __m128i mascara = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x2b = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
  x2b = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mascara), k5, 0x00), x2b);
  // Barrett reduction to 32 bits.
  x2b = _mm_clmulepi64_si128(_mm_and_si128(x1, mascara), poly, 0x10);
  x2b = _mm_clmulepi64_si128(_mm_and_si128(x2b, mascara), poly, 0x00);
  x1 = _mm_xor_si128(x1, x2b);
  // After the reduction the CRC sits in bits 32 to 63.
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasPCLMUL() {
  // The folding functions are compiled for PCLMUL whatever the build target, so this run-time
  // check guards every call. The static holds the result after the first, thread-safe
  // initialization.
  static const bool tem = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return tem;
}

}  // namespace
#endif

std::uint32_t CRC32Update(const void* Buffer, std::uint32_t CRC, std::size_t Count) {
#if defined(__x86_64__)
  // FoldPCLMUL needs four whole lanes, hence 64 bytes, and a multiple of 16. For Count 100, 96
  // bytes are folded and 4 go to the tables; a Count of 63 uses the tables alone.
  if (Count >= 64 && HasPCLMUL()) {
    const auto* p = static_cast<const unsigned char*>(Buffer);
    const std::size_t dobrados = Count & ~static_cast<std::size_t>(15);
    CRC = FoldPCLMUL(p, dobrados, CRC);
    return CRC32UpdateByTables(p + dobrados, CRC, Count - dobrados);
  }
#endif
  return CRC32UpdateByTables(Buffer, CRC, Count);
}

std::uint32_t CRC32Buffer(const void* Buffer, std::size_t Count) {
  // The empty buffer gives the complement of 0xFFFFFFFF, which is 0. The nine digits "123456789"
  // give the standard check value 0xCBF43926.
  return CRC32Final(CRC32Update(Buffer, CRC32Init(), Count));
}

}  // namespace vr
