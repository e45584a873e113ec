// The steps that turn a path text of the data into a host path, each alone:
// its prefix, its root, its parts and the case look-up of the parts.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/host_paths.h"
#include "support/TempDir.h"

namespace {

using vrtest::ScopedEnv;
using vrtest::TempDir;

std::vector<std::string> Strings(const std::vector<std::string_view>& views) {
  return std::vector<std::string>(views.begin(), views.end());
}

TEST(PathStepsTest, ThePrefixLeavesThePathItWraps) {
  const struct {
    const char* text;
    const char* path;
  } rows[] = {
      {"C:\\zeb\\a.dll", "C:\\zeb\\a.dll"},
      {"", ""},
      {"\"C:\\zeb\\my app.dll\"", "C:\\zeb\\my app.dll"},
      {"\"C:\\zeb\\", "C:\\zeb\\"},  // the halves a split into folder and name leaves
      {"my app.dll\"", "my app.dll"},
      {"\\\\?\\C:\\x", "C:\\x"},
      {"//?/c:/x", "c:/x"},
      {"\\\\?\\UNC\\server\\share", "\\\\server\\share"},
      {"\\\\?\\unc/server/share", "\\\\server/share"},
      {"\\\\?\\x\\y", "\\x\\y"},  // rooted: lies on C:
      {"\\\\?\\\\\\/etc", "\\etc"},
      {"\\\\?\\", "\\"},
      {"\\\\?\\UNC\\?\\UNC\\srv", "\\\\srv"},  // a network path made so may carry the prefix again
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\/?/C:\\x", "\\/?/C:\\x"},  // no prefix: the separators of one kind only
      {"\"\\\\?\\C:\\x\"", "C:\\x"},
  };
  for (const auto& row : rows) {
    std::string path;
    EXPECT_EQ(platform::PathWithoutPrefix(row.text, path), 0) << row.text;
    EXPECT_EQ(path, row.path) << row.text;
  }
}

TEST(PathStepsTest, AQuoteLeftInsideIsNoPath) {
  for (const char* text : {"C:\\zeb\\\"my app.dll\"", "\"\"C:\\x\"\"", "\\\\?\\\"C:\\x"}) {
    std::string path = "?";
    EXPECT_EQ(platform::PathWithoutPrefix(text, path), EINVAL) << text;
    EXPECT_EQ(path, "") << text;
  }
}

TEST(PathStepsTest, TheRootIsADriveTheNetworkTheHostOrNone) {
  TempDir c, unc;
  ScopedEnv driveC("VRUPDATE_DRIVE_C", c.Path());
  ScopedEnv driveD("VRUPDATE_DRIVE_D", "");  // empty counts as unset
  ScopedEnv driveE("VRUPDATE_DRIVE_E", "/srv/zeb-e//");
  ScopedEnv driveF("VRUPDATE_DRIVE_F", "/");
  ScopedEnv network("VRUPDATE_UNC_ROOT", unc.Path() + "/");
  using Kind = platform::PathRootKind;
  const struct {
    const char* path;
    Kind kind;
    char drive;
    std::size_t length;
    std::string folder;
  } rows[] = {
      {"C:\\zeb", Kind::Drive, 'C', 2, c.Path()},
      {"c:zeb", Kind::Drive, 'C', 2, c.Path()},
      {"d:\\x", Kind::Drive, 'D', 2, "/var/lib/vrupdate/drives/d"},
      {"E:/x", Kind::Drive, 'E', 2, "/srv/zeb-e"},
      {"F:\\", Kind::Drive, 'F', 2, "/"},
      {"\\zeb\\a.dll", Kind::Drive, 'C', 1, c.Path()},  // rooted without a drive: on C:
      {"\\", Kind::Drive, 'C', 1, c.Path()},
      {"\\\\server\\share", Kind::Network, '\0', 2, unc.Path()},
      {"//server/share", Kind::Network, '\0', 2, unc.Path()},
      {"\\/server", Kind::Network, '\0', 2, unc.Path()},
      {"/etc/hosts", Kind::Host, '\0', 1, "/"},
      {"zeb\\a.dll", Kind::Relative, '\0', 0, ""},
      {"..\\a.dll", Kind::Relative, '\0', 0, ""},
      {"", Kind::Relative, '\0', 0, ""},
      // The Windows-folder prefix is resolved before a path is mapped; here
      // it is a name like any other.
      {"$\\system32", Kind::Relative, '\0', 0, ""},
      {"1:\\x", Kind::Relative, '\0', 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const platform::PathRoot root = platform::RootOf(row.path);
    EXPECT_EQ(root.kind, row.kind);
    EXPECT_EQ(root.drive, row.drive);
    EXPECT_EQ(root.length, row.length);
    EXPECT_EQ(platform::RootFolder(root), row.folder);
  }
}

TEST(PathStepsTest, ThePartsFollowEitherSeparatorAndStayBelowTheRoot) {
  const struct {
    const char* rest;
    bool rooted;
    std::vector<std::string> parts;
  } rows[] = {
      {"zeb\\log/vrExec.log", true, {"zeb", "log", "vrExec.log"}},
      {"\\zeb\\\\log//vrExec.log\\", true, {"zeb", "log", "vrExec.log"}},
      {"zeb\\.\\log", true, {"zeb", "log"}},
      {"zeb\\..\\log", true, {"log"}},
      {"..\\..\\etc\\passwd", true, {"etc", "passwd"}},
      {"a\\b\\..\\..\\..\\c", true, {"c"}},
      {".\\zeb\\..\\log", false, {".", "zeb", "..", "log"}},  // relative: as written
      {"", true, {}},
      {"\\/\\", false, {}},
  };
  for (const auto& row : rows) EXPECT_EQ(Strings(platform::PathParts(row.rest, row.rooted)), row.parts) << row.rest;
}

TEST(PathStepsTest, TheLookUpFindsEachPartUnderAnyCase) {
  TempDir dir;
  vrtest::WriteFile(dir.File("Zeb/DOZIDO.dll"), "12345");
  vrtest::WriteFile(dir.File("Zeb/Arq.txt"), "");
  vrtest::WriteFile(dir.File("Zeb/ARQ.txt"), "");
  std::vector<std::string> own;  // the parts of the folder itself, below "/"
  for (const auto& part : std::filesystem::path(dir.Path()).relative_path()) own.push_back(part.string());
  const struct {
    std::string root;
    std::vector<std::string> parts;
    std::string host;
    bool missing;
    bool seen;  // found as written: its status is told
  } rows[] = {
      {dir.Path(), {"Zeb", "DOZIDO.dll"}, dir.File("Zeb/DOZIDO.dll"), false, true},
      {dir.Path(), {"ZEB", "dozido.DLL"}, dir.File("Zeb/DOZIDO.dll"), false, false},
      {dir.Path(), {"zeb", "arq.TXT"}, dir.File("Zeb/ARQ.txt"), false, false},  // the smallest of several
      {dir.Path(), {"zeb", "Arq.txt"}, dir.File("Zeb/Arq.txt"), false, false},  // the exact one first
      {dir.Path(), {"zeb", "novo.txt"}, dir.File("Zeb/novo.txt"), true, false},
      {dir.Path(), {"ZEB", "Falta", "Novo.txt"}, dir.File("Zeb/Falta/Novo.txt"), true, false},
      {dir.Path(), {}, dir.Path(), false, false},
      {"/", {}, "/", false, false},
      {"", {"..", "."}, "../.", false, false},  // relative: "." and ".." are not looked up
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.root + " " + ::testing::PrintToString(row.parts));
    const std::vector<std::string_view> parts(row.parts.begin(), row.parts.end());
    bool missing = !row.missing;
    platform::FileStatus seen;
    EXPECT_EQ(platform::LookUpParts(row.root, parts, missing, seen), row.host);
    EXPECT_EQ(missing, row.missing);
    EXPECT_EQ(seen.exists, row.seen);
  }
  // Below "/" the parts join with one separator.
  own.push_back("zeb");
  const std::vector<std::string_view> parts(own.begin(), own.end());
  bool missing = true;
  platform::FileStatus seen;
  EXPECT_EQ(platform::LookUpParts("/", parts, missing, seen), dir.File("Zeb"));
  EXPECT_FALSE(missing);
}

}  // namespace
