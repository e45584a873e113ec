/*
 * Defines the engine's shared state; BaseDir starts as the current folder.
 */
#include "updatefile/UpdateGlobals.h"

#include "platform/host_paths.h"

namespace vr {

std::string BaseDir = platform::CurrentFolder();
std::vector<std::string> UpdateMessages;
std::vector<std::string> ChangedFiles;

}  // namespace vr
