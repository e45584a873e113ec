// Files read whole or in part and streams written behind: a read never
// follows a link nor waits on a pipe, a file read from a shared folder has a
// bound, and a stream that fails to write says so when it is closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "FileChecks.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_status.h"
#include "platform/host_file_streams.h"
#include "platform/host_processes.h"
#include "support/TempDir.h"
#include "updatefile/FaultyFiles.h"

using namespace vrtest;

namespace {

// A link where a shared file should be: it is neither read, nor made
// writable, nor given bits; a pipe does not stop the reader.
TEST(HostFilesTest, LinksAndOtherThingsAreNotFollowed) {
  TempDir dir;
  const std::string target = dir.File("outside/secret.txt");
  WriteFile(target, "secret");
  ASSERT_EQ(::chmod(target.c_str(), 0400), 0);
  const std::string link = dir.File("log/RESULTUPDATE.TXT");
  WriteFile(dir.File("log/other"), "");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const std::string pipe = dir.File("log/vrExec.hst");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);

  std::string data = "stale";
  EXPECT_EQ(platform::ReadFileNoFollow(link, data), ELOOP);
  EXPECT_EQ(data, "");
  EXPECT_EQ(platform::ReadFileNoFollow(pipe, data), EINVAL);
  EXPECT_EQ(platform::ReadFileNoFollow(dir.File("log"), data), EINVAL);

  platform::FileStatus status;
  ASSERT_EQ(platform::StatFileNoFollow(link, status), 0);
  EXPECT_TRUE(status.exists);
  EXPECT_TRUE(status.isLink);
  EXPECT_FALSE(status.isRegular);

  EXPECT_EQ(platform::SetReadOnly(link, false), 0);
  EXPECT_EQ(platform::SetReadOnly(link, true), ELOOP);
  EXPECT_EQ(ModeOf(target), 0400u);
  EXPECT_EQ(ReadFile(target), "secret");
}

// Who a file read belongs to and who may write it, taken from the open file.
TEST(HostFilesTest, ReadTellsOwnerAndWhoMayWrite) {
  TempDir dir;
  struct Case {
    const char* what;
    bool otherOwner;
    mode_t mode;
    bool ownedByUser;
    bool writableByOthers;
  };
  const Case cases[] = {
      {"own, private", false, 0600, true, false},
      {"own, readable by all", false, 0644, true, false},
      {"own, group may write", false, 0660, true, true},
      {"own, anyone may write", false, 0666, true, true},
      {"another user's", true, 0600, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File(std::string(c.what) + ".lcm");
    WriteFile(path, "a;b\r\n");
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    if (c.otherOwner) {
      if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
      ASSERT_EQ(::chown(path.c_str(), ::geteuid() + 4321, static_cast<gid_t>(-1)), 0);
    }
    std::string data;
    platform::ReadFileInfo info;
    ASSERT_EQ(platform::ReadFileNoFollow(path, data, &info), 0);
    EXPECT_EQ(data, "a;b\r\n");
    EXPECT_EQ(info.ownedByUser, c.ownedByUser);
    EXPECT_EQ(info.writableByOthers, c.writableByOthers);
    EXPECT_EQ(info.identity.size, 5);
  }
}

// A stream written behind that fails to write (the disk full) keeps failing
// and says so when it is closed, with the first error, also when the
// failed write was the last the stream had to do (two buffers of 64 KiB,
// the second cut short by the limit).
TEST(HostFilesTest, WrittenBehindStreamReportsItsFirstWriteErrorAtClose) {
  TempDir dir;
  int code = -1;
  ASSERT_EQ(platform::RunProgramAndWait(VRUPDATE_FILES_CHILD,
                                        {"files_child", "written-behind", dir.File("download.vrpart"), "100000",
                                         "131072", dir.File("result")},
                                        code),
            0);
  ASSERT_EQ(code, 0);
  long long accepted = 0;
  int closed = 0, error = 0;
  ASSERT_EQ(std::sscanf(ReadFile(dir.File("result")).c_str(), "%lld %d %d", &accepted, &closed, &error), 3);
  EXPECT_EQ(closed, EOF);
  EXPECT_EQ(error, EFBIG);
  EXPECT_LT(accepted, 131072);
  EXPECT_EQ(ReadFile(dir.File("download.vrpart")).size(), 100000u);
  EXPECT_EQ(ModeOf(dir.File("download.vrpart")), 0600u);
}

// The reads and the sync of a named file never follow a link and never wait
// on a pipe; they take regular files only.
TEST(HostFilesTest, ReadsAndSyncTakeRegularFilesOnly) {
  TempDir dir;
  WriteFile(dir.File("target"), "secret");
  ASSERT_EQ(::symlink(dir.File("target").c_str(), dir.File("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  ::mkdir(dir.File("folder").c_str(), 0755);
  vrtest::MakeSocketFile(dir.File("socket"));  // refused by the open itself, before its type is seen
  WriteFile(dir.File("file"), "plain");
  const struct {
    const char* name;
    int error;
  } rows[] = {{"link", ELOOP},    {"pipe", EINVAL},    {"folder", EINVAL},
              {"socket", EINVAL}, {"missing", ENOENT}, {"file", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string data = "stale";
    EXPECT_EQ(platform::ReadWholeFile(dir.File(row.name), data), row.error);
    EXPECT_EQ(data, row.error == 0 ? "plain" : "");
    EXPECT_EQ(platform::SyncFile(dir.File(row.name)), row.error);
  }
}

// A file read whole from a shared folder has a bound: one larger is refused
// with EFBIG from the size the open file states, before a byte is read, so
// that a sparse file of any size costs nothing; the size found is told for
// the caller's message.
TEST(HostFilesTest, BoundedReadRefusesALargerFileWithoutReadingIt) {
  TempDir dir;
  WriteFile(dir.File("small"), "0123456789");
  const std::string sparse = dir.File("sparse");
  WriteFile(sparse, "");
  constexpr long long kPlanted = 512LL << 20;
  ASSERT_EQ(::truncate(sparse.c_str(), kPlanted), 0);
  const struct {
    const char* name;
    std::uint64_t limit;
    int error;
    std::int64_t size;  // ReadFileInfo::identity.size
  } rows[] = {
      {"small", 11, 0, 10},
      {"small", 10, 0, 10},
      {"small", 9, EFBIG, 10},
      {"small", 0, EFBIG, 10},
      {"small", platform::kNoReadLimit, 0, 10},
      {"sparse", 1 << 20, EFBIG, kPlanted},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " limit " + std::to_string(row.limit));
    std::string data = "stale";
    platform::ReadFileInfo info;
    EXPECT_EQ(platform::ReadFileNoFollow(dir.File(row.name), data, &info, row.limit), row.error);
    EXPECT_EQ(data, row.error == 0 ? "0123456789" : "");
    EXPECT_EQ(info.identity.size, row.size);
  }
  // The same refusals as an unbounded read for what is not a regular file.
  WriteFile(dir.File("target"), "secret");
  ASSERT_EQ(::symlink(dir.File("target").c_str(), dir.File("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  std::string data;
  EXPECT_EQ(platform::ReadFileNoFollow(dir.File("link"), data, nullptr, 100), ELOOP);
  EXPECT_EQ(platform::ReadFileNoFollow(dir.File("pipe"), data, nullptr, 100), EINVAL);
}

// The start of a file, with the whole file's size: a caller that keeps only
// the newest part of a large file reads no more than it keeps.
TEST(HostFilesTest, ReadFileStartReadsTheFirstBytesAndTellsTheWholeSize) {
  TempDir dir;
  WriteFile(dir.File("log"), "newest run\nolder run\n");
  const std::string sparse = dir.File("sparse");
  WriteFile(sparse, "head");
  constexpr long long kPlanted = 512LL << 20;
  ASSERT_EQ(::truncate(sparse.c_str(), kPlanted), 0);
  const struct {
    const char* name;
    std::size_t count;
    std::string expected;
    std::int64_t size;
  } rows[] = {
      {"log", 11, "newest run\n", 21},
      {"log", 21, "newest run\nolder run\n", 21},
      {"log", 1000, "newest run\nolder run\n", 21},
      {"log", 0, "", 21},
      {"sparse", 6, std::string("head\0\0", 6), kPlanted},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " count " + std::to_string(row.count));
    std::string data = "stale";
    std::int64_t size = -1;
    platform::ReadFileInfo info;
    ASSERT_EQ(platform::ReadFileStart(dir.File(row.name), row.count, data, size, &info), 0);
    EXPECT_EQ(data, row.expected);
    EXPECT_EQ(size, row.size);
    EXPECT_EQ(info.identity.size, row.size);
    EXPECT_TRUE(info.ownedByUser);
  }
  ASSERT_EQ(::symlink(dir.File("log").c_str(), dir.File("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  std::string data = "stale";
  std::int64_t size = -1;
  EXPECT_EQ(platform::ReadFileStart(dir.File("link"), 4, data, size), ELOOP);
  EXPECT_EQ(platform::ReadFileStart(dir.File("pipe"), 4, data, size), EINVAL);
  EXPECT_EQ(platform::ReadFileStart(dir.File("missing"), 4, data, size), ENOENT);
  EXPECT_EQ(data, "");
}

// A file that grows between the look at its size and the read (here: whose
// stated size is smaller than what it holds) is read no further than one
// byte past the limit.
TEST(HostFilesTest, BoundedReadStopsOneBytePastTheLimitWhenTheFileGrew) {
  TempDir dir;
  WriteFile(dir.File("growing"), std::string(100, 'g'));
  platform::SystemCallOverride override;
  static int (*hostFstat)(int, struct stat*) = nullptr;
  hostFstat = override.Calls().fstat;
  override.Calls().fstat = [](int fd, struct stat* status) {
    const int done = hostFstat(fd, status);
    status->st_size = 10;  // as it was a moment before
    return done;
  };
  std::string data = "stale";
  platform::ReadFileInfo info;
  EXPECT_EQ(platform::ReadFileNoFollow(dir.File("growing"), data, &info, 50), EFBIG);
  EXPECT_EQ(data, "");
  EXPECT_EQ(info.identity.size, 51);
  EXPECT_EQ(platform::ReadFileNoFollow(dir.File("growing"), data, &info, 100), 0);
  EXPECT_EQ(data, std::string(100, 'g'));
}

}  // namespace
