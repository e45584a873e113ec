// Reads of the host layer that fail for want of memory leave no descriptor
// open. This program replaces the allocation of the whole program
// (FailingAllocation.cpp) so that a test can make its n-th allocation from a
// given moment fail, and tries every n until the read gets through.
#include <dirent.h>
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/allocation/FailingAllocation.h"
#include "platform/host_file_status.h"
#include "platform/host_file_streams.h"
#include "platform/host_paths.h"
#include "support/TempDir.h"

namespace {

using vrtest::TempDir;
using vrtest::WriteFile;

int OpenDescriptors() {
  int count = 0;
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  while (const dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(fds);
  return count - 1;  // the listing's own
}

// Runs `read` with its first, second, third... allocation failing, until it
// runs through; after each failure the descriptors open are those before.
// Answers how many failures it went through.
int FailEachAllocation(const std::function<void()>& read) {
  const int before = OpenDescriptors();
  int failures = 0;
  for (long n = 0; n < 100000; ++n) {
    bool failed = false;
    vrtest::FailAllocationAfter(n);
    try {
      read();
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    vrtest::FailAllocationAfter(-1);
    EXPECT_EQ(OpenDescriptors(), before) << "after allocation " << n << " failed";
    if (!failed) break;
    ++failures;
  }
  return failures;
}

TEST(AllocationFailureTest, ReadsLeaveNoDescriptorOpen) {
  TempDir dir;
  WriteFile(dir.File("log/vrExec.log"), std::string(300000, 'l'));
  for (int i = 0; i < 40; ++i) WriteFile(dir.File("log/file" + std::to_string(i) + ".txt"), "x");

  EXPECT_GT(FailEachAllocation([&] {
              std::string data;
              platform::ReadFileInfo info;
              // The allocations are what is counted, not the answer.
              (void)platform::ReadFileNoFollow(dir.File("log/vrExec.log"), data, &info);
            }),
            0);
  EXPECT_GT(FailEachAllocation([&] {
              std::string data;
              (void)platform::ReadWholeFile(dir.File("log/vrExec.log"), data);
            }),
            0);
  EXPECT_GT(FailEachAllocation([&] {
              std::vector<platform::FolderEntry> entries;
              (void)platform::ListFolder(dir.File("log"), entries);
            }),
            0);
}

TEST(AllocationFailureTest, NameLookUpLeavesNoDescriptorOpen) {
  TempDir dir;
  // The look-up keeps what it read of a folder: each try looks into a new
  // one, written in another case than on the disk. (A first look-up opens
  // what the look-ups keep open for good.)
  WriteFile(dir.File("warm/a.txt"), "x");
  std::string host;
  ASSERT_EQ(platform::ToHostPath(dir.File("WARM/A.TXT"), host), 0);
  int round = 0;
  EXPECT_GT(FailEachAllocation([&] {
              const std::string folder = "folder" + std::to_string(round++);
              for (int i = 0; i < 30; ++i) WriteFile(dir.File(folder + "/name" + std::to_string(i)), "x");
              std::string found;
              // The text holds no quote, so the answer is 0; what counts here
              // is that no descriptor stays open when an allocation fails.
              static_cast<void>(platform::ToHostPath(dir.File(folder + "/NAME7"), found));
            }),
            0);
}

}  // namespace
