// Putting the new version of a file in place: its date, its bits and its
// name, each part's failure answered on its own, and never the name without
// the bits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/host_file_replace.h"
#include "support/TempDir.h"
#include "updatefile/FaultyFiles.h"

namespace {

using vrtest::ReadFile;
using vrtest::WriteFile;

// A fixed last-write time in Unix seconds, passed as lastWriteUnix; a file at the name whose mtime
// equals it shows that the date was set on the version that now stands there.
constexpr std::int64_t kDate = 1577934244;

// Uses lstat, so a link at the path is described itself and not its target; a failed call is
// recorded as a test failure and the zeroed struct is still returned.
struct stat Status(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(PlaceNewVersionTest, EachPartAnswersOnItsOwnAndTheNameComesOnlyWithTheBits) {
  // Pins the umask so the modes of files created here are fixed. Without write bits for group and
  // others, a plain new file comes out 0644.
  const vrtest::ScopedUmask mask(022);
  struct Row {
    const char* what;
    mode_t installed;  // 0: nothing at the name
    std::string content;
    std::function<void(platform::NewVersionOptions&)> options;
    std::function<void(vrtest::FaultyFiles&)> faults;
    // Read field by field as date, bits, publish, published, mode; each of the first three is an
    // error number, with 0 for success.
    platform::NewVersionResult expected;
    mode_t mode;  // of what stands at the name afterwards
    bool dated;   // the name holds a file of kDate
  };
  const auto none = [](vrtest::FaultyFiles&) {};
  const auto replacing = [](platform::NewVersionOptions&) {};
  // Worked cases: with writable set, 0440 gains the owner write bit, 0440 | 0200 = 0640. A refused
  // date still publishes, but the name is left undated. A refused fchmod on a new file costs
  // nothing when it already has the 0644 it needs.
  const Row rows[] = {
      {"a program replaced", 0750, "new", replacing, none, {0, 0, 0, true, 0750}, 0750, true},
      {"its bits refused", 0750, "new", replacing, [](vrtest::FaultyFiles& f) { f.Fail("fchmod", "/new", EPERM); },
       {0, EPERM, 0, false, 0750}, 0750, false},
      {"its date refused", 0750, "new", replacing, [](vrtest::FaultyFiles& f) { f.Fail("futimens", "/new", EPERM); },
       {EPERM, 0, 0, true, 0750}, 0750, false},
      {"its name refused", 0750, "new", replacing, [](vrtest::FaultyFiles& f) { f.Fail("rename", "/name", EBUSY); },
       {0, 0, EBUSY, false, 0750}, 0750, false},
      {"a read-only file at the name, not replaced", 0440, "new",
       [](platform::NewVersionOptions& o) { o.publish = platform::PublishRule::ReplaceUnlessReadOnly; }, none,
       {0, 0, EACCES, false, 0440}, 0440, false},
      {"a read-only file, the new version writable", 0440, "new",
       [](platform::NewVersionOptions& o) { o.writable = true; }, none, {0, 0, 0, true, 0640}, 0640, true},
      {"a free name only, taken", 0644, "new",
       [](platform::NewVersionOptions& o) { o.publish = platform::PublishRule::NoReplace; }, none,
       {0, 0, EEXIST, false, 0644}, 0644, false},
      {"a new program", 0, "#!/bin/sh\n", [](platform::NewVersionOptions& o) { o.runnableWhenProgram = true; }, none,
       {0, 0, 0, true, 0755}, 0755, true},
      {"a new program unpacked", 0, "#!/bin/sh\n", replacing, none, {0, 0, 0, true, 0644}, 0644, true},
      {"a new file with the bits it must have, none set", 0, "text", replacing,
       [](vrtest::FaultyFiles& f) { f.Fail("fchmod", "/new", EPERM); }, {0, 0, 0, true, 0644}, 0644, true},
  };
  // Each row gets a fresh folder, so files left by one row never meet the next.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    vrtest::TempDir dir;
    const std::string name = dir.File("name");
    const std::string whole = dir.File("new");
    // With installed 0 nothing stands at the name, as the new-file rows need.
    if (row.installed != 0) {
      WriteFile(name, "old");
      ASSERT_EQ(::chmod(name.c_str(), row.installed), 0);
    }
    WriteFile(whole, row.content);
    platform::NewVersionOptions options;
    options.replaced = name;
    options.lastWriteUnix = kDate;
    // The shared options are set first so a row's lambda can override any of them. `replaced`
    // names the file whose bits the new version takes, for example 0750 in the first row.
    row.options(options);
    platform::NewVersionResult result;
    {
      // The block ends the FaultyFiles before the checks below, so its injected failures touch
      // only the PlaceNewVersion call.
      vrtest::FaultyFiles files;
      row.faults(files);
      result = platform::PlaceNewVersion(whole, name, options);
    }
    EXPECT_EQ(result.date, row.expected.date);
    EXPECT_EQ(result.bits, row.expected.bits);
    EXPECT_EQ(result.publish, row.expected.publish);
    EXPECT_EQ(result.published, row.expected.published);
    EXPECT_EQ(result.mode, row.expected.mode);
    EXPECT_EQ(ReadFile(name), row.expected.published ? row.content : "old");
    // A published version was renamed onto the name, so its own path is gone; an unpublished one
    // stays where it was.
    EXPECT_EQ(access(whole.c_str(), F_OK) == 0, !row.expected.published) << "an unpublished version is the caller's";
    EXPECT_EQ(Status(name).st_mode & 07777, row.mode);
    EXPECT_EQ(Status(name).st_mtim.tv_sec == kDate, row.dated);
  }
}

// A version already under its name gets its date and bits there; with no
// version replaced, the bits of a new file.
TEST(PlaceNewVersionTest, AVersionAlreadyInPlaceGetsItsDateAndBits) {
  const vrtest::ScopedUmask mask(022);
  vrtest::TempDir dir;
  WriteFile(dir.File("backup"), "old");
  ASSERT_EQ(::chmod(dir.File("backup").c_str(), 0700), 0);
  WriteFile(dir.File("name"), "new");
  ASSERT_EQ(::chmod(dir.File("name").c_str(), 0600), 0);
  platform::NewVersionOptions options;
  options.replaced = dir.File("backup");
  options.lastWriteUnix = kDate;
  // Here the new version and the name are one path, so nothing is renamed. The 0700 of the backup
  // replaces the 0600 at the name, and the backup keeps its content.
  options.publish = platform::PublishRule::AlreadyInPlace;
  const platform::NewVersionResult result = platform::PlaceNewVersion(dir.File("name"), dir.File("name"), options);
  EXPECT_TRUE(result.published);
  EXPECT_EQ(result.bits, 0);
  EXPECT_EQ(Status(dir.File("name")).st_mode & 07777, 0700u);
  EXPECT_EQ(Status(dir.File("name")).st_mtim.tv_sec, kDate);
  EXPECT_EQ(ReadFile(dir.File("backup")), "old");
}

// The new version itself is changed, never what a link at its name points
// to; asked to wait for the disk, it does so before it takes the name.
TEST(PlaceNewVersionTest, NoLinkIsFollowedAndTheDiskComesBeforeTheName) {
  vrtest::TempDir dir;
  WriteFile(dir.File("target"), "someone else's");
  ASSERT_EQ(::chmod(dir.File("target").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(dir.File("target").c_str(), dir.File("link").c_str()), 0);
  WriteFile(dir.File("name"), "old");
  ASSERT_EQ(::chmod(dir.File("name").c_str(), 0755), 0);
  platform::NewVersionOptions options;
  options.replaced = dir.File("name");
  // The new version given is a link. Refusing it with ELOOP in bits leaves the target's 0600
  // unchanged and stops the name.
  const platform::NewVersionResult refused = platform::PlaceNewVersion(dir.File("link"), dir.File("name"), options);
  EXPECT_EQ(refused.bits, ELOOP);
  EXPECT_FALSE(refused.published);
  EXPECT_EQ(Status(dir.File("target")).st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(dir.File("name")), "old");

  WriteFile(dir.File("new"), "new");
  options.sync = true;
  vrtest::FaultyFiles files;
  // Only fsync and rename are recorded. Expecting fsync on the new file before the rename shows
  // its data reaches the disk before the name points at it.
  files.Count({"fsync", "rename"});
  ASSERT_TRUE(platform::PlaceNewVersion(dir.File("new"), dir.File("name"), options).published);
  EXPECT_EQ(files.Operations(), (std::vector<std::string>{"fsync", "rename"}));
  EXPECT_EQ(files.Paths("fsync"), std::vector<std::string>{dir.File("new")});
}

}  // namespace
