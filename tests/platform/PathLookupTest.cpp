// The case-insensitive look-up of path parts keeps each folder's names while
// the folder is unchanged: every change of the folder must be seen at once.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/host_file_status.h"
#include "platform/host_paths.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The host path of a text the mapping takes.
std::string Host(std::string_view text) {
  std::string host;
  EXPECT_EQ(platform::ToHostPath(text, host), 0) << text;
  return host;
}

TEST(PathLookup, ChangesOfAFolderAreSeenAtTheNextLookUp) {
  vrtest::TempDir dir;
  vrtest::ScopedEnv drive("VRUPDATE_DRIVE_C", dir.Path());
  fs::create_directories(dir.File("zeb"));
  EXPECT_EQ(Host("C:\\ZEB\\dozido.DLL"), dir.File("zeb/dozido.DLL")) << "not there yet";
  vrtest::WriteFile(dir.File("zeb/DOZIDO.dll"), "1");
  EXPECT_EQ(Host("C:\\ZEB\\dozido.DLL"), dir.File("zeb/DOZIDO.dll"));
  vrtest::WriteFile(dir.File("zeb/Dozido.dll"), "2");  // a smaller name of the same form now wins
  EXPECT_EQ(Host("C:\\zeb\\dozido.dll"), dir.File("zeb/DOZIDO.dll"));
  fs::remove(dir.File("zeb/DOZIDO.dll"));
  EXPECT_EQ(Host("C:\\zeb\\dozido.dll"), dir.File("zeb/Dozido.dll"));
  fs::rename(dir.File("zeb/Dozido.dll"), dir.File("zeb/outro.dll"));
  EXPECT_EQ(Host("C:\\zeb\\dozido.dll"), dir.File("zeb/dozido.dll"));
  EXPECT_EQ(Host("C:\\ZEB\\OUTRO.DLL"), dir.File("zeb/outro.dll"));
  // A folder replaced by another of the same name is read anew.
  fs::remove_all(dir.File("zeb"));
  vrtest::WriteFile(dir.File("zeb/Novo.txt"), "n");
  EXPECT_EQ(Host("C:\\zeb\\novo.TXT"), dir.File("zeb/Novo.txt"));
  EXPECT_EQ(Host("C:\\zeb\\outro.dll"), dir.File("zeb/outro.dll"));
}

// What the look-up tells of the path it mapped: that nothing is there, or
// the status of the path itself when it found it as written, as
// StatFileNoFollow gives it; nothing when it did not look at it as written.
TEST(PathLookup, TellsWhatItFoundOfThePath) {
  vrtest::TempDir dir;
  vrtest::ScopedEnv drive("VRUPDATE_DRIVE_C", dir.Path());
  vrtest::WriteFile(dir.File("zeb/Dados.bin"), "12345");
  fs::create_directories(dir.File("zeb/pasta"));
  fs::create_symlink(dir.File("zeb/Dados.bin"), dir.File("zeb/elo"));
  const struct {
    const char* text;
    std::string host;
    bool missing;
    bool seen;
    bool link;
    bool directory;
  } rows[] = {
      {"C:\\zeb\\Dados.bin", dir.File("zeb/Dados.bin"), false, true, false, false},
      {"C:\\ZEB\\dados.BIN", dir.File("zeb/Dados.bin"), false, false, false, false},  // found under another case
      {"C:\\zeb\\novo.bin", dir.File("zeb/novo.bin"), true, false, false, false},
      {"C:\\zeb\\falta\\novo.bin", dir.File("zeb/falta/novo.bin"), true, false, false, false},
      {"C:\\zeb\\elo", dir.File("zeb/elo"), false, true, true, false},
      {"C:\\zeb\\pasta", dir.File("zeb/pasta"), false, true, false, true},
  };
  for (const auto& row : rows) {
    bool missing = !row.missing;
    platform::FileStatus seen;
    std::string host;
    EXPECT_EQ(platform::ToHostPath(row.text, host, missing, seen), 0) << row.text;
    EXPECT_EQ(host, row.host) << row.text;
    EXPECT_EQ(missing, row.missing) << row.text;
    EXPECT_EQ(seen.exists, row.seen) << row.text;
    EXPECT_EQ(seen.isLink, row.link) << row.text;
    EXPECT_EQ(seen.isDirectory, row.directory) << row.text;
    if (row.seen && !row.link && !row.directory) {
      EXPECT_EQ(seen.size, 5) << row.text;
    }
  }
}

}  // namespace
