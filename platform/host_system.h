#pragma once
// The running program, system error texts and the clock.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Full host path of the running program (from /proc/self/exe).
std::string ExecutablePath();
// Folder of the running program, without a trailing separator.
std::string ExecutableFolder();
// Makes ExecutablePath answer `path` (a test stands in for the program in a
// folder of its own); the empty text restores the real answer.
void OverrideExecutablePath(const std::string& path);

// The program's command-line parameters after the program name (the
// parameters 1 to N of the program). Each program's main hands them in once
// with SetCommandLine; tests may set them the same way.
void SetCommandLine(int argc, const char* const* argv);
void SetCommandLineParameters(const std::vector<std::string>& parameters);
const std::vector<std::string>& CommandLineParameters();

// The system's text for error number `code`, without trailing blanks, line
// breaks and full stops (for example "No such file or directory").
std::string SystemErrorText(int code);
// The calling thread's last system error number (errno).
int LastSystemError();

// A date and time broken into its fields.
struct CivilTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// Seconds since 1970-01-01 UTC by the clock of the run (the system's, or
// the one a test fixed with ReplaceClock).
std::int64_t UnixNow();
// The current local date and time, by the same clock.
CivilTime LocalNow();
// Seconds since 1970-01-01 UTC, as UTC fields (no zone conversion).
CivilTime UtcFromUnix(std::int64_t seconds);
// Seconds since 1970-01-01 UTC, as fields of the local time zone.
CivilTime LocalFromUnix(std::int64_t seconds);

// Makes the clock of UnixNow and LocalNow answer `clock` (seconds since
// 1970-01-01 UTC), for tests that fix the moment; the empty function
// restores the system's clock. Returns the clock installed before.
std::function<std::int64_t()> ReplaceClock(std::function<std::int64_t()> clock);

}  // namespace platform
