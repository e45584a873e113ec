#pragma once
// A local time zone other than the machine's for the lifetime of the object,
// so that a test tells local time from UTC even on a machine that runs in
// UTC. The zone before is set back at the end.
#include <memory>
#include <string>

#include "support/TempDir.h"

namespace vrtest {

// Three hours behind UTC all year (no daylight saving time).
inline constexpr const char* kZoneBehindUtc = "<-03>3";

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone = kZoneBehindUtc);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::unique_ptr<ScopedEnv> tz_;
};

}  // namespace vrtest
