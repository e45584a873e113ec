#include "platform/host_paths.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <cctype>
#include <string>
#include <vector>

#include "platform/host_file_open.h"
#include "platform/host_file_status.h"
#include "platform/host_settings.h"
#include "platform/host_system.h"
#include "platform/host_text.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

// Whether `path` names anything (a link is not followed); its status goes
// to `status` when asked for.
bool Exists(const std::string& path, struct stat* status = nullptr) {
  struct stat st {};
  const bool exists = ::lstat(path.c_str(), &st) == 0;
  if (exists && status != nullptr) *status = st;
  return exists;
}

// The names of one folder by their upper-case form, each form with every
// name of that form (the smallest one answers, so the choice is stable).
struct FolderNames {
  struct stat when {};  // the folder when it was read
  int watch = -1;       // the notification watch that keeps the names current
  std::unordered_map<std::string, std::vector<std::string>> byUpper;

  void Add(const std::string& name) {
    auto& names = byUpper[UpperCase(name)];
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  void Remove(const std::string& name) {
    const auto it = byUpper.find(UpperCase(name));
    if (it == byUpper.end()) return;
    std::erase(it->second, name);
    if (it->second.empty()) byUpper.erase(it);
  }
};

bool SameFolderState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Reads every entry of `folder`; false when it cannot be listed.
bool ReadFolderNames(const std::string& folder, FolderNames& names) {
  // The folders of a path are followed as the path's look-up follows them.
  // Closed on every way out, an exception of the names' list included.
  UniqueDir dir;
  if (OpenFolderListing(folder.empty() ? "." : folder, OpenPolicy{.followLinks = true}, dir) != 0) return false;
  names.byUpper.clear();
  while (const dirent* entry = ::readdir(dir.Get())) {
    const std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    names.Add(std::string(candidate));
  }
  return true;
}

// File systems whose every change of a folder the kernel reports to a
// watch on this machine; a network file system does not report what other
// machines change.
bool ReportsEveryChange(const std::string& folder) {
  struct statfs fs {};
  if (::statfs(folder.empty() ? "." : folder.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
      return true;
    default:
      return false;
  }
}

// The names of the folders looked at, by the folder's identity (device and
// inode). A folder on a local file system is watched from the moment it is
// read, and the creations, deletions and renames the kernel reports keep its
// names current: a folder an update fills with many files is read once. The
// names of any other folder are kept while it is unchanged (same identity,
// same change and modification times); only times finer than a second can
// show every change that way, elsewhere it is read at each look-up.
class KnownFolders {
 public:
  // The names of `folder`, whose status is `now`; nullptr when it cannot be
  // listed. Called under the lock.
  const FolderNames* Names(const std::string& folder, const struct stat& now) {
    Drain();
    const Identity identity{now.st_dev, now.st_ino};
    auto it = folders_.find(identity);
    if (it != folders_.end()) {
      const bool fineTimes = now.st_mtim.tv_nsec != 0 || now.st_ctim.tv_nsec != 0;
      if (it->second.watch >= 0 || (fineTimes && SameFolderState(it->second.when, now))) return &it->second;
      Forget(it);
    }
    if (folders_.size() >= 64) {  // a few folders at a time are enough
      while (!folders_.empty()) Forget(folders_.begin());
    }
    const std::string path = folder.empty() ? "." : folder;
    FolderNames names;
    names.when = now;
    // Watched before it is read: a change during the reading is reported
    // too, and applying it again does no harm.
    if (ReportsEveryChange(path) && Notify() >= 0) {
      names.watch = ::inotify_add_watch(notify_.Get(), path.c_str(),
                                        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                            IN_ONLYDIR);
      // A watch already held is that of another known folder: the path was
      // replaced by it meanwhile.
      if (names.watch >= 0 && byWatch_.contains(names.watch)) names.watch = -1;
    }
    if (!ReadFolderNames(folder, names)) {
      if (names.watch >= 0) ::inotify_rm_watch(notify_.Get(), names.watch);
      return nullptr;
    }
    // The path may name another folder than the one looked at (it was
    // replaced meanwhile): the watch then keeps nothing current.
    struct stat watched {};
    if (names.watch >= 0 && (::stat(path.c_str(), &watched) != 0 || watched.st_dev != now.st_dev ||
                             watched.st_ino != now.st_ino)) {
      ::inotify_rm_watch(notify_.Get(), names.watch);
      names.watch = -1;
    }
    if (names.watch >= 0) byWatch_[names.watch] = identity;
    return &folders_.insert_or_assign(identity, std::move(names)).first->second;
  }

 private:
  struct Identity {
    dev_t device;
    ino_t inode;
    bool operator==(const Identity&) const = default;
  };
  struct IdentityHash {
    size_t operator()(const Identity& i) const {
      return std::hash<unsigned long long>()((static_cast<unsigned long long>(i.device) << 40) ^ i.inode);
    }
  };
  using Folders = std::unordered_map<Identity, FolderNames, IdentityHash>;

  int Notify() {
    if (!notifyAsked_) {
      notifyAsked_ = true;
      notify_.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    }
    return notify_.Get();
  }

  void Forget(Folders::iterator it) {
    if (it->second.watch >= 0) {
      ::inotify_rm_watch(notify_.Get(), it->second.watch);
      byWatch_.erase(it->second.watch);
    }
    folders_.erase(it);
  }

  // Applies every change reported so far to the names it concerns.
  void Drain() {
    if (!notify_.Valid()) return;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(notify_.Get(), buffer, sizeof buffer);
      if (n <= 0) return;  // nothing more (EAGAIN)
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        if ((event->mask & IN_Q_OVERFLOW) != 0) {
          // Changes were lost: every folder is read again.
          while (!folders_.empty()) Forget(folders_.begin());
          continue;
        }
        const auto watched = byWatch_.find(event->wd);
        if (watched == byWatch_.end()) continue;
        const auto it = folders_.find(watched->second);
        if (it == folders_.end()) continue;
        if ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) != 0) {
          Forget(it);
          continue;
        }
        if (event->len == 0) continue;
        const std::string name = event->name;
        if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) it->second.Add(name);
        if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) it->second.Remove(name);
      }
    }
  }

  UniqueFd notify_;  // none until asked for, or when none is to be had
  bool notifyAsked_ = false;
  Folders folders_;
  std::unordered_map<int, Identity> byWatch_;
};

// Looks for an entry of `folder` whose name equals `name` ignoring case.
// Among several candidates the smallest name wins, so the choice is stable.
// `folderStatus`, when given, is the folder's own status just looked at (a
// folder, not a link to one): it stands for a second look.
bool FindIgnoringCase(const std::string& folder, std::string_view name, std::string& found,
                      const struct stat* folderStatus = nullptr) {
  static std::mutex namesMutex;
  static KnownFolders known;
  struct stat now {};
  if (folderStatus != nullptr && S_ISDIR(folderStatus->st_mode)) {
    now = *folderStatus;
  } else if (::stat(folder.empty() ? "." : folder.c_str(), &now) != 0) {
    return false;
  }
  const std::string wanted = UpperCase(name);
  std::lock_guard<std::mutex> guard(namesMutex);
  const FolderNames* names = known.Names(folder, now);
  if (names == nullptr) return false;
  const auto hit = names->byUpper.find(wanted);
  if (hit == names->byUpper.end() || hit->second.empty()) return false;
  found = *std::min_element(hit->second.begin(), hit->second.end());
  return true;
}

std::string DriveRoot(char letter) {
  char name[] = "VRUPDATE_DRIVE_?";
  name[sizeof name - 2] = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  char fallback[] = "/var/lib/vrupdate/drives/?";
  fallback[sizeof fallback - 2] = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  return Setting(std::string_view(name, sizeof name - 1), std::string_view(fallback, sizeof fallback - 1));
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string CurrentFolder() {
  std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
  std::string text = folder ? std::string(folder.get()) : std::string(".");
  if (text.back() != '/') text += '/';
  return text;
}

std::string WindowsFolder() { return Setting("VRUPDATE_WINDOWS_DIR", DriveRoot('C') + "/Windows"); }

std::string_view FolderPart(std::string_view path) {
  const auto pos = path.find_last_of("\\/");
  return pos == std::string_view::npos ? std::string_view() : path.substr(0, pos + 1);
}

std::string_view NamePart(std::string_view path) {
  const auto pos = path.find_last_of("\\/");
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

int PathWithoutPrefix(std::string_view text, std::string& path) {
  path.clear();
  // The pair around a whole path, and either half of it around the pieces
  // that a split into folder and name cuts from such a path.
  if (!text.empty() && text.front() == '"') text.remove_prefix(1);
  if (!text.empty() && text.back() == '"') text.remove_suffix(1);
  // Taken as a name, a quote would make a relative path of a drive path
  // ("\"C:\x" is no drive), and the file would land in the working folder.
  if (text.find('"') != std::string_view::npos) return EINVAL;
  path = text;
  // The long-path prefix "\\?\" names the path it prefixes, and
  // "\\?\UNC\server\share" the network path "\\server\share"; what follows
  // the prefix is always a whole path, so one without a drive is rooted. A
  // network path made so may carry the prefix again.
  while (path.size() >= 4 && (path.compare(0, 4, "\\\\?\\") == 0 || path.compare(0, 4, "//?/") == 0)) {
    const std::string_view rest = std::string_view(path).substr(4);
    std::string unwrapped;
    if (rest.size() >= 4 && UpperCase(std::string(rest.substr(0, 3))) == "UNC" && IsSeparator(rest[3])) {
      unwrapped = "\\\\" + std::string(rest.substr(4));
    } else if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
      unwrapped = std::string(rest);
    } else {
      const std::size_t start = rest.find_first_not_of("\\/");
      unwrapped = "\\" + std::string(start == std::string_view::npos ? std::string_view() : rest.substr(start));
    }
    path = std::move(unwrapped);
  }
  return 0;
}

PathRoot RootOf(std::string_view path) {
  // A path rooted with a backslash but without a drive lies on the current
  // drive, C:, as on the workstations; a leading "/" marks a host path.
  if (!path.empty() && path[0] == '\\' && (path.size() == 1 || !IsSeparator(path[1]))) {
    return {PathRootKind::Drive, 'C', 1};
  }
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return {PathRootKind::Network, '\0', 2};
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    return {PathRootKind::Drive, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))), 2};
  }
  if (!path.empty() && path[0] == '/') return {PathRootKind::Host, '\0', 1};
  return {};
}

std::string RootFolder(const PathRoot& root) {
  std::string folder;
  switch (root.kind) {
    case PathRootKind::Relative:
      return folder;
    case PathRootKind::Host:
      return "/";
    case PathRootKind::Drive:
      folder = DriveRoot(root.drive);
      break;
    case PathRootKind::Network:
      folder = Setting("VRUPDATE_UNC_ROOT", "/var/lib/vrupdate/unc");
      break;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::vector<std::string_view> PathParts(std::string_view rest, bool rooted) {
  std::vector<std::string_view> parts;
  parts.reserve(16);
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = rest.size();
    if (end > start) {
      const std::string_view part = rest.substr(start, end - start);
      if (!rooted) {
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
  return parts;
}

std::string LookUpParts(const std::string& root, const std::vector<std::string_view>& parts, bool& missing,
                        FileStatus& seen) {
  missing = false;
  seen = FileStatus{};
  // `name` as the next part of the path `to`.
  const auto append = [](std::string& to, std::string_view name) {
    if (!to.empty() && to != "/") to += '/';
    to += name;
  };
  std::size_t length = root.size() + 1;
  for (const std::string_view part : parts) length += part.size() + 1;
  const auto joined = [&](std::size_t count) {
    std::string joinedPath;
    joinedPath.reserve(length);
    joinedPath = root;
    for (std::size_t i = 0; i < count; ++i) append(joinedPath, parts[i]);
    return joinedPath;
  };
  // Most paths exist as written, or all but their last part does: one look
  // at the whole path, or at its folder, spares a look at every part.
  std::size_t known = 0;  // leading parts that exist as written
  bool lastMissing = false;  // the whole path was looked at and does not exist as written
  struct stat folderStatus {};
  bool folderLooked = false;  // folderStatus is that of the folder of the last part, as written
  std::string result;
  if (!root.empty() && !parts.empty()) {
    std::string folder = joined(parts.size() - 1);
    std::string whole = folder;
    append(whole, parts.back());
    struct stat wholeStatus {};
    if (Exists(whole, &wholeStatus)) {
      known = parts.size();
      StatusFromLinkStatus(whole, wholeStatus, seen);
      result = std::move(whole);
    } else {
      lastMissing = true;
      if (parts.size() > 1 && Exists(folder, &folderStatus)) {
        known = parts.size() - 1;
        folderLooked = true;
        result = std::move(folder);
      }
    }
  }
  if (known == 0) result = joined(0);

  bool resolving = true;
  bool asWritten = true;  // `result` is the path as written so far
  std::string found;
  for (std::size_t index = known; index < parts.size(); ++index) {
    const std::string_view part = parts[index];
    std::string_view name = part;
    if (resolving && part != "." && part != "..") {
      std::string candidate = result;
      append(candidate, part);
      if ((lastMissing && asWritten && index + 1 == parts.size()) || !Exists(candidate)) {
        const bool inLookedFolder = folderLooked && asWritten && index + 1 == parts.size();
        if (FindIgnoringCase(result, part, found, inLookedFolder ? &folderStatus : nullptr)) {
          name = found;
          asWritten = asWritten && found == part;
        } else {
          resolving = false;  // the rest does not exist yet: keep it as written
        }
      }
    }
    append(result, name);
  }
  if (result.empty() && !root.empty()) result = root;
  // A part was looked for under every case and is not there.
  missing = !resolving;
  return result;
}

int ToHostPath(std::string_view text, std::string& host) {
  bool missing = false;
  FileStatus seen;
  return ToHostPath(text, host, missing, seen);
}

int ToHostPath(std::string_view text, std::string& host, bool& missing, FileStatus& seen) {
  host.clear();
  missing = false;
  seen = FileStatus{};
  std::string path;
  if (const int error = PathWithoutPrefix(text, path); error != 0) return error;
  const PathRoot root = RootOf(path);
  const std::string_view rest = std::string_view(path).substr(root.length);
  host = LookUpParts(RootFolder(root), PathParts(rest, root.kind != PathRootKind::Relative), missing, seen);
  if (!rest.empty() && IsSeparator(rest.back()) && (host.empty() || host.back() != '/')) host += '/';
  return 0;
}

}  // namespace platform
