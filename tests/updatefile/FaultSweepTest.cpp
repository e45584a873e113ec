// Every file operation of an update run failed in turn, and in pairs (the
// second one during the undo or the clean-up): no original file may be
// lost. An original counts as kept when it is under its own name, when the
// run completed and its name holds what the update put there, or when the
// undo reported the temporary name under which it stayed.
//
// CI runs every single failure and a sample of the pairs;
// VRUPDATE_FULL_FAULT_SWEEP=1 runs every pair and prints the figures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "FaultyFiles.h"
#include "UpdateFolder.h"
#include "updatefile/DoUpdate.h"
#include "updatefile/UpdateGlobals.h"

using namespace vrtest;
namespace fs = std::filesystem;

namespace {

const std::string kOldDll = SampleText(20000, 7);
const std::string kNewDll = kOldDll.substr(0, 9000) + "a new function" + kOldDll.substr(9500);
const std::string kOldText = "text of version one, marked read-only";
const std::string kNewText = "text of version two, still read-only";

// The installation before the run.
const std::map<std::string, std::string> kOriginals = {
    {"a.dll", kOldDll},      {"b.txt", "obsolete"},   {"c.cfg", "old configuration"},
    {"keep.txt", "kept by the user"}, {"ro.txt", kOldText},
};

// What a completed run leaves under each original's name (nullopt: deleted).
const std::map<std::string, std::optional<std::string>> kAfterUpdate = {
    {"a.dll", kNewDll},    {"b.txt", std::nullopt}, {"c.cfg", "new configuration"},
    {"keep.txt", "replaced"}, {"ro.txt", kNewText},
};

std::string UpdateFileBytes(bool allOrNothing, bool failsAtTheEnd) {
  UpdateFileBuilder update;
  update.Options().allOrNothing = allOrNothing;
  update.Group("1", "2")
      .Patch("a.dll", kOldDll, kNewDll)
      .Add("new\\deep\\d.txt", "new file")
      .Delete("b.txt")
      .DeleteThenAdd("c.cfg", "new configuration")
      .Add("keep.txt", "replaced")
      .Patch("ro.txt", kOldText, kNewText);
  if (failsAtTheEnd) update.Patch("keep.txt", "another version", "x");
  return update.Build();
}

void Install(const UpdateFolder& folder) {
  for (const auto& [name, content] : kOriginals) folder.Put(name, content);
  fs::permissions(folder.FullName("ro.txt"), fs::perms::owner_write, fs::perm_options::remove);
}

// Regular files below `root`: path -> content.
std::map<std::string, std::string> Files(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) out[entry.path().string()] = ReadFile(entry.path().string());
  }
  return out;
}

struct Outcome {
  int lost = 0;        // an original's content is nowhere
  int unreported = 0;  // an original is elsewhere, under a name no message gives
  int reported = 0;    // an original stayed under the temporary name the undo reported
  bool leftovers = false;  // temporary files or created folders remain that no message names
  bool undone = false;
  bool completed = false;
};

struct Figures {
  int runs = 0, lost = 0, unreported = 0, reported = 0, leftovers = 0, undone = 0, completed = 0;
  void Add(const Outcome& o) {
    ++runs;
    lost += o.lost;
    unreported += o.unreported;
    reported += o.reported;
    leftovers += o.leftovers ? 1 : 0;
    undone += o.undone ? 1 : 0;
    completed += o.completed ? 1 : 0;
  }
};

struct Fault {
  int call;
  int error;
};

// The run reports that it changed the file (and was not undone).
bool Reported(const std::string& fullName) {
  for (const std::string& message : vr::UpdateMessages) {
    for (const char* done : {"Updated file to version ", "Added new file:", "Deleted obsolete file:"}) {
      if (message.starts_with(done) && message.ends_with("\r\n   " + fullName + "\r\n")) return true;
    }
  }
  return false;
}

class Sweep {
 public:
  Sweep(bool allOrNothing, bool failsAtTheEnd) : bytes_(UpdateFileBytes(allOrNothing, failsAtTheEnd)) {}

  // One run with the given faults; `calls` receives the operations it made.
  Outcome Run(const std::vector<Fault>& faults, std::vector<std::string>* calls = nullptr) const {
    UpdateFolder folder;
    Install(folder);
    folder.Write(bytes_);
    Outcome outcome;
    {
      FaultyFiles files;
      for (const Fault& f : faults) files.FailCall(f.call, f.error);
      try {
        vr::ApplyUpdateFile(folder.UpdateFile());
        outcome.completed = true;
      } catch (const vr::EUpdateFileError&) {
        outcome.undone = true;
      } catch (const std::exception&) {
      }
      if (calls != nullptr) *calls = files.Operations();
    }
    const auto found = Files(folder.Base());
    for (const auto& [name, content] : kOriginals) {
      const std::string path = folder.FullName(name);
      const auto here = found.find(path);
      if (here != found.end() && here->second == content) continue;
      if (!outcome.undone && Reported(folder.FullName(name))) {
        const auto& expected = kAfterUpdate.at(name);
        if (!expected && here == found.end()) continue;
        if (expected && here != found.end() && here->second == *expected) continue;
      }
      bool elsewhere = false, named = false;
      for (const auto& [other, otherContent] : found) {
        if (otherContent != content) continue;
        elsewhere = true;
        for (const std::string& message : vr::UpdateMessages) {
          if (message.starts_with("Cannot restore original file\r\n   " + folder.FullName(name) + "\r\n") &&
              message.ends_with(std::string(fs::path(other).filename()))) {
            named = true;
          }
        }
      }
      if (!elsewhere) {
        ++outcome.lost;
        ADD_FAILURE() << name << " lost; messages: " << ::testing::PrintToString(vr::UpdateMessages);
      } else if (named) {
        ++outcome.reported;
      } else {
        ++outcome.unreported;
      }
    }
    // What stays behind must be named by a message.
    const auto mentioned = [](const std::string& path) {
      for (const std::string& message : vr::UpdateMessages) {
        if (message.find(path) != std::string::npos) return true;
      }
      return false;
    };
    for (const std::string& temporary : TemporaryFiles(folder.Root())) {
      if (!mentioned(fs::path(temporary).filename().string())) outcome.leftovers = true;
    }
    if (outcome.undone && fs::exists(folder.FullName("new")) && !mentioned(folder.FullName("new"))) {
      outcome.leftovers = true;
    }
    return outcome;
  }

 private:
  std::string bytes_;
};

bool FullSweep() {
  const char* value = std::getenv("VRUPDATE_FULL_FAULT_SWEEP");
  return value != nullptr && std::string(value) == "1";
}

void Print(const std::string& what, const Figures& f) {
  std::cout << what << ": " << f.runs << " runs, " << f.completed << " completed, " << f.undone << " undone, "
            << f.lost << " originals lost, " << f.unreported << " originals elsewhere unreported, " << f.reported
            << " originals left under a reported name, " << f.leftovers << " runs with leftovers\n";
}

// The failures a call is given: any call may fail with an input/output
// error or a refused access; a status query may also find the file gone.
std::vector<int> ErrorsOf(const std::string& operation) {
  if (operation == "stat") return {EIO, EACCES, ENOENT};
  return {EIO, EACCES};
}

// Every single failure, then every pair whose second failure comes later in
// the same run (CI: every single failure and one pair in sixteen).
void SweepPairs(const Sweep& sweep, const std::string& what) {
  const bool full = FullSweep();
  std::vector<std::string> clean;
  // A first run does what a process does once (reading its umask), so that
  // the calls counted below are those of every later run.
  sweep.Run({});
  const Outcome first = sweep.Run({}, &clean);
  ASSERT_EQ(first.lost + first.unreported, 0);
  Figures singles, pairs;
  for (std::size_t i = 0; i < clean.size(); ++i) {
    for (const int e1 : ErrorsOf(clean[i])) {
      std::vector<std::string> calls;
      SCOPED_TRACE(clean[i] + " call " + std::to_string(i + 1) + " error " + std::to_string(e1));
      const Outcome single = sweep.Run({{static_cast<int>(i + 1), e1}}, &calls);
      singles.Add(single);
      EXPECT_EQ(single.unreported, 0);
      for (std::size_t j = i + 1; j < calls.size(); ++j) {
        for (const int e2 : ErrorsOf(calls[j])) {
          if (!full && (i * 31 + j * 17 + static_cast<std::size_t>(e1 + e2)) % 16 != 0) continue;
          SCOPED_TRACE("then " + calls[j] + " call " + std::to_string(j + 1) + " error " + std::to_string(e2));
          const Outcome pair = sweep.Run({{static_cast<int>(i + 1), e1}, {static_cast<int>(j + 1), e2}});
          pairs.Add(pair);
          EXPECT_EQ(pair.unreported, 0);
        }
      }
    }
  }
  EXPECT_EQ(singles.lost + pairs.lost, 0);
  EXPECT_EQ(singles.leftovers + pairs.leftovers, 0) << "what stays behind is reported";
  if (full) {
    Print(what + ", one failure", singles);
    Print(what + ", two failures", pairs);
  }
}

TEST(FaultSweepTest, AllOrNothingUpdateThatWouldComplete) { SweepPairs(Sweep(true, false), "all or nothing"); }

TEST(FaultSweepTest, AllOrNothingUpdateUndoneAtItsLastEntry) {
  SweepPairs(Sweep(true, true), "all or nothing, undone at the end");
}

TEST(FaultSweepTest, EntryByEntryUpdate) { SweepPairs(Sweep(false, false), "entry by entry"); }

}  // namespace
