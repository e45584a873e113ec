#include "appserver/WideText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/host_text.h"

namespace vr {

namespace {

// The text is built in pieces of this many units on the stack and appended,
// so that no byte of the result is written twice (no zero-filled room).
constexpr std::size_t kPiece = 4096;

// Copies the run of ASCII units (below 0x80) at the start of the little-endian
// units, eight at a time, as bytes into `out`; the number of units copied
// (at most `count`, a multiple of eight). Where the processor has 16-byte
// vectors, sixteen units are checked and narrowed at once first.
std::size_t CopyAsciiRun(const std::uint8_t* bytes, std::size_t count, char* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i aboveAscii = _mm_set1_epi16(-128);  // 0xFF80: any bit above ASCII
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i + 16));
    const __m128i above = _mm_and_si128(_mm_or_si128(a, b), aboveAscii);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(above, _mm_setzero_si128())) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
#endif
  for (; i + 8 <= count; i += 8) {
    std::uint64_t low, high;
    std::memcpy(&low, bytes + 2 * i, 8);
    std::memcpy(&high, bytes + 2 * i + 8, 8);
    if (((low | high) & 0xFF80FF80FF80FF80ull) != 0) break;
    // The low byte of each unit, in order (little-endian words).
    for (int k = 0; k < 4; ++k) {
      out[i + k] = static_cast<char>(low >> (16 * k));
      out[i + 4 + k] = static_cast<char>(high >> (16 * k));
    }
  }
  return i;
}

// UTF-8 of `count` UTF-16 units read by unit(i); an unpaired surrogate gives
// U+FFFD. With `bytes` (the same units as little-endian bytes), runs of ASCII
// are copied several units at a time.
template <typename Unit>
std::string Decode(std::size_t count, Unit unit, const std::uint8_t* bytes) {
  std::string out;
  out.reserve(count);
  // At most 3 bytes of UTF-8 per unit (a pair of units gives 4 for 2; a pair
  // may end one unit after the piece).
  char piece[kPiece * 3 + 4];
  for (std::size_t i = 0; i < count;) {
    const std::size_t end = std::min(count, i + kPiece);
    char* p = piece;
    while (i < end) {
      if (bytes != nullptr) {
        const std::size_t run = CopyAsciiRun(bytes + 2 * i, end - i, p);
        p += run;
        i += run;
        if (i == end) break;
      }
      const char16_t u = unit(i);
      if (u < 0x80) {
        *p++ = static_cast<char>(u);
        ++i;
        continue;
      }
      char32_t c = u;
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
        c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
        ++i;
      } else if (u >= 0xD800 && u <= 0xDFFF) {
        c = 0xFFFD;
      }
      ++i;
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
    out.append(piece, static_cast<std::size_t>(p - piece));
  }
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  char16_t piece[kPiece + 8];
  for (std::size_t i = 0; i < text.size();) {
    // Each byte gives at most one unit (a four-byte sequence gives two).
    const std::size_t end = std::min(text.size(), i + kPiece);
    char16_t* p = piece;
    while (i < end) {
      // Runs of ASCII, eight bytes at a time.
      for (; i + 8 <= end; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
        for (int k = 0; k < 8; ++k) *p++ = static_cast<char16_t>(static_cast<unsigned char>(text[i + k]));
      }
      if (i == end) break;
      char32_t c = 0;
      const std::size_t length = platform::DecodeUtf8(text, i, c);
      if (length == 0) {
        *p++ = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
        ++i;
        continue;
      }
      if (c >= 0x10000) {
        c -= 0x10000;
        *p++ = static_cast<char16_t>(0xD800 + (c >> 10));
        *p++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
      } else {
        *p++ = static_cast<char16_t>(c);
      }
      i += length;
    }
    out.append(piece, static_cast<std::size_t>(p - piece));
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  return Decode(text.size(), [&](std::size_t i) { return text[i]; }, nullptr);
}

std::string Utf16LEBytesToUtf8(const std::uint8_t* bytes, std::size_t units) {
  return Decode(
      units, [&](std::size_t k) { return static_cast<char16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8)); }, bytes);
}

}  // namespace vr
