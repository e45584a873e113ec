#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/host_file_modes.h"
#include "platform/host_file_status.h"
#include "support/TempDir.h"

using namespace vrtest;

namespace {

// A file marked read-only (owner write bit clear) is neither deleted nor
// replaced, also for a privileged user; it may still be moved to a free name.
TEST(ReadOnlyFilesTest, ReadOnlyFilesAreNeitherDeletedNorReplaced) {
  TempDir dir;
  WriteFile(dir.File("locked"), "locked");
  WriteFile(dir.File("new"), "new");
  ASSERT_EQ(::chmod(dir.File("locked").c_str(), 0444), 0);

  EXPECT_EQ(platform::RemoveUnlessReadOnly(dir.File("locked")), EACCES);
  EXPECT_EQ(platform::RenameUnlessReadOnly(dir.File("new"), dir.File("locked")), EACCES);
  EXPECT_EQ(ReadFile(dir.File("locked")), "locked");
  EXPECT_EQ(ReadFile(dir.File("new")), "new");

  EXPECT_EQ(platform::RenameUnlessReadOnly(dir.File("locked"), dir.File("aside")), 0);
  EXPECT_EQ(ReadFile(dir.File("aside")), "locked");
  ASSERT_EQ(platform::SetReadOnly(dir.File("aside"), false), 0);
  EXPECT_EQ(platform::RemoveUnlessReadOnly(dir.File("aside")), 0);
  EXPECT_FALSE(FileExists(dir.File("aside")));
}

}  // namespace
