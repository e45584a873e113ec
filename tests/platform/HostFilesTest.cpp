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
#include <string_view>
#include <vector>

#include "platform/host_files.h"
#include "platform/host_processes.h"
#include "support/TempDir.h"
#include "updatefile/FaultyFiles.h"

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
  const ScopedUmask mask(0022);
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
      {"given a set-id bit",
       [](const std::string& path, const std::string&) { ASSERT_EQ(::chmod(path.c_str(), 04666), 0); }, EPERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("vrExec.hst");
    platform::ReplaceResult written;
    ASSERT_EQ(platform::ReplaceFileContents(path, "one\r\n", platform::ReplaceOptions{}, &written), 0);
    c.change(path, dir.Path());
    std::string before;
    // Read where it is a file of its own; a link or no file is checked otherwise.
    (void)platform::ReadFileNoFollow(path, before);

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

  ASSERT_EQ(platform::ReplaceFileContents(dir.File("log/vrExec.log"), "new", {}), 0);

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

namespace {

using platform::FileRole;
using platform::ModeBasis;

ModeBasis Basis(unsigned mode, bool own = true) { return ModeBasis{true, mode, own, false, -1}; }

// The bits of every role, from the bits of the file each is made from and
// the umask: never a set-id or sticky bit, and nothing wider than a new file
// gets from a file another user owns.
TEST(ModeForTest, EachRoleGivesItsOwnBitsAndNeverSetIdOrSticky) {
  struct Row {
    const char* what;
    FileRole role;
    ModeBasis basis;
    mode_t umask;
    unsigned expected;
  };
  ModeBasis program;
  program.program = true;
  const Row rows[] = {
      {"shared log, new", FileRole::SharedLogFile, {}, 022, 0644},
      {"shared log over a set-id file of anyone", FileRole::SharedLogFile, Basis(06777, false), 022, 0644},
      {"shared log over a file of its own", FileRole::SharedLogFile, Basis(0600), 022, 0644},
      {"shared log, umask 077", FileRole::SharedLogFile, {}, 077, 0600},
      {"private list", FileRole::PrivateList, Basis(06777, false), 0, 0600},
      {"copy of a private configuration", FileRole::ConfigurationCopy, Basis(0600), 0, 0600},
      {"copy of a configuration readable by all", FileRole::ConfigurationCopy, Basis(0644, false), 077, 0644},
      {"copy of a set-id runnable configuration", FileRole::ConfigurationCopy, Basis(06777), 022, 0666},
      {"copy of no configuration known", FileRole::ConfigurationCopy, {}, 0, 0600},
      {"own configuration rewritten", FileRole::RewrittenFile, Basis(0640), 077, 0640},
      {"own set-id configuration rewritten", FileRole::RewrittenFile, Basis(06755), 022, 0644},
      {"another user's configuration rewritten", FileRole::RewrittenFile, Basis(06777, false), 022, 0644},
      {"another user's private configuration", FileRole::RewrittenFile, Basis(0600, false), 022, 0600},
      {"new name rewritten", FileRole::RewrittenFile, {}, 027, 0640},
      {"installed copy of a program", FileRole::InstalledCopy, Basis(0755, false), 077, 0755},
      {"installed copy of a set-id program", FileRole::InstalledCopy, Basis(05755, false), 0, 0755},
      {"new version of a set-id program", FileRole::NewVersion, Basis(06755, false), 0, 0755},
      {"new version of a read-only file", FileRole::NewVersion, Basis(0444), 022, 0444},
      {"new program fetched", FileRole::NewVersion, program, 022, 0755},
      {"new program fetched, umask 077", FileRole::NewVersion, program, 077, 0700},
      {"new file fetched", FileRole::NewVersion, {}, 022, 0644},
      {"program written out", FileRole::ProgramFile, Basis(07777, false), 077, 0755},
      {"any new file", FileRole::NewFile, {}, 002, 0664},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ScopedUmask mask(row.umask);
    EXPECT_EQ(platform::ProcessUmask(), row.umask);
    EXPECT_EQ(platform::ModeFor(row.role, row.basis), row.expected);
  }
}

// The umask is read once, not at every file written: a change the host
// layer is not told of is not seen until it reads the umask again.
TEST(ModeForTest, TheUmaskIsReadOnceUntilReadAgain) {
  const ScopedUmask mask(022);
  ::umask(077);
  EXPECT_EQ(platform::ProcessUmask(), 022u);
  EXPECT_EQ(platform::ModeFor(FileRole::NewFile), 0644u);
  EXPECT_EQ(platform::RefreshProcessUmask(), 077u);
  EXPECT_EQ(platform::ProcessUmask(), 077u);
  EXPECT_EQ(platform::ModeFor(FileRole::NewFile), 0600u);
}

// A copy or a rewrite whose group is not that of its original: that group
// reads and writes it no more than everyone else could read and write the
// original.
TEST(ModeForTest, AnotherGroupGetsNoMoreThanEveryoneHad) {
  struct Row {
    FileRole role;
    unsigned basis;
    long long newGroup;
    unsigned expected;
  };
  const Row rows[] = {
      {FileRole::ConfigurationCopy, 0640, 100, 0640},  // the same group
      {FileRole::ConfigurationCopy, 0640, 200, 0600},
      {FileRole::ConfigurationCopy, 0664, 200, 0644},
      {FileRole::ConfigurationCopy, 0666, 200, 0666},
      {FileRole::RewrittenFile, 0660, 200, 0600},
      {FileRole::ConfigurationCopy, 0640, -1, 0640},  // not known
  };
  for (const Row& row : rows) {
    ModeBasis basis = Basis(row.basis);
    basis.group = 100;
    EXPECT_EQ(platform::ModeFor(row.role, basis, row.newGroup), row.expected)
        << std::oct << row.basis << " for group " << std::dec << row.newGroup;
  }
}

// What a file is called that is a program of this host.
TEST(ModeForTest, ProgramsAreKnownByTheirFirstBytes) {
  EXPECT_TRUE(platform::IsHostProgram(std::string("\x7F" "ELF\x02\x01", 6)));
  EXPECT_TRUE(platform::IsHostProgram("#!/bin/sh\n"));
  EXPECT_FALSE(platform::IsHostProgram("MZ\x90"));
  EXPECT_FALSE(platform::IsHostProgram("#"));
  EXPECT_FALSE(platform::IsHostProgram(""));
  EXPECT_FALSE(platform::IsHostProgram(std::string("\x7F" "EL", 3)));
  EXPECT_FALSE(platform::IsHostProgram(" #!/bin/sh"));
}

// Another user put a file with set-id bits under the name of a shared file
// of the log folder: the file written in its place is a new file of the
// running user, whatever the planted file's bits.
TEST(HostFilesTest, PlantedSetIdFileGivesNoBitsToTheFileWrittenInItsPlace) {
  const ScopedUmask mask(022);
  const bool root = ::geteuid() == 0;
  const struct {
    FileRole role;
    mode_t expected;
  } rows[] = {
      {FileRole::SharedLogFile, 0644},
      {FileRole::PrivateList, 0600},
      {FileRole::RewrittenFile, root ? 0644u : 0666u},  // another user's file is limited by the umask
  };
  for (const auto& row : rows) {
    TempDir dir;
    const std::string path = dir.File("log/vrVerify.log");
    WriteFile(path, "planted");
    ASSERT_EQ(::chmod(path.c_str(), 06777), 0);
    // Without root the file stays the running user's own, which may lose
    // its set-id bits only.
    if (root) {
      ASSERT_EQ(::chown(path.c_str(), ::geteuid() + 4321, static_cast<gid_t>(-1)), 0);
      ASSERT_EQ(::chmod(path.c_str(), 06777), 0);
    }
    platform::ReplaceOptions options;
    options.role = row.role;
    ASSERT_EQ(platform::ReplaceFileContents(path, "log", options), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, row.expected) << static_cast<int>(row.role);
  }
}

// A copy from a set-id source is not set-id; a copy that fails midway (the
// disk full) leaves a file that is its owner's alone, not one with the
// source's bits.
TEST(HostFilesTest, CopiedFileGetsItsBitsOnceWhole) {
  TempDir dir;
  WriteFile(dir.File("fonte"), std::string(200000, 'p'));
  ASSERT_EQ(::chmod(dir.File("fonte").c_str(), 05755), 0);
  ASSERT_EQ(platform::CopyToNewFile(dir.File("fonte"), dir.File("copia")), 0);
  EXPECT_EQ(ModeOf(dir.File("copia")), 0755u);

  int code = -1;
  ASSERT_EQ(platform::RunProgramAndWait(VRUPDATE_FILES_CHILD,
                                        {"files_child", "copy", dir.File("fonte"), dir.File("parte"), "100000"}, code),
            0);
  EXPECT_EQ(code, EFBIG);
  ASSERT_TRUE(FileExists(dir.File("parte")));
  EXPECT_EQ(ModeOf(dir.File("parte")), 0600u);
}

// A save never fails because the name of its temporary is taken, nor
// because the file's name is long; the temporaries of long names are swept
// like the others.
TEST(HostFilesTest, TakenAndLongTemporaryNamesDoNotStopASave) {
  TempDir dir;
  WriteFile(dir.File("log/vrExec.hst"), "");
  int code = -1;
  ASSERT_EQ(platform::RunProgramAndWait(VRUPDATE_FILES_CHILD,
                                        {"files_child", "replace", dir.File("log/vrVerify.lcm"), "lista"}, code),
            0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFile(dir.File("log/vrVerify.lcm")), "lista");

  const std::string longName(250, 'n');
  WriteFile(dir.File("long/" + longName), "old");
  ASSERT_EQ(platform::ReplaceFileContents(dir.File("long/" + longName), "new", {}), 0);
  EXPECT_EQ(ReadFile(dir.File("long/" + longName)), "new");
  // A name of several bytes per character is never cut inside one.
  const std::string accented = std::string(120, 'a') + [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "\xC3\xA7";  // ç
    return s;
  }();
  ASSERT_EQ(platform::ReplaceFileContents(dir.File("long/" + accented), "novo", {}), 0);
  EXPECT_EQ(ReadFile(dir.File("long/" + accented)), "novo");

  // A temporary of a long name left by a killed run: its name is cut to fit.
  const std::string suffix = ".vrtmp" + std::to_string(GonePid()) + "_7";
  const std::string stale = std::string(255 - suffix.size(), 's') + suffix;
  WriteFile(dir.File("sweep/" + stale), "half");
  ASSERT_EQ(platform::ReplaceFileContents(dir.File("sweep/" + std::string(250, 's')), "x", {}), 0);
  EXPECT_FALSE(FileExists(dir.File("sweep/" + stale)));
  EXPECT_EQ(ReadFile(dir.File("sweep/" + std::string(250, 's'))), "x");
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

// A program started without its standard descriptors: a file it opens never
// gets one of them, and what it writes to its console lands nowhere (those
// closed are /dev/null from the first open on).
TEST(HostFilesTest, AnOpenNeverGivesAStandardDescriptor) {
  for (const std::vector<int>& closed : {std::vector<int>{1}, std::vector<int>{0, 2}, std::vector<int>{0, 1, 2}}) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    TempDir dir;
    const std::string path = dir.File("download");
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
      for (const int fd : closed) ::close(fd);
      platform::OpenPolicy create;
      create.action = platform::OpenAction::CreateNew;
      create.access = platform::OpenAccess::Write;
      platform::UniqueFd fd;
      if (platform::OpenFile(path, create, fd) != 0) ::_exit(10);
      if (fd.Get() < 3) ::_exit(11);
      std::printf("progress 50%%\n");
      std::fflush(stdout);
      if (::write(fd.Get(), "PAYLOAD", 7) != 7) ::_exit(12);
      for (const int standard : closed) {
        struct stat st {};
        if (::fstat(standard, &st) != 0 || !S_ISCHR(st.st_mode)) ::_exit(13);
      }
      ::_exit(fd.Close() == 0 ? 0 : 14);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(path), "PAYLOAD");
  }
}

// A whole file is published under its name in one step, with or without
// waiting for the disk: a link at the name is replaced and what it pointed
// to stays as it was; a failed publication leaves both names as they were.
TEST(HostFilesTest, PublishingReplacesTheNameItselfNeverThroughALink) {
  for (const bool sync : {false, true}) {
    SCOPED_TRACE(sync ? "sync" : "no sync");
    TempDir dir;
    WriteFile(dir.File("outside/secret.txt"), "secret");
    WriteFile(dir.File("zeb/a.dll.vrpart"), "whole new file");
    ASSERT_EQ(::symlink(dir.File("outside/secret.txt").c_str(), dir.File("zeb/a.dll").c_str()), 0);
    ASSERT_EQ(platform::PublishFile(dir.File("zeb/a.dll.vrpart"), dir.File("zeb/a.dll"), {.sync = sync}), 0);
    EXPECT_FALSE(IsLink(dir.File("zeb/a.dll")));
    EXPECT_EQ(ReadFile(dir.File("zeb/a.dll")), "whole new file");
    EXPECT_FALSE(FileExists(dir.File("zeb/a.dll.vrpart")));
    EXPECT_EQ(ReadFile(dir.File("outside/secret.txt")), "secret");

    EXPECT_EQ(platform::PublishFile(dir.File("zeb/missing.vrpart"), dir.File("zeb/a.dll"), {.sync = sync}), ENOENT);
    EXPECT_EQ(ReadFile(dir.File("zeb/a.dll")), "whole new file");
  }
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

// A write error that shows only when the file is closed (a network file
// system, a quota) is met before the rename: the old file stays, the
// temporary goes, and the error is the answer.
TEST(HostFilesTest, AWriteErrorShownOnlyAtCloseKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("log/vrExec.hst");
  WriteFile(path, "old history");
  {
    FaultyFiles files;
    files.Fail("close", ".vrtmp*", EIO);
    EXPECT_EQ(platform::ReplaceFileContents(path, "new history", {}), EIO);
    EXPECT_GE(files.Calls("close"), 1);
  }
  EXPECT_EQ(ReadFile(path), "old history");
  std::vector<platform::FolderEntry> entries;
  ASSERT_EQ(platform::ListFolder(dir.File("log"), entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "vrExec.hst");
}

// True when `text` is well-formed UTF-8.
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// The temporary of a long name keeps the longest start of the name that
// fits, cut between two characters: for characters of 2, 3 and 4 bytes,
// after 0 to 3 single bytes, the place where the room ends falls on every
// byte of a character in turn.
TEST(HostFilesTest, ALongNameIsCutForItsTemporaryOnlyBetweenCharacters) {
  TempDir dir;
  for (const std::string& character : {std::string("\xC3\xA7"), std::string("\xE2\x82\xAC"),
                                      std::string("\xF0\x9D\x84\x9E")}) {
    for (size_t lead = 0; lead < 4; ++lead) {
      std::string name(lead, 'a');
      while (name.size() + character.size() <= 255) name += character;
      SCOPED_TRACE(std::to_string(character.size()) + "-byte characters after " + std::to_string(lead));
      FaultyFiles files;
      ASSERT_EQ(platform::ReplaceFileContents(dir.File(name), "x", {}), 0);
      std::string temporary;
      for (const std::string& opened : files.Paths("open")) {
        if (opened.find(".vrtmp") != std::string::npos) temporary = opened.substr(opened.rfind('/') + 1);
      }
      ASSERT_FALSE(temporary.empty());
      const size_t mark = temporary.rfind(".vrtmp");
      const std::string kept = temporary.substr(0, mark);
      EXPECT_LE(temporary.size(), 255u);
      EXPECT_TRUE(IsUtf8(kept)) << kept.size();
      EXPECT_EQ(name.compare(0, kept.size(), kept), 0);
      // Not cut more than it must: the next character would not fit.
      const size_t next = kept.size() < lead ? 1 : character.size();
      EXPECT_GT(temporary.size() + next, 255u) << kept.size();
      EXPECT_EQ(ReadFile(dir.File(name)), "x");
    }
  }
}

}  // namespace
