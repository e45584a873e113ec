/*
 * Makes, reuses and removes one private temporary folder per process; its path lives in a
 * namespace variable guarded by folderMutex. MakeRunTemporaryFolder reuses the remembered folder
 * while it is still a directory owned by this user, and otherwise makes a new one with mkdtemp and
 * registers its removal at exit, once. RemoveTree deletes depth first and checks entries with
 * lstat, so links are removed as files.
 */
#include "platform/host_temporary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/file_system_calls.h"
#include "platform/host_file_status.h"

namespace platform {

namespace {

std::mutex folderMutex;
std::string folder;
bool removalRegistered = false;

}  // namespace

int RemoveTree(const std::string& path) {
  struct stat st {};
  // A path that is already gone counts as removed.
  if (SystemCalls().lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISDIR(st.st_mode)) return RemoveFile(path);
  int first = 0;
  std::vector<FolderEntry> entries;
  // A listing error is remembered, but the entries that were read are still removed; the answer is
  // the first error of any step.
  if (const int e = ListFolder(path, entries); e != 0) first = e;
  for (const FolderEntry& entry : entries) {
    const std::string child = path + "/" + entry.name;
    const int e = entry.isDirectory ? RemoveTree(child) : RemoveFile(child);
    if (e != 0 && first == 0) first = e;
  }
  if (const int e = RemoveFolder(path); e != 0 && first == 0) first = e;
  return first;
}

std::string RunTemporaryFolder(const std::string& base) {
  std::string made, parent;
  return MakeRunTemporaryFolder(base, made, parent) == 0 ? made : std::string();
}

int MakeRunTemporaryFolder(const std::string& base, std::string& made, std::string& parent) {
  made.clear();
  std::lock_guard<std::mutex> guard(folderMutex);
  parent = base;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  if (parent.empty() || parent.front() != '/') parent = "/tmp";
  if (!folder.empty()) {
    struct stat st {};
    // lstat does not follow links, so a link put in the folder's place fails the directory test
    // and a new folder is made.
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
      made = folder;
      return 0;
    }
    folder.clear();  // gone or replaced: a new one is made
  }
  std::string pattern = parent + "/vrupdate-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return errno;
  struct stat st {};
  if (::lstat(pattern.c_str(), &st) != 0) return errno;
  // Any group or other permission bit, another owner or a non-directory is refused with EPERM, and
  // `folder` stays unset.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return EPERM;
  folder = pattern;
  if (!removalRegistered) {
    // Set under the lock, so later new folders add no further exit handlers.
    removalRegistered = true;
    std::atexit([] { RemoveRunTemporaryFolder(); });
  }
  made = folder;
  return 0;
}

void RemoveRunTemporaryFolder() {
  std::lock_guard<std::mutex> guard(folderMutex);
  if (folder.empty()) return;
  // Best effort: what stays is private to the user (0700), and the next
  // folder of a run is a new one.
  (void)RemoveTree(folder);
  folder.clear();
}

}  // namespace platform
