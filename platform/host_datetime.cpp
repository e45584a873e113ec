/*
 * Writes a CivilTime in the workstation's date and time notation, with format strings taken from
 * settings with fixed defaults. FormatDateTime walks the format once. It copies quoted text,
 * expands AM/PM specifiers, and reads each run of one repeated letter, in either case, as a single
 * field. A flag set by an hour field makes a following m mean minutes. DateTimeText joins the
 * short date and the long time with a blank.
 */
#include "platform/host_datetime.h"

#include <cctype>
#include <cstdio>

#include "platform/host_settings.h"

namespace platform {

std::string ShortDateFormat() { return Setting("VRUPDATE_SHORT_DATE_FORMAT", "dd/mm/yyyy"); }
std::string LongTimeFormat() { return Setting("VRUPDATE_LONG_TIME_FORMAT", "hh:nn:ss"); }
std::string ShortTimeFormat() { return Setting("VRUPDATE_SHORT_TIME_FORMAT", "hh:nn"); }

namespace {

// Pads with zeros to at least `digits` digits and never cuts a wider value: Number(7, 2) gives
// "07", Number(2024, 2) gives "2024".
std::string Number(int value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", digits, value);
  return text;
}

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Only `text` is lowered, so `word` must already be lower case. The size check needs at <=
// text.size(), which holds because callers pass only positions inside the format.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if (Lower(text[at + k]) != word[k]) return false;
  }
  return true;
}

// The length of the AM/PM specifier at `at`, 0 when there is none there.
size_t AmPmLength(std::string_view format, size_t at) {
  if (StartsWithNoCase(format, at, "am/pm")) return 5;
  if (StartsWithNoCase(format, at, "ampm")) return 4;
  if (StartsWithNoCase(format, at, "a/p")) return 3;
  // "tt" is tried before "t" so that "tt" counts as one two-letter specifier and not as two single
  // ones.
  if (StartsWithNoCase(format, at, "tt")) return 2;
  if (StartsWithNoCase(format, at, "t")) return 1;
  return 0;
}

// Whether the format holds an AM/PM specifier outside quotes: then hours
// run from 1 to 12.
bool TwelveHours(std::string_view format) {
  for (size_t i = 0; i < format.size();) {
    const char c = format[i];
    if (c == '"' || c == '\'') {
      const size_t end = format.find(c, i + 1);
      // An unclosed quote ends the search. FormatDateTime likewise treats everything after it as
      // quoted text.
      if (end == std::string_view::npos) return false;
      i = end + 1;
      continue;
    }
    if (AmPmLength(format, i) > 0) return true;
    ++i;
  }
  return false;
}

}  // namespace

std::string FormatDateTime(std::string_view format, const CivilTime& t) {
  std::string out;
  bool afterHour = false;
  const bool twelve = TwelveHours(format);
  const bool afternoon = t.hour >= 12;
  // In twelve-hour mode hour 0 becomes 12 and 13 to 23 become 1 to 11, e.g. 15 gives 3 and 0 gives
  // 12; `afternoon` still comes from the 24-hour value.
  const int hour = twelve ? (t.hour % 12 == 0 ? 12 : t.hour % 12) : t.hour;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c == '"' || c == '\'') {
      const size_t end = format.find(c, i + 1);
      const size_t stop = end == std::string_view::npos ? format.size() : end;
      out.append(format.substr(i + 1, stop - i - 1));
      // Resumes just past the closing quote; with no closing quote the rest of the format has been
      // copied and the loop ends.
      i = stop == format.size() ? stop : stop + 1;
      continue;
    }
    // AM/PM: "am/pm" and "a/p" write their own half as the format writes it
    // (letter case kept), "ampm" and "tt" write AM or PM, "t" A or P.
    if (const size_t length = AmPmLength(format, i); length > 0) {
      switch (length) {
        case 5:
          // Takes letters 0-1 or 3-4 of the specifier, so "AM/PM" at 15:00 writes "PM" and "am/pm"
          // at 09:00 writes "am".
          out.append(format.substr(afternoon ? i + 3 : i, 2));
          break;
        case 3:
          out += format[afternoon ? i + 2 : i];
          break;
        case 1:
          out += afternoon ? 'P' : 'A';
          break;
        default:
          out += afternoon ? "PM" : "AM";
          break;
      }
      i += length;
      continue;
    }
    const char l = Lower(c);
    size_t run = 1;
    while (i + run < format.size() && Lower(format[i + run]) == l) ++run;
    switch (l) {
      case 'd':
        out += run >= 2 ? Number(t.day, 2) : std::to_string(t.day);
        break;
      case 'm':
        // Set only by an h or hh run, so "hh:mm" gives minutes while "dd/mm" gives the month.
        if (afterHour) {
          out += run >= 2 ? Number(t.minute, 2) : std::to_string(t.minute);
        } else {
          out += run >= 2 ? Number(t.month, 2) : std::to_string(t.month);
        }
        break;
      case 'y':
        out += run >= 3 ? Number(t.year, 4) : Number(t.year % 100, 2);
        break;
      case 'h':
        out += run >= 2 ? Number(hour, 2) : std::to_string(hour);
        break;
      case 'n':
        out += run >= 2 ? Number(t.minute, 2) : std::to_string(t.minute);
        break;
      case 's':
        out += run >= 2 ? Number(t.second, 2) : std::to_string(t.second);
        break;
      default:
        // Any other character, separators included, is copied as its whole run.
        out.append(format.substr(i, run));
        break;
    }
    if (l == 'h') afterHour = true;
    // Separators and n runs leave the flag unchanged, so in "hh:mm" the m still reads minutes. A
    // d, y, s or month run clears it, so "hh:nn:ss mm" ends with the month.
    if (l == 'd' || l == 'y' || (l == 'm' && !afterHour) || l == 's') afterHour = false;
    i += run;
  }
  return out;
}

std::string DateTimeText(const CivilTime& moment) {
  return FormatDateTime(ShortDateFormat(), moment) + " " + FormatDateTime(LongTimeFormat(), moment);
}

}  // namespace platform
