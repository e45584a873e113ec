#pragma once
// A test that runs as a program in a temporary folder of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log/uvrUpdLog.h"
#include "platform/host_system.h"
#include "support/TempDir.h"

namespace vrtest {

class ProgramFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { RunAs("ZEB.EXE"); }
  void TearDown() override { platform::OverrideExecutablePath(""); }

  void RunAs(const std::string& programName) { platform::OverrideExecutablePath(dir.File(programName)); }
  // The program's folder as the system writes it: host folder + "\".
  std::string Folder() const { return dir.Path() + "\\"; }

  TempDir dir;
};

// The texts of the items of a run log, without time and item mark.
inline std::vector<std::string> Items(const vr::TvrUpdLog& log) {
  const std::string mark = " :  - ";
  std::vector<std::string> items;
  for (const std::string& line : log.Linhas) {
    const auto pos = line.find(mark);
    items.push_back(pos == 19 ? line.substr(pos + mark.size()) : "<not an item: " + line + ">");
  }
  return items;
}

}  // namespace vrtest
