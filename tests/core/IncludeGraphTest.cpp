// The shape of the code as its includes draw it: the folders of the shared
// core depend one way, each on those below it, and no unit of the core or of
// the host layer reaches itself again through the units it includes. A unit is
// a header with the sources of the same name beside it (uvrUpdLog.h and
// uvrUpdLog.cpp); uvrUpdFileUtilCopy.cpp is a unit of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folders of core/, each allowed to include only those before it.
const std::vector<std::string> kCoreFolders = {"text", "system",       "files",    "log",      "config", "tables",
                                               "net",  "distribution", "transfer", "decision", "windows"};

std::string SourceRoot() { return fs::path(VRUPDATE_TEST_SOURCE_DIR).parent_path().string(); }

// Every quoted include of every source and header below `folder`, by the
// including file's path from the root ("core/log/uvrUpdLog.cpp").
std::map<std::string, std::vector<std::string>> IncludesBelow(const std::string& folder) {
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::map<std::string, std::vector<std::string>> result;
  const fs::path root = SourceRoot();
  for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    std::ifstream in(entry.path());
    std::string line;
    auto& list = result[fs::relative(entry.path(), root).string()];
    std::smatch m;
    while (std::getline(in, line)) {
      if (std::regex_search(line, m, include)) list.push_back(m[1]);
    }
  }
  return result;
}

std::string UnitOf(const std::string& path) { return fs::path(path).replace_extension().string(); }

// The loops among the units of `folder`: each as its units, joined by " -> ".
std::vector<std::string> UnitLoops(const std::string& folder) {
  std::map<std::string, std::set<std::string>> edges;
  for (const auto& [file, includes] : IncludesBelow(folder)) {
    for (const auto& included : includes) {
      if (included.rfind(folder + "/", 0) != 0) continue;
      if (UnitOf(included) != UnitOf(file)) edges[UnitOf(file)].insert(UnitOf(included));
    }
  }
  // Tarjan's strongly connected components.
  std::map<std::string, int> index, low;
  std::vector<std::string> stack;
  std::set<std::string> onStack;
  std::vector<std::string> loops;
  int next = 0;
  std::function<void(const std::string&)> visit = [&](const std::string& v) {
    index[v] = low[v] = next++;
    stack.push_back(v);
    onStack.insert(v);
    for (const auto& w : edges[v]) {
      if (!index.count(w)) {
        visit(w);
        low[v] = std::min(low[v], low[w]);
      } else if (onStack.count(w)) {
        low[v] = std::min(low[v], index[w]);
      }
    }
    if (low[v] != index[v]) return;
    std::vector<std::string> component;
    std::string w;
    do {
      w = stack.back();
      stack.pop_back();
      onStack.erase(w);
      component.push_back(w);
    } while (w != v);
    if (component.size() < 2) return;
    std::sort(component.begin(), component.end());
    std::ostringstream text;
    for (const auto& unit : component) text << unit << (unit == component.back() ? "" : " -> ");
    loops.push_back(text.str());
  };
  std::vector<std::string> units;
  for (const auto& [unit, _] : edges) units.push_back(unit);
  for (const auto& unit : units) {
    if (!index.count(unit)) visit(unit);
  }
  return loops;
}

TEST(IncludeGraphTest, NoUnitOfTheCoreOrTheHostLayerIncludesItselfThroughOthers) {
  for (const std::string folder : {"core", "platform"}) {
    EXPECT_EQ(UnitLoops(folder), std::vector<std::string>{}) << "in " << folder << "/";
  }
}

TEST(IncludeGraphTest, EachFolderOfTheCoreIncludesOnlyTheFoldersBeforeIt) {
  static const std::regex coreFolder(R"(^core/([^/]+)/)");
  std::vector<std::string> upward;
  for (const auto& [file, includes] : IncludesBelow("core")) {
    std::smatch from;
    if (!std::regex_search(file, from, coreFolder)) continue;  // SharedUnits starts them all
    const auto at = std::find(kCoreFolders.begin(), kCoreFolders.end(), from[1].str());
    ASSERT_NE(at, kCoreFolders.end()) << file << " lies in a folder the core's order does not name";
    for (const auto& included : includes) {
      std::smatch to;
      if (!std::regex_search(included, to, coreFolder)) {
        EXPECT_EQ(included.rfind("core/", 0), std::string::npos) << file << " includes " << included;
        continue;
      }
      const auto target = std::find(kCoreFolders.begin(), kCoreFolders.end(), to[1].str());
      if (target > at) upward.push_back(file + " includes " + included);
    }
  }
  EXPECT_EQ(upward, std::vector<std::string>{});
}

}  // namespace
