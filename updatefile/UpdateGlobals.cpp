#include "updatefile/UpdateGlobals.h"

#include <filesystem>
#include <system_error>

namespace vr {

namespace {
std::string CurrentFolder() {
  std::error_code error;
  std::string folder = std::filesystem::current_path(error).string();
  if (error || folder.empty()) folder = ".";
  if (folder.back() != '/') folder += '/';
  return folder;
}
}  // namespace

std::string BaseDir = CurrentFolder();
std::vector<std::string> UpdateMessages;
std::vector<std::string> ChangedFiles;

}  // namespace vr
