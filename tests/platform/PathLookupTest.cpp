// The case-insensitive look-up of path parts keeps each folder's names while
// the folder is unchanged: every change of the folder must be seen at once.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/host_paths.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(PathLookup, ChangesOfAFolderAreSeenAtTheNextLookUp) {
  vrtest::TempDir dir;
  vrtest::ScopedEnv drive("VRUPDATE_DRIVE_C", dir.Path());
  fs::create_directories(dir.File("zeb"));
  EXPECT_EQ(platform::ToHostPath("C:\\ZEB\\dozido.DLL"), dir.File("zeb/dozido.DLL")) << "not there yet";
  vrtest::WriteFile(dir.File("zeb/DOZIDO.dll"), "1");
  EXPECT_EQ(platform::ToHostPath("C:\\ZEB\\dozido.DLL"), dir.File("zeb/DOZIDO.dll"));
  vrtest::WriteFile(dir.File("zeb/Dozido.dll"), "2");  // a smaller name of the same form now wins
  EXPECT_EQ(platform::ToHostPath("C:\\zeb\\dozido.dll"), dir.File("zeb/DOZIDO.dll"));
  fs::remove(dir.File("zeb/DOZIDO.dll"));
  EXPECT_EQ(platform::ToHostPath("C:\\zeb\\dozido.dll"), dir.File("zeb/Dozido.dll"));
  fs::rename(dir.File("zeb/Dozido.dll"), dir.File("zeb/outro.dll"));
  EXPECT_EQ(platform::ToHostPath("C:\\zeb\\dozido.dll"), dir.File("zeb/dozido.dll"));
  EXPECT_EQ(platform::ToHostPath("C:\\ZEB\\OUTRO.DLL"), dir.File("zeb/outro.dll"));
  // A folder replaced by another of the same name is read anew.
  fs::remove_all(dir.File("zeb"));
  vrtest::WriteFile(dir.File("zeb/Novo.txt"), "n");
  EXPECT_EQ(platform::ToHostPath("C:\\zeb\\novo.TXT"), dir.File("zeb/Novo.txt"));
  EXPECT_EQ(platform::ToHostPath("C:\\zeb\\outro.dll"), dir.File("zeb/outro.dll"));
}

}  // namespace
