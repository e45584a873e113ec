#pragma once
// Looks of the file tests at what stands under a name, taken with the
// system's own calls (never through the host layer under test).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace vrtest {

// The permission bits of what stands at `path` itself (a link is not
// followed).
inline mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// True when `path` itself is a symbolic link.
inline bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace vrtest
