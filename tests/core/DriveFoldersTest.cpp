// The run log names the host folder that each drive letter and the network
// root of a run's data stand for: from its setting or by default, and
// whether the folder is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/config/DriveFolders.h"
#include "core/log/uvrUpdLog.h"
#include "support/TempDir.h"

namespace {

using vrtest::ScopedEnv;
using vrtest::TempDir;

// The items of a log, without their time.
std::vector<std::string> Items(const vr::TvrUpdLog& log) {
  std::vector<std::string> items;
  std::istringstream lines(log.Texto());
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto at = line.find(" :  - ");
    if (at != std::string::npos) items.push_back(line.substr(at + 6));
  }
  return items;
}

TEST(DriveFoldersTest, EachDriveOfTheDataIsNamedOnceWithItsFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("c"));
  std::filesystem::create_directories(dir.File("unc"));
  vrtest::WriteFile(dir.File("e"), "a file, not a folder");
  ScopedEnv c("VRUPDATE_DRIVE_C", dir.File("c") + "/");
  ScopedEnv d("VRUPDATE_DRIVE_D", "");  // empty counts as unset
  ScopedEnv e("VRUPDATE_DRIVE_E", dir.File("e"));
  ScopedEnv f("VRUPDATE_DRIVE_F", dir.File("f"));
  ScopedEnv network("VRUPDATE_UNC_ROOT", dir.File("unc"));
  const std::string defaultD = "/var/lib/vrupdate/drives/d";
  const std::string absentD = std::filesystem::exists(defaultD) ? "" : "; a pasta não existe";
  const std::string driveC = "Unidade C: = pasta \"" + dir.File("c") + "\" (VRUPDATE_DRIVE_C)";
  const std::string driveD = "Unidade D: = pasta \"" + defaultD + "\" (padrão: VRUPDATE_DRIVE_D não definida)" + absentD;
  const std::string driveE = "Unidade E: = pasta \"" + dir.File("e") + "\" (VRUPDATE_DRIVE_E); não é uma pasta";
  const std::string driveF = "Unidade F: = pasta \"" + dir.File("f") + "\" (VRUPDATE_DRIVE_F); a pasta não existe";
  const std::string rede = "Caminhos de rede (\\\\servidor\\...) = pasta \"" + dir.File("unc") + "\" (VRUPDATE_UNC_ROOT)";
  const struct {
    const char* what;
    std::vector<std::string> paths;  // noted before the log is asked for the new ones
    std::vector<std::string> items;
  } rows[] = {
      {"a drive of each form",
       {"d:\\update\\a.dll", "\"D:\\my app.dll\"", "\\\\?\\D:\\x", "D:x"},
       {driveD}},
      {"no drive", {"zeb\\a.dll", "/srv/zeb/a.dll", "", "$\\system32\\a.dll", "D:\\zeb\\\"a.dll\""}, {}},
      {"server strings",
       {"FTP:host\\D:\\a.dll", "ftppassivo:host\\a.dll", "http://D:80/a", "HTTPS://host/a", "KVS://host/a_1"},
       {}},
      {"rooted without a letter: drive C:", {"\\zeb\\a.dll"}, {driveC}},
      {"the network", {"\\\\srv\\share\\a.dll", "\\\\?\\UNC\\srv\\share"}, {rede}},
      {"named already", {"c:\\zeb", "\\\\srv\\x", "D:\\"}, {}},
      {"in the order of the letters", {"f:\\x", "E:\\x"}, {driveE, driveF}},
  };
  vr::TvrUpdLog log;
  vr::DriveFolders drives;  // one per log, kept from row to row
  std::size_t seen = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    for (const std::string& path : row.paths) drives.Note(path);
    drives.LogNoted(log);
    const std::vector<std::string> items = Items(log);
    EXPECT_EQ(std::vector<std::string>(items.begin() + static_cast<long>(seen), items.end()), row.items);
    seen = items.size();
  }
}

// The settings block names drive C: and every drive and network root whose
// setting is given; a drive of the data named there is not named again.
TEST(DriveFoldersTest, TheSettingsBlockNamesDriveCAndEverySettingGiven) {
  TempDir dir;
  ScopedEnv c("VRUPDATE_DRIVE_C", "");
  ScopedEnv g("VRUPDATE_DRIVE_G", dir.Path());
  ScopedEnv network("VRUPDATE_UNC_ROOT", "");
  const std::string defaultC = "/var/lib/vrupdate/drives/c";
  vr::TvrUpdLog log;
  vr::DriveFolders drives;
  drives.LogSettings(log);
  drives.Note("G:\\x");
  drives.Note("c:\\x");
  drives.LogNoted(log);
  EXPECT_EQ(Items(log), (std::vector<std::string>{
                            "Unidade C: = pasta \"" + defaultC + "\" (padrão: VRUPDATE_DRIVE_C não definida)" +
                                (std::filesystem::exists(defaultC) ? "" : "; a pasta não existe"),
                            "Unidade G: = pasta \"" + dir.Path() + "\" (VRUPDATE_DRIVE_G)",
                        }));
}

}  // namespace
