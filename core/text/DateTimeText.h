#pragma once
// The date and time texts of the run logs and of the history.
#include <string>

#include "platform/host_system.h"

namespace vr {

// "DD/MM/YYYY HH:MM:SS" of the given date and time.
std::string DateTimeTextOf(const platform::CivilTime& DataHora);

}  // namespace vr
