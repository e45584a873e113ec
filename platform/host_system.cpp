/*
 * Keeps process-wide state for the running program: a path that overrides the real one, the
 * command-line parameters and a replaceable clock, each held in a static or namespace-scope
 * variable. ExecutablePath prefers the override over the cached /proc/self/exe link, and
 * ExecutableFolder cuts that path at its last '/'. UnixNow calls the clock installed by
 * ReplaceClock only while an atomic flag says one is set, and otherwise uses time(). LocalNow and
 * the two converters turn seconds into CivilTime fields through FromTm.
 */
#include "platform/host_system.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <atomic>
#include <functional>
#include <mutex>

namespace platform {

namespace {
std::string& ExecutableOverride() {
  static std::string path;
  return path;
}
}  // namespace

void OverrideExecutablePath(const std::string& path) { ExecutableOverride() = path; }

namespace {
std::vector<std::string>& Parameters() {
  static std::vector<std::string> parameters;
  return parameters;
}
}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> parameters;
  // argv[0], the program name, is skipped, and a null entry becomes an empty parameter, so argc 3
  // still gives two parameters.
  for (int i = 1; i < argc; ++i) parameters.emplace_back(argv[i] != nullptr ? argv[i] : "");
  Parameters() = std::move(parameters);
}

void SetCommandLineParameters(const std::vector<std::string>& parameters) { Parameters() = parameters; }

const std::vector<std::string>& CommandLineParameters() { return Parameters(); }

std::string ExecutablePath() {
  if (!ExecutableOverride().empty()) return ExecutableOverride();
  // The program's file does not change while it runs: read once.
  static const std::string path = [] {
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so one byte is left spare and the length n builds the
    // string. A failure (-1) gives the empty path, and that empty path is then cached for the
    // whole run.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n <= 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
  }();
  return path;
}

std::string ExecutableFolder() {
  const std::string path = ExecutablePath();
  const auto pos = path.rfind('/');
  if (pos == std::string::npos) return std::string();
  // "/prog" has its separator at 0 and gives "/"; "/opt/app/prog" gives "/opt/app"; a path without
  // '/', the empty one included, gives the empty text.
  return pos == 0 ? std::string("/") : path.substr(0, pos);
}

std::string SystemErrorText(int code) {
  char buffer[512];
  // GNU strerror_r returns the text, possibly not in the buffer.
  std::string text = ::strerror_r(code, buffer, sizeof buffer);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                           text.back() == '.' || text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

int LastSystemError() { return errno; }

namespace {
CivilTime FromTm(const std::tm& tm) {
  // std::tm counts years from 1900 and months from 0, so 1900 is added to the year and 1 to the
  // month; the other fields pass unchanged.
  return CivilTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}
}  // namespace

namespace {
std::mutex clockMutex;
std::function<std::int64_t()> clockHook;
std::atomic<bool> clockReplaced{false};  // the run logs ask often: no lock without a test clock
}  // namespace

std::function<std::int64_t()> ReplaceClock(std::function<std::int64_t()> clock) {
  std::lock_guard<std::mutex> guard(clockMutex);
  // After the swap `clock` holds the previous hook, which is returned. The flag follows whether
  // the new hook is non-empty, so installing an empty function brings back the lock-free path.
  std::swap(clockHook, clock);
  clockReplaced = static_cast<bool>(clockHook);
  return clock;
}

std::int64_t UnixNow() {
  // Without a test clock only the atomic flag is read and the mutex is never taken. The hook is
  // copied under the lock and called outside it, so a clock that itself calls ReplaceClock cannot
  // deadlock. If the hook was cleared between the flag read and the copy, the system time is used.
  if (clockReplaced) {
    std::function<std::int64_t()> clock;
    {
      std::lock_guard<std::mutex> guard(clockMutex);
      clock = clockHook;
    }
    if (clock) return clock();
  }
  return static_cast<std::int64_t>(std::time(nullptr));
}

CivilTime LocalNow() { return LocalFromUnix(UnixNow()); }

CivilTime UtcFromUnix(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  return FromTm(tm);
}

CivilTime LocalFromUnix(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return FromTm(tm);
}

}  // namespace platform
