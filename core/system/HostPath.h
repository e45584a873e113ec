#pragma once
// The host path of a path text of the data, as the core asks for it: the
// host layer's mapping (platform::ToHostPath), whose refusal of a text that
// names no file is raised.
#include <string>
#include <string_view>

#include "core/system/Exception.h"
#include "platform/host_file_status.h"

namespace vr {

// A path text that names no file (a double quote left inside it): the
// system's text for the error and its number, then the text in double
// quotes ("Invalid argument (22): "C:\zeb\"a.dll"").
class InvalidPathName : public Exception {
 public:
  InvalidPathName(int error, std::string_view text);
};

// platform::ToHostPath of text; raises InvalidPathName when it refuses it.
std::string HostPath(std::string_view text);
std::string HostPath(std::string_view text, bool& missing, platform::FileStatus& seen);

}  // namespace vr
