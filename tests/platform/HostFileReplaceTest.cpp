// Replacing a file whole, appending to it and publishing it: what stands
// under a file's name is looked at without following a link, a link is
// replaced and never written through, and the temporaries of a killed program
// are removed by the next one that writes beside them.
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

#include "FileChecks.h"
#include "platform/host_file_identity.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_replace.h"
#include "platform/host_file_status.h"
#include "platform/host_file_streams.h"
#include "platform/host_processes.h"
#include "support/TempDir.h"
#include "updatefile/FaultyFiles.h"

using namespace vrtest;

namespace {

// A process number that no process has: a child that has ended and been
// waited for.
pid_t GonePid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

using platform::FileRole;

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
