#include "platform/host_datetime.h"

#include <cctype>
#include <cstdio>

#include "platform/host_settings.h"

namespace platform {

std::string ShortDateFormat() { return Setting("VRUPDATE_SHORT_DATE_FORMAT", "dd/mm/yyyy"); }
std::string LongTimeFormat() { return Setting("VRUPDATE_LONG_TIME_FORMAT", "hh:nn:ss"); }
std::string ShortTimeFormat() { return Setting("VRUPDATE_SHORT_TIME_FORMAT", "hh:nn"); }

namespace {

std::string Number(int value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", digits, value);
  return text;
}

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

std::string FormatDateTime(std::string_view format, const CivilTime& t) {
  std::string out;
  bool afterHour = false;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c == '"' || c == '\'') {
      const size_t end = format.find(c, i + 1);
      const size_t stop = end == std::string_view::npos ? format.size() : end;
      out.append(format.substr(i + 1, stop - i - 1));
      i = stop == format.size() ? stop : stop + 1;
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
        out += run >= 2 ? Number(t.hour, 2) : std::to_string(t.hour);
        break;
      case 'n':
        out += run >= 2 ? Number(t.minute, 2) : std::to_string(t.minute);
        break;
      case 's':
        out += run >= 2 ? Number(t.second, 2) : std::to_string(t.second);
        break;
      default:
        out.append(format.substr(i, run));
        break;
    }
    if (l == 'h') afterHour = true;
    if (l == 'd' || l == 'y' || (l == 'm' && !afterHour) || l == 's') afterHour = false;
    i += run;
  }
  return out;
}

std::string DateTimeText(const CivilTime& moment) {
  return FormatDateTime(ShortDateFormat(), moment) + " " + FormatDateTime(LongTimeFormat(), moment);
}

}  // namespace platform
