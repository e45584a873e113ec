/*
 * Maps a path text to the host path through platform::ToHostPath, and raises InvalidPathName with
 * the error number and the text whenever the mapping answers nonzero.
 */
#include "core/system/HostPath.h"

#include "platform/host_paths.h"
#include "platform/host_system.h"

namespace vr {

// The message is the system's text for the error, its number in parentheses, then the original
// text in double quotes.
InvalidPathName::InvalidPathName(int error, std::string_view text)
    : Exception(platform::SystemErrorText(error) + " (" + std::to_string(error) + "): \"" + std::string(text) +
                "\"") {}

std::string HostPath(std::string_view text) {
  std::string host;
  if (const int error = platform::ToHostPath(text, host); error != 0) throw InvalidPathName(error, text);
  return host;
}

std::string HostPath(std::string_view text, bool& missing, platform::FileStatus& seen) {
  std::string host;
  if (const int error = platform::ToHostPath(text, host, missing, seen); error != 0) {
    throw InvalidPathName(error, text);
  }
  return host;
}

}  // namespace vr
