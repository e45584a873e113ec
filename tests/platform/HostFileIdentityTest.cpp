// The version of a file: a file written again by someone else is another
// version than the one a program last wrote or read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/host_file_identity.h"
#include "platform/host_file_replace.h"
#include "support/TempDir.h"

using namespace vrtest;

namespace {

// Writes `data` over the start of the file `path`, in place (same inode, no
// truncation), as another program does that rewrites a record of a file.
void RewriteInPlace(const std::string& path, const std::string& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
  EXPECT_EQ(::close(fd), 0);
}

// A file written again in place, to the same size and within the same second
// as the version a program last wrote, is another version: the change time's
// fraction of a second tells them apart, and an append that knew the first
// version is refused, so that it never adds to a file it has not read.
TEST(FileIdentityTest, ARewriteInPlaceToTheSameSizeWithinASecondIsAnotherVersion) {
  TempDir dir;
  const std::string path = dir.File("vrExec.hst");
  platform::ReplaceResult written;
  struct stat rewritten {};
  // The file system's clock may be coarser than a nanosecond: the file is
  // written again until its change time moves, and all of it again when that
  // move crossed into the next second.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool sameSecond = false;
  while (!sameSecond && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(platform::ReplaceFileContents(path, "one\r\n", {}, &written), 0);
    do {
      RewriteInPlace(path, "two\r\n");
      ASSERT_EQ(::stat(path.c_str(), &rewritten), 0);
    } while (rewritten.st_ctim.tv_sec == written.identity.changeSeconds &&
             rewritten.st_ctim.tv_nsec == written.identity.changeNanoseconds &&
             std::chrono::steady_clock::now() < deadline);
    sameSecond = rewritten.st_ctim.tv_sec == written.identity.changeSeconds &&
                 rewritten.st_ctim.tv_nsec != written.identity.changeNanoseconds;
  }
  ASSERT_TRUE(sameSecond) << "the change time never moved within one second";

  platform::FileIdentity now;
  ASSERT_EQ(platform::IdentifyFile(path, now), 0);
  EXPECT_EQ(now.inode, written.identity.inode);
  EXPECT_EQ(now.size, written.identity.size);
  EXPECT_EQ(now.changeSeconds, written.identity.changeSeconds);
  EXPECT_NE(now, written.identity);

  platform::FileIdentity appended;
  EXPECT_EQ(platform::AppendFileContents(path, "three\r\n", written.identity, appended), ESTALE);
  EXPECT_EQ(ReadFile(path), "two\r\n");
}

}  // namespace
