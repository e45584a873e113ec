/*
 * These tests cover reading a program's four-part file version. The cases are the PE fixtures on
 * disk, files that carry no version, every prefix of a fixture, fixtures with one field corrupted,
 * and this test program's own ELF file. ReadFileVersion takes a path and FileVersionFromBytes
 * takes the file's bytes. Each answers true only when a version was found and filled in. On
 * failure the caller's FileVersion is left untouched.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/host_system.h"
#include "platform/host_version.h"
#include "support/TempDir.h"

namespace {

using platform::FileVersion;
using platform::FileVersionFromBytes;

// The PE fixtures written by fixtures/make_version_pe.py.
std::string Fixture(const std::string& name) {
  // VRUPDATE_TEST_SOURCE_DIR is supplied at build time, so fixtures are found wherever the tests
  // run.
  return std::string(VRUPDATE_TEST_SOURCE_DIR) + "/platform/fixtures/" + name;
}

std::string Dotted(const FileVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.release) + "." +
         std::to_string(v.build);
}

// These copy `value` in host byte order over exactly 4 or 2 bytes at `at`. The caller keeps `at`
// plus the width within `bytes`.
void Put32(std::string& bytes, size_t at, std::uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }
void Put16(std::string& bytes, size_t at, std::uint16_t value) { std::memcpy(bytes.data() + at, &value, 2); }

TEST(FileVersionTest, WindowsProgramFiles) {
  struct Case {
    const char* file;
    // A null version marks a fixture for which the read must answer false.
    const char* version;  // nullptr: no version information
  };
  const Case cases[] = {
      {"versao-3.2.9.9.exe", "3.2.9.9"},   {"versao-3.3.0.0.exe", "3.3.0.0"},
      {"versao-4.0.2.9.exe", "4.0.2.9"},   {"versao-4.0.3.0.exe", "4.0.3.0"},  // PE32+
      {"versao-4.0.10.0.exe", "4.0.10.0"}, {"sem-versao.exe", nullptr},
  };
  for (const Case& c : cases) {
    FileVersion v;
    // The answer must be true exactly when a version is expected.
    EXPECT_EQ(platform::ReadFileVersion(Fixture(c.file), v), c.version != nullptr) << c.file;
    if (c.version) {
      EXPECT_EQ(Dotted(v), c.version) << c.file;
    }
  }
}

TEST(FileVersionTest, FilesWithoutVersion) {
  vrtest::TempDir dir;
  vrtest::WriteFile(dir.File("vazio.exe"), "");
  vrtest::WriteFile(dir.File("texto.exe"), "MZ not really a program");
  // This is a short ELF header followed by zeros: 106 bytes with no section to search.
  vrtest::WriteFile(dir.File("elf.bin"), std::string("\x7F" "ELF\x02\x01", 6) + std::string(100, '\0'));
  FileVersion v;
  v.major = 9;
  for (const std::string& path :
       {dir.File("vazio.exe"), dir.File("texto.exe"), dir.File("elf.bin"), dir.File("nao-existe.exe"), dir.Path()}) {
    EXPECT_FALSE(platform::ReadFileVersion(path, v)) << path;
  }
  // v.major was set to 9 before the loop, so any write during a failed read would show here.
  EXPECT_EQ(v.major, 9);  // untouched on failure
}

// Every prefix of a real resource file is read without touching a byte
// beyond it (the sanitizers watch), and never gives a wrong version.
TEST(FileVersionTest, TruncatedFilesAreReadSafely) {
  for (const char* name : {"versao-3.3.0.0.exe", "versao-4.0.3.0.exe"}) {
    const std::string whole = vrtest::ReadFile(Fixture(name));
    FileVersion full;
    ASSERT_TRUE(FileVersionFromBytes(whole, full));
    // The loop runs from 0 through the full size, so both the empty string and the whole file are
    // tried.
    for (size_t n = 0; n <= whole.size(); ++n) {
      const std::string prefix = whole.substr(0, n);  // its own allocation, so overreads are caught
      FileVersion v;
      // A prefix may fail, but if it succeeds it must give the same version as the whole file.
      if (FileVersionFromBytes(prefix, v)) {
        EXPECT_EQ(Dotted(v), Dotted(full)) << name << " " << n;
      }
    }
  }
}

// Fields of the fixture (layout of make_version_pe.py) changed one at a time
// to values that point outside the file or break the structure.
TEST(FileVersionTest, CorruptFieldsGiveNoVersion) {
  const std::string original = vrtest::ReadFile(Fixture("versao-3.3.0.0.exe"));
  struct Patch {
    const char* what;
    size_t at;
    std::uint32_t value;
    int width;
  };
  const Patch patches[] = {
      {"PE header offset", 0x3C, 0xFFFFFFF0u, 4},
      {"PE signature", 0x40, 0x00004550u + 1, 4},
      {"section count", 0x46, 0xFFFF, 2},
      {"optional header size", 0x54, 0xFFFF, 2},
      {"optional header magic", 0x58, 0x0107, 2},
      {"directory count", 0xB4, 2, 4},
      {"resource address", 0xC8, 0x5000, 4},
      {"section raw size", 0x148, 0x40, 4},
      {"section raw pointer", 0x14C, 0xFFFFFF00u, 4},
      {"no type entries", 0x20E, 0, 2},
      {"no version type", 0x210, 3, 4},
      {"type entry target", 0x214, 0x80FFFFFFu, 4},
      {"type entry not a folder", 0x214, 0x18, 4},
      {"language entry a folder", 0x244, 0x80000048u, 4},
      {"data address", 0x248, 0x1160, 4},
      {"data size", 0x24C, 0xFFFFFFFFu, 4},
      {"block length", 0x258, 0x20, 2},
      {"value length", 0x25A, 0, 2},
      {"key", 0x25E, 'W', 2},
      {"fixed block signature", 0x280, 0, 4},
  };
  FileVersion v;
  // The unpatched bytes must succeed, so each failure below comes from its one patch alone.
  ASSERT_TRUE(FileVersionFromBytes(original, v));
  for (const Patch& p : patches) {
    std::string bytes = original;
    if (p.width == 4) Put32(bytes, p.at, p.value);
    else Put16(bytes, p.at, static_cast<std::uint16_t>(p.value));
    // Each patch is applied to a fresh copy, so the patches never combine.
    EXPECT_FALSE(FileVersionFromBytes(bytes, v)) << p.what;
  }
}

// The programs of this build carry the project version in their own section;
// this test program links the host layer like vrLoader and vrExec.
TEST(FileVersionTest, OwnProgramsCarryTheProjectVersion) {
  FileVersion v;
  // The running test program is read as a file, so the version is taken from a real build output.
  ASSERT_TRUE(platform::ReadFileVersion(platform::ExecutablePath(), v));
  // The check expects the project version string this build is compared against.
  EXPECT_EQ(Dotted(v), "4.0.8.7");

  const std::string program = vrtest::ReadFile(platform::ExecutablePath());
  ASSERT_TRUE(FileVersionFromBytes(program, v));
  struct Patch {
    const char* what;
    size_t at;
    std::uint32_t value;
    int width;
  };
  // ELF64 header fields.
  const Patch patches[] = {
      {"section table offset", 0x28, 0xFFFFFF00u, 4},
      {"section table offset, high half", 0x2C, 1, 4},
      {"section entry size", 0x3A, 8, 2},
      {"section count", 0x3C, 0xFFFF, 2},
      {"names section index", 0x3E, 0xFFFF, 2},
      {"names section is the empty one", 0x3E, 0, 2},
      {"big-endian", 0x05, 2, 1},
  };
  for (const Patch& p : patches) {
    std::string bytes = program;
    if (p.width == 4) Put32(bytes, p.at, p.value);
    else if (p.width == 2) Put16(bytes, p.at, static_cast<std::uint16_t>(p.value));
    else bytes[p.at] = static_cast<char>(p.value);
    EXPECT_FALSE(FileVersionFromBytes(bytes, v)) << p.what;
  }
  // Cut before the section table: nothing to find.
  std::uint64_t tableAt = 0;
  // The 8-byte section table offset of an ELF64 header sits at 0x28, read in host byte order.
  std::memcpy(&tableAt, program.data() + 0x28, 8);
  ASSERT_LT(tableAt, program.size());
  // Cutting 10 bytes past the table's start keeps its start but not one whole 64-byte entry.
  EXPECT_FALSE(FileVersionFromBytes(program.substr(0, static_cast<size_t>(tableAt) + 10), v));
}

}  // namespace
