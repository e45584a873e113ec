// The permission bits of the files the programs write, by what each file
// is, and the umask they are made with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/host_file_modes.h"
#include "support/TempDir.h"

using namespace vrtest;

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

}  // namespace
