#include "platform/host_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <cctype>
#include <string>
#include <vector>

#include "platform/host_settings.h"
#include "platform/host_text.h"

namespace platform {
namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The names of one folder by their upper-case form (the smallest name of
// each form, so the choice is stable), with the identity and times of the
// folder when they were read.
struct FolderNames {
  struct stat when {};
  std::unordered_map<std::string, std::string> byUpper;
};

bool SameFolderState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Reads every entry of `folder`; false when it cannot be listed.
bool ReadFolderNames(const std::string& folder, FolderNames& names) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  names.byUpper.clear();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    auto [it, inserted] = names.byUpper.try_emplace(UpperCase(candidate), candidate);
    if (!inserted && candidate < it->second) it->second = candidate;
  }
  ::closedir(dir);
  return true;
}

// Looks for an entry of `folder` whose name equals `name` ignoring case.
// Among several candidates the smallest name wins, so the choice is stable.
// An update names many files of a few folders, each looked up several times:
// the names of a folder are kept while the folder is unchanged (same identity,
// same change and modification times). Only a file system with times finer
// than a second can show every change that way; elsewhere the folder is read
// at each look-up.
bool FindIgnoringCase(const std::string& folder, const std::string& name, std::string& found) {
  static std::mutex namesMutex;
  static std::unordered_map<std::string, FolderNames> known;
  const std::string key = folder.empty() ? "." : folder;
  struct stat now {};
  if (::stat(key.c_str(), &now) != 0) return false;
  const bool fineTimes = now.st_mtim.tv_nsec != 0 || now.st_ctim.tv_nsec != 0;
  const std::string wanted = UpperCase(name);
  std::lock_guard<std::mutex> guard(namesMutex);
  auto it = known.find(key);
  if (it == known.end() || !fineTimes || !SameFolderState(it->second.when, now)) {
    if (known.size() >= 64) known.clear();  // a few folders at a time are enough
    FolderNames names;
    if (!ReadFolderNames(folder, names)) return false;
    names.when = now;
    it = known.insert_or_assign(key, std::move(names)).first;
  }
  const auto hit = it->second.byUpper.find(wanted);
  if (hit == it->second.byUpper.end()) return false;
  found = hit->second;
  return true;
}

std::string DriveRoot(char letter) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  return Setting(std::string("VRUPDATE_DRIVE_") + upper,
                 std::string("/var/lib/vrupdate/drives/") + lower);
}

}  // namespace

std::string WindowsFolder() { return Setting("VRUPDATE_WINDOWS_DIR", DriveRoot('C') + "/Windows"); }

std::string_view FolderPart(std::string_view path) {
  const auto pos = path.find_last_of("\\/");
  return pos == std::string_view::npos ? std::string_view() : path.substr(0, pos + 1);
}

std::string_view NamePart(std::string_view path) {
  const auto pos = path.find_last_of("\\/");
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string ToHostPath(std::string_view text) {
  // The long-path prefix "\\?\" names the path it prefixes, and
  // "\\?\UNC\server\share" the network path "\\server\share"; what follows
  // the prefix is always a whole path, so one without a drive is rooted.
  if (text.size() >= 4 && (text.substr(0, 4) == "\\\\?\\" || text.substr(0, 4) == "//?/")) {
    const std::string_view rest = text.substr(4);
    if (rest.size() >= 4 && UpperCase(std::string(rest.substr(0, 3))) == "UNC" && (rest[3] == '\\' || rest[3] == '/')) {
      return ToHostPath("\\\\" + std::string(rest.substr(4)));
    }
    const bool drive = rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]));
    if (drive) return ToHostPath(rest);
    const std::size_t start = rest.find_first_not_of("\\/");
    return ToHostPath("\\" + std::string(start == std::string_view::npos ? std::string_view() : rest.substr(start)));
  }
  // A path rooted with a backslash but without a drive lies on the current
  // drive, C:, as on the workstations; a leading "/" marks a host path.
  const bool rootedWithoutDrive =
      !text.empty() && text[0] == '\\' && (text.size() == 1 || (text[1] != '\\' && text[1] != '/'));

  std::string path(text);
  std::replace(path.begin(), path.end(), '\\', '/');

  std::string root;  // already mapped, never looked up by case
  std::string rest;
  if (rootedWithoutDrive) {
    root = DriveRoot('C');
    rest = path.substr(1);
  } else if (path.size() >= 2 && path[0] == '/' && path[1] == '/') {
    root = Setting("VRUPDATE_UNC_ROOT", "/var/lib/vrupdate/unc");
    rest = path.substr(2);
  } else if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    root = DriveRoot(path[0]);
    rest = path.substr(2);
  } else if (!path.empty() && path[0] == '/') {
    root = "/";
    rest = path.substr(1);
  } else {
    rest = path;  // relative to the working folder
  }
  while (!root.empty() && root.size() > 1 && root.back() == '/') root.pop_back();

  const bool trailingSlash = !rest.empty() && rest.back() == '/';
  std::vector<std::string> parts;
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    if (end > start) {
      const std::string part = rest.substr(start, end - start);
      if (root.empty()) {
        parts.push_back(part);  // relative to the working folder: kept as written
      } else if (part == "..") {
        // As on the original platform, ".." at the root stays at the root, so
        // a path of the data never leaves the folder its drive maps to.
        if (!parts.empty()) parts.pop_back();
      } else if (part != ".") {
        parts.push_back(part);
      }
    }
    start = end + 1;
  }

  // Most paths exist as written, or all but their last part does: one look
  // at the whole path, or at its folder, spares a look at every part.
  const auto joined = [&root](const std::vector<std::string>& names, size_t count) {
    std::string joinedPath = root;
    for (size_t i = 0; i < count; ++i) {
      if (joinedPath.empty()) {
        joinedPath = names[i];
      } else if (joinedPath == "/") {
        joinedPath += names[i];
      } else {
        joinedPath += "/" + names[i];
      }
    }
    return joinedPath;
  };
  size_t known = 0;  // leading parts that exist as written
  bool lastMissing = false;  // the whole path was looked at and does not exist as written
  if (!root.empty() && !parts.empty()) {
    if (Exists(joined(parts, parts.size()))) {
      known = parts.size();
    } else {
      lastMissing = true;
      if (parts.size() > 1 && Exists(joined(parts, parts.size() - 1))) known = parts.size() - 1;
    }
  }

  std::string result = joined(parts, known);
  bool resolving = true;
  bool asWritten = true;  // `result` is the path as written so far
  for (size_t index = known; index < parts.size(); ++index) {
    const std::string& part = parts[index];
    std::string name = part;
    if (resolving && part != "." && part != "..") {
      std::string candidate = result.empty() ? part : (result == "/" ? "/" + part : result + "/" + part);
      if ((lastMissing && asWritten && index + 1 == parts.size()) || !Exists(candidate)) {
        std::string found;
        if (FindIgnoringCase(result, part, found)) {
          name = found;
          asWritten = asWritten && found == part;
        } else {
          resolving = false;  // the rest does not exist yet: keep it as written
        }
      }
    }
    if (result.empty()) {
      result = name;
    } else if (result == "/") {
      result += name;
    } else {
      result += "/" + name;
    }
  }
  if (result.empty() && !root.empty()) result = root;
  if (trailingSlash && (result.empty() || result.back() != '/')) result += '/';
  return result;
}

}  // namespace platform
