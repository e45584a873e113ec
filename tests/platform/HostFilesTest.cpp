// Files that several users of a workstation share: what stands under a
// file's name is looked at without following a link, a link is replaced and
// never written through, and the temporaries of a killed program are removed
// by the next one that writes beside them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/host_files.h"
#include "support/TempDir.h"

using namespace vrtest;

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A process number that no process has: a child that has ended and been
// waited for.
pid_t GonePid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// What stands at the name before the replace, and what the replace must
// leave: the new content always, with the bits asked for or kept, and a link
// replaced without its target being read or changed.
TEST(HostFilesTest, ReplaceLooksAtTheNameItselfNeverThroughALink) {
  using platform::FileRole;
  struct Case {
    const char* what;
    bool planted;          // a link to a file outside stands at the name
    mode_t regular;        // a file of the name stands there with these bits (0: none)
    FileRole role;         // ReplaceOptions::role
    mode_t expectedMode;
  };
  const Case cases[] = {
      {"new name", false, 0, FileRole::RewrittenFile, 0644},
      {"own file 0640 rewritten keeps its bits", false, 0640, FileRole::RewrittenFile, 0640},
      {"file 0644 made private", false, 0644, FileRole::PrivateList, 0600},
      {"shared log 0600 gets a new file's bits", false, 0600, FileRole::SharedLogFile, 0644},
      {"link replaced", true, 0, FileRole::RewrittenFile, 0644},
      {"link replaced, private", true, 0, FileRole::PrivateList, 0600},
  };
  const mode_t oldMask = ::umask(0022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string target = dir.File("outside/secret.txt");
    WriteFile(target, "secret");
    ASSERT_EQ(::chmod(target.c_str(), 0400), 0);
    const std::string path = dir.File("log/vrExec.log");
    WriteFile(dir.File("log/other"), "");
    if (c.planted) {
      ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    }
    if (c.regular != 0) {
      WriteFile(path, "old");
      ASSERT_EQ(::chmod(path.c_str(), c.regular), 0);
    }

    platform::ReplaceOptions options;
    options.role = c.role;
    platform::ReplaceResult result;
    result.linkReplaced = !c.planted;  // must be set by the call
    ASSERT_EQ(platform::ReplaceFileContents(path, "new", options, &result), 0);

    EXPECT_FALSE(IsLink(path));
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(ModeOf(path), c.expectedMode);
    EXPECT_EQ(result.linkReplaced, c.planted);
    std::string read;
    platform::ReadFileInfo info;
    ASSERT_EQ(platform::ReadFileNoFollow(path, read, &info), 0);
    EXPECT_EQ(result.identity, info.identity);
    EXPECT_EQ(ReadFile(target), "secret");
    EXPECT_EQ(ModeOf(target), 0400u);
  }
  ::umask(oldMask);
}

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

// An append goes only into the version the caller knows; any other version
// (replaced, grown, a link, gone) is left alone and told apart.
TEST(HostFilesTest, AppendOnlyToTheVersionLastSeen) {
  struct Case {
    const char* what;
    void (*change)(const std::string& path, const std::string& folder);
    int expected;
  };
  const Case cases[] = {
      {"unchanged", [](const std::string&, const std::string&) {}, 0},
      {"replaced by another file",
       [](const std::string& path, const std::string& folder) {
         WriteFile(folder + "/other", "one\r\n");
         ASSERT_EQ(::rename((folder + "/other").c_str(), path.c_str()), 0);
       },
       ESTALE},
      {"grown by someone else",
       [](const std::string& path, const std::string&) {
         std::FILE* f = std::fopen(path.c_str(), "ab");
         ASSERT_NE(f, nullptr);
         std::fputs("x\r\n", f);
         std::fclose(f);
       },
       ESTALE},
      {"replaced by a link",
       [](const std::string& path, const std::string& folder) {
         WriteFile(folder + "/target", "one\r\n");
         ASSERT_EQ(::unlink(path.c_str()), 0);
         ASSERT_EQ(::symlink((folder + "/target").c_str(), path.c_str()), 0);
       },
       ELOOP},
      {"deleted", [](const std::string& path, const std::string&) { ASSERT_EQ(::unlink(path.c_str()), 0); }, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("vrExec.hst");
    platform::ReplaceResult written;
    ASSERT_EQ(platform::ReplaceFileContents(path, "one\r\n", platform::ReplaceOptions{}, &written), 0);
    c.change(path, dir.Path());
    std::string before;
    platform::ReadFileNoFollow(path, before);

    platform::FileIdentity after;
    EXPECT_EQ(platform::AppendFileContents(path, "two\r\n", written.identity, after), c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(ReadFile(path), "one\r\ntwo\r\n");
      std::string data;
      platform::ReadFileInfo info;
      ASSERT_EQ(platform::ReadFileNoFollow(path, data, &info), 0);
      EXPECT_EQ(after, info.identity);
      // The identity just returned allows the next append.
      EXPECT_EQ(platform::AppendFileContents(path, "three\r\n", after, after), 0);
      EXPECT_EQ(ReadFile(path), "one\r\ntwo\r\nthree\r\n");
    } else if (IsLink(path)) {
      EXPECT_EQ(ReadFile(dir.File("target")), "one\r\n");
    } else if (FileExists(path)) {
      EXPECT_EQ(ReadFile(path), before);
    }
  }
}

// Temporaries of replaces whose process is gone are removed by the first
// write of a process into their folder; those of a running process, other
// names, and folders not written into stay.
TEST(HostFilesTest, StaleTemporariesAreRemovedBesideTheNextWrite) {
  TempDir dir;
  const std::string gone = std::to_string(GonePid());
  const std::string running = "1";  // the first process of the system runs as long as it does
  const std::string stale[] = {
      "vrExec.hst.vrtmp" + gone + "_0",
      "vrAplicaPatch.exe.vrtmp" + gone + "_17",
  };
  const std::string kept[] = {
      "vrExec.log.vrtmp" + running + "_2",
      "RESULTUPDATE.TXT.vrtmp" + gone + "_",
      "notes.vrtmp" + gone + "_1x",
      "vrExec.req",
      "other/vrExec.hst.vrtmp" + gone + "_3",
  };
  for (const auto& name : stale) WriteFile(dir.File("log/" + name), "half");
  for (const auto& name : kept) WriteFile(dir.File("log/" + name), "keep");
  ASSERT_EQ(::symlink(dir.File("outside").c_str(), dir.File("log/vrVerify.lcm.vrtmp" + gone + "_4").c_str()), 0);

  ASSERT_EQ(platform::ReplaceFileContents(dir.File("log/vrExec.log"), "new"), 0);

  for (const auto& name : stale) EXPECT_FALSE(FileExists(dir.File("log/" + name))) << name;
  EXPECT_FALSE(IsLink(dir.File("log/vrVerify.lcm.vrtmp" + gone + "_4")));
  for (const auto& name : kept) EXPECT_EQ(ReadFile(dir.File("log/" + name)), "keep") << name;
}

}  // namespace

namespace {

// A copy into a new file takes the bytes, the permission bits and the
// last-write time (to the nanosecond) of its source; an existing target, a
// source that is no regular file (a pipe too, without waiting on it) or that
// is missing are refused, and the refusal leaves an existing target as it
// was.
TEST(HostFilesTest, CopyToNewFileKeepsBitsAndTimeAndRefusesTheRest) {
  TempDir dir;
  WriteFile(dir.File("fonte.bin"), std::string(70000, 'x') + "fim");
  ASSERT_EQ(::chmod(dir.File("fonte.bin").c_str(), 0640), 0);
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.File("fonte.bin").c_str(), times, 0), 0);
  WriteFile(dir.File("vazio"), "");
  WriteFile(dir.File("existe"), "antes");
  ::mkdir(dir.File("pasta").c_str(), 0755);
  ASSERT_EQ(::mkfifo(dir.File("cano").c_str(), 0644), 0);

  ASSERT_EQ(platform::CopyToNewFile(dir.File("fonte.bin"), dir.File("copia.bin")), 0);
  EXPECT_EQ(ReadFile(dir.File("copia.bin")), ReadFile(dir.File("fonte.bin")));
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("copia.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  ASSERT_EQ(platform::CopyToNewFile(dir.File("vazio"), dir.File("copia-vazia")), 0);
  EXPECT_EQ(ReadFile(dir.File("copia-vazia")), "");

  const struct {
    const char* from;
    const char* to;
    int error;
  } refused[] = {
      {"fonte.bin", "existe", EEXIST},
      {"pasta", "da-pasta", EISDIR},
      {"falta", "da-falta", ENOENT},
      {"cano", "do-cano", EINVAL},  // a pipe: refused at once, never waited on
  };
  for (const auto& row : refused) {
    EXPECT_EQ(platform::CopyToNewFile(dir.File(row.from), dir.File(row.to)), row.error) << row.from;
  }
  EXPECT_EQ(ReadFile(dir.File("existe")), "antes");
  EXPECT_FALSE(FileExists(dir.File("da-pasta")));
  EXPECT_FALSE(FileExists(dir.File("da-falta")));
  EXPECT_FALSE(FileExists(dir.File("do-cano")));
}

}  // namespace
