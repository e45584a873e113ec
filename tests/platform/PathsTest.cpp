#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/host_files.h"
#include "platform/host_paths.h"
#include "platform/host_system.h"
#include "support/TempDir.h"

namespace {

using vrtest::ScopedEnv;
using vrtest::TempDir;

TEST(HostPathTest, DriveAndNetworkRootsComeFromSettings) {
  TempDir c, unc;
  ScopedEnv drive("VRUPDATE_DRIVE_C", c.Path());
  ScopedEnv network("VRUPDATE_UNC_ROOT", unc.Path());
  vrtest::WriteFile(c.File("Prog/ZEB/vrCFG.ini"), "");
  struct Case {
    std::string text, host;
  };
  const Case cases[] = {
      {"C:\\Prog\\ZEB\\vrCFG.ini", c.Path() + "/Prog/ZEB/vrCFG.ini"},
      {"c:\\prog\\zeb\\VRCFG.INI", c.Path() + "/Prog/ZEB/vrCFG.ini"},   // found ignoring case
      {"C:\\PROG\\zeb\\new\\file.txt", c.Path() + "/Prog/ZEB/new/file.txt"},  // rest kept as written
      {"C:\\Prog\\", c.Path() + "/Prog/"},
      {"\\\\server\\share\\a.exe", unc.Path() + "/server/share/a.exe"},
      {c.Path() + "\\Prog\\ZEB", c.Path() + "/Prog/ZEB"},  // host path with a backslash tail
  };
  for (const Case& k : cases) EXPECT_EQ(platform::ToHostPath(k.text), k.host) << k.text;
}

// Names with blanks come in a pair of double quotes, which is no part of
// the name; a quote anywhere else makes no name at all, and the text is
// refused instead of being taken for a file in the working folder.
TEST(HostPathTest, QuotesAroundANameAreRemovedAndQuotesInsideRefused) {
  TempDir c;
  ScopedEnv drive("VRUPDATE_DRIVE_C", c.Path());
  vrtest::WriteFile(c.File("zeb/my app.dll"), "");
  struct Case {
    std::string text, host;  // host empty: refused
  };
  const Case cases[] = {
      {"\"C:\\zeb\\my app.dll\"", c.Path() + "/zeb/my app.dll"},
      {"\"c:\\ZEB\\MY APP.DLL\"", c.Path() + "/zeb/my app.dll"},
      {"\"C:\\zeb\\\"", c.Path() + "/zeb/"},
      {"C:\\zeb\\\"my app.dll\"", ""},
      {"\"C:\\zeb\\my\" app.dll\"", ""},
      // The pieces of a quoted path split into folder and name.
      {"\"C:\\zeb\\", c.Path() + "/zeb/"},
      {"C:\\zeb\\my app.dll\"", c.Path() + "/zeb/my app.dll"},
      {"C:\\zeb\\\"\"my app.dll", ""},
      {"\"\"C:\\zeb\\my app.dll\"\"", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    if (!k.host.empty()) {
      EXPECT_EQ(platform::ToHostPath(k.text), k.host);
      continue;
    }
    try {
      const std::string mapped = platform::ToHostPath(k.text);
      ADD_FAILURE() << "mapped to " << mapped;
    } catch (const platform::InvalidPathName& e) {
      EXPECT_EQ(std::string(e.what()), platform::SystemErrorText(EINVAL) + " (" + std::to_string(EINVAL) + "): \"" +
                                           k.text + "\"");
    }
  }
}

// The names of a folder that was looked at are kept, and every creation,
// deletion and rename in it, or the folder replaced, is seen by the next
// look-up; among several spellings the smallest name answers.
TEST(HostPathTest, LookUpsFollowTheChangesOfAFolder) {
  namespace fs = std::filesystem;
  TempDir c;
  ScopedEnv drive("VRUPDATE_DRIVE_C", c.Path());
  fs::create_directories(c.File("Dados"));
  const std::string dados = c.File("Dados");
  struct Step {
    const char* what;
    std::function<void()> change;
    std::string host;  // of C:\dados\ARQ.TXT
  };
  const Step steps[] = {
      {"empty folder", [] {}, dados + "/ARQ.TXT"},
      {"created", [&] { vrtest::WriteFile(dados + "/arq.txt", ""); }, dados + "/arq.txt"},
      {"a smaller spelling", [&] { vrtest::WriteFile(dados + "/Arq.txt", ""); }, dados + "/Arq.txt"},
      {"the smaller one deleted", [&] { fs::remove(dados + "/Arq.txt"); }, dados + "/arq.txt"},
      {"renamed", [&] { fs::rename(dados + "/arq.txt", dados + "/aRQ.txt"); }, dados + "/aRQ.txt"},
      {"renamed out of the folder", [&] { fs::rename(dados + "/aRQ.txt", c.File("fora.txt")); }, dados + "/ARQ.TXT"},
      {"linked in", [&] { fs::create_hard_link(c.File("fora.txt"), dados + "/arQ.txt"); }, dados + "/arQ.txt"},
      {"folder replaced",
       [&] {
         fs::remove_all(dados);
         fs::create_directories(c.File("DADOS"));
         vrtest::WriteFile(c.File("DADOS/Arq.Txt"), "");
       },
       c.File("DADOS/Arq.Txt")},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(platform::ToHostPath("C:\\dados\\ARQ.TXT"), step.host) << step.what;
    EXPECT_EQ(platform::ToHostPath("C:\\dados\\ARQ.TXT"), step.host) << step.what << " (again)";
  }
}

TEST(HostPathTest, DefaultDriveRoot) {
  EXPECT_EQ(platform::ToHostPath("Q:\\x\\y"), "/var/lib/vrupdate/drives/q/x/y");
}

TEST(HostPathTest, DotDotStopsAtTheMappedRoot) {
  const struct {
    const char* text;
    const char* host;
  } cases[] = {
      {"Q:\\..\\..\\etc\\passwd", "/var/lib/vrupdate/drives/q/etc/passwd"},
      {"Q:\\a\\.\\b\\..\\c.txt", "/var/lib/vrupdate/drives/q/a/c.txt"},
      {"\\\\srv\\..\\..\\etc", "/var/lib/vrupdate/unc/etc"},
      {"/../../etc/hosts", "/etc/hosts"},
      {"rel/../x", "rel/../x"},  // relative to the working folder: as written
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ToHostPath(c.text), c.host) << c.text;
}

// A rooted path without a drive lies on the current drive, C:, never on the
// host's root; the long-path prefix maps like the path it prefixes.
TEST(HostPathTest, RootedPathsWithoutDriveAndLongPathPrefix) {
  TempDir c, unc;
  ScopedEnv drive("VRUPDATE_DRIVE_C", c.Path());
  ScopedEnv network("VRUPDATE_UNC_ROOT", unc.Path());
  struct Case {
    std::string text, host;
  };
  const Case cases[] = {
      {"\\etc\\passwd", c.Path() + "/etc/passwd"},
      {"\\..\\..\\etc\\passwd", c.Path() + "/etc/passwd"},
      {"\\", c.Path()},
      {"\\\\?\\C:\\x", c.Path() + "/x"},
      {"\\\\?\\c:\\..\\..\\etc", c.Path() + "/etc"},
      {"\\\\?\\UNC\\srv\\share\\a.exe", unc.Path() + "/srv/share/a.exe"},
      {"\\\\?\\unc\\srv\\..\\..\\etc", unc.Path() + "/etc"},
      {"\\\\?\\..\\..\\etc\\passwd", c.Path() + "/etc/passwd"},
      {"\\\\?\\\\etc", c.Path() + "/etc"},
      {"\\\\?\\/etc/passwd", c.Path() + "/etc/passwd"},
  };
  for (const Case& k : cases) EXPECT_EQ(platform::ToHostPath(k.text), k.host) << k.text;
}

TEST(HostPathTest, FolderAndNameAcceptBothSeparators) {
  EXPECT_EQ(platform::FolderPart("C:\\a/b\\c.txt"), "C:\\a/b\\");
  EXPECT_EQ(platform::NamePart("C:\\a/b\\c.txt"), "c.txt");
  EXPECT_EQ(platform::FolderPart("c.txt"), "");
  EXPECT_EQ(platform::NamePart("/x/"), "");
}

TEST(HostSystemTest, ExecutableAndErrors) {
  const std::string self = platform::ExecutablePath();
  ASSERT_FALSE(self.empty());
  EXPECT_TRUE(std::filesystem::exists(self));
  EXPECT_EQ(platform::ExecutableFolder(), std::filesystem::path(self).parent_path().string());
  EXPECT_EQ(platform::SystemErrorText(2), "No such file or directory");
}

TEST(HostFilesTest, AttributesAndReplace) {
  TempDir dir;
  const std::string f = dir.File("a.txt");
  EXPECT_EQ(platform::ReplaceFileContents(f, "one", {}), 0);
  EXPECT_EQ(vrtest::ReadFile(f), "one");
  ASSERT_EQ(platform::SetReadOnly(f, true), 0);
  platform::FileStatus st;
  ASSERT_EQ(platform::StatFile(f, st), 0);
  EXPECT_TRUE(st.readOnly);
  EXPECT_FALSE(st.hidden);
  EXPECT_EQ(st.size, 3);
  ASSERT_EQ(platform::ReplaceFileContents(f, "two!", {}), 0);  // keeps the mode
  ASSERT_EQ(platform::StatFile(f, st), 0);
  EXPECT_TRUE(st.readOnly);
  EXPECT_TRUE(platform::IsHiddenName(dir.File(".cfg")));
  EXPECT_NE(platform::ReplaceFileContents(dir.File("no/such/dir/x"), "x", {}), 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
