#pragma once
// The workstation's date and time forms ("short date" and "long time"), for
// the moments of the run's clock (host_system.h), which they and the run logs
// read, so that every text of a run that shows a moment agrees. The forms use the notation of the system's date
// formats: d, dd (day), m, mm (month; after h or hh: minutes), yy, yyyy,
// h, hh, n, nn (minutes), s, ss, the AM/PM forms am/pm, a/p and ampm, and
// the workstation's own tt and t (AM/PM, A/P), any of which makes the hours
// run from 1 to 12; any other character as it is; text in double or single
// quotes is copied.
#include <string>
#include <string_view>

#include "platform/host_system.h"

namespace platform {

// Setting VRUPDATE_SHORT_DATE_FORMAT, by default "dd/mm/yyyy".
std::string ShortDateFormat();
// Setting VRUPDATE_LONG_TIME_FORMAT, by default "hh:nn:ss".
std::string LongTimeFormat();
// Setting VRUPDATE_SHORT_TIME_FORMAT, by default "hh:nn".
std::string ShortTimeFormat();

// `moment` written in `format`.
std::string FormatDateTime(std::string_view format, const CivilTime& moment);
// The short date, a blank and the long time: the standard text of a moment.
std::string DateTimeText(const CivilTime& moment);

}  // namespace platform
