/*
 * Formats a civil date and time as zero-padded day/month/year and hours:minutes:seconds through
 * snprintf.
 */
#include "core/text/DateTimeText.h"

#include <cstdio>

namespace vr {

std::string DateTimeTextOf(const platform::CivilTime& t) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                t.minute, t.second);
  return texto;
}

}  // namespace vr
