/*
 * Sets TZ through ScopedEnv and calls tzset after each change, so local time follows.
 */
#include "support/TimeZone.h"

#include <ctime>

namespace vrtest {

ScopedTimeZone::ScopedTimeZone(const std::string& zone) : tz_(std::make_unique<ScopedEnv>("TZ", zone)) { ::tzset(); }

ScopedTimeZone::~ScopedTimeZone() {
  tz_.reset();
  ::tzset();
}

}  // namespace vrtest
