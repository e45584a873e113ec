/*
 * Upper-cases UTF-8 text one character at a time. ASCII goes through AsciiUpper; other characters
 * go through towupper_l in the C.UTF-8 locale, or through UpperLatin when that locale is absent.
 * DecodeUtf8 and EncodeUtf8 carry characters between bytes and code points. UpperCase first tries
 * a whole-ASCII shortcut and copies any byte it cannot decode unchanged.
 */
#include "platform/host_text.h"

#include <locale.h>
#include <wctype.h>

namespace platform {
namespace {

locale_t UnicodeLocale() {
  static const locale_t locale = [] {
    // newlocale gives null when the host lacks C.UTF-8. That null is cached and makes Upper fall
    // back to UpperLatin; the locale is made once and kept for the run.
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return locale;
}

// Latin-1 and Latin Extended-A letters beyond ASCII, for a host without the
// C.UTF-8 locale.
char32_t UpperLatin(char32_t c) {
  // 0xE9 gives 0xC9; 0xF7 is left as it is.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  if (c == 0xFF) return 0x178;
  // Here odd codes are lowered by one (0x101 gives 0x100), except in the two ranges where the
  // pairing shifts and even codes are lowered (0x13A gives 0x139). The four excluded codes pass
  // unchanged.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149) {
    const bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddPairs ? (c % 2 == 0) : (c % 2 == 1)) return c - 1;
  }
  return c;
}

char32_t Upper(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(AsciiUpper(static_cast<char>(c)));
  if (const locale_t l = UnicodeLocale()) return static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c), l));
  return UpperLatin(c);
}

}  // namespace

void EncodeUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Two-byte form: U+00E7 gives 0xC3 (0xC0 | 3) and then 0xA7 (0x80 | 0x27).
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

std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& c) {
  // text[i] is read without a check, so the caller must keep i below text.size().
  const auto b0 = static_cast<unsigned char>(text[i]);
  size_t len = 0;
  char32_t min = 0;
  if (b0 < 0x80) { c = b0; return 1; }
  if ((b0 & 0xE0) == 0xC0) { len = 2; c = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; c = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; c = b0 & 0x07; min = 0x10000; }
  else return 0;
  // A sequence cut off by the end of the text counts as invalid.
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // The minimum for each length rejects overlong forms: 0xC0 0x80 decodes to 0, which is below
  // 0x80, so the answer is 0.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

std::string UpperCase(std::string_view text) {
  // Names, codes and keys are mostly plain ASCII: upper-cased in place.
  size_t ascii = 0;
  while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
  if (ascii == text.size()) return AsciiUpperCase(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += AsciiUpper(text[i]);
      ++i;
      continue;
    }
    char32_t c = 0;
    const size_t len = DecodeUtf8(text, i, c);
    // On an invalid lead or continuation byte, only that one byte is copied, and decoding resumes
    // at the next byte.
    if (len == 0) {
      out += text[i];
      ++i;
      continue;
    }
    // The upper form is encoded afresh, so its byte length may differ from the input's.
    EncodeUtf8(out, Upper(c));
    i += len;
  }
  return out;
}

std::string AsciiUpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

bool SameAsciiIgnoringCase(std::string_view a, std::string_view b) {
  // Texts of different lengths are never equal, and no byte outside a to z is folded.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace platform
