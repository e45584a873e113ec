// Faults during runs of the real vrExec: each ends with no installed file
// lost and the history consistent.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#include "core/system/uvrUpdUtil.h"
#include "exec_e2e/Workstation.h"
#include "peers/PeerProcess.h"
#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using vrtest::Alteration;
using vrtest::HistoryRecord;
using vrtest::PeerProcess;
using vrtest::RunOptions;
using vrtest::Workstation;
using vrtest::WriteFile;
using Tree = std::map<std::string, std::string>;

std::string Payload(size_t size, char seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + (i * 7919) % 251);
  return data;
}

// The names of an installation, with the size of each file.
std::string Names(const Tree& tree) {
  std::string names;
  for (const auto& [name, content] : tree) names += name + " (" + std::to_string(content.size()) + " bytes) ";
  return names;
}

// A number from the environment (for the long version of a test run by
// bench/exec_kill.sh), else `fallback`.
int FromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// What every failed run below must leave: the old files, the old history,
// the alteration list for the next run, and no client start.
void ExpectNothingLost(const Workstation& w, const Tree& before, const std::vector<std::string>& history,
                       const vrtest::ExecResult& result) {
  EXPECT_EQ(result.exitCode, 1) << result.output << result.errors;
  EXPECT_EQ(w.Installed(), before);
  EXPECT_EQ(w.HistoryLines(), history);
  EXPECT_TRUE(fs::exists(w.Zeb("log/vrVerify.lcm")));
  EXPECT_TRUE(w.ClientArguments().empty());
  // Message 32 names the client once the wait is over (empty before).
  EXPECT_NE(result.errors.find("Não foi possível atualizar \""), std::string::npos) << result.errors;
  EXPECT_NE(result.errors.find("\". Motivo: "), std::string::npos) << result.errors;
}

TEST(ExecFaults, TheLoaderStillRunningPastTheWaitEndsTheRunBeforeAnyChange) {
  // A loader of the oldest generation that does not end.
  Workstation w(vrtest::TestChildProgram());
  vrtest::ChildProcess loader(w.Zeb("ZEB.exe"), {"sleep", "600000"});
  WriteFile(w.Zeb("a.dll"), "old");
  WriteFile(w.Update("a.dll"), "new");
  const std::vector<std::string> history = {HistoryRecord("a.dll", "1", 1, "C:\\zeb\\a.dll")};
  w.History(history);
  w.Alterations({"1;1;a.dll;C:\\zeb\\a.dll;C:\\update\\a.dll;2;1;;"});
  RunOptions options;
  options.timeoutSeconds = 300;
  const auto result = w.Run(options);
  ExpectNothingLost(w, Tree{{"a.dll", "old"}}, history, result);
}

TEST(ExecFaults, ADownloadCutMidwayKeepsTheInstalledFile) {
  Workstation w;
  vrtest::TempDir site;
  WriteFile(site.File("big.bin"), Payload(200000, 'n'));
  PeerProcess http({vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", site.Path()});
  WriteFile(w.Zeb("big.bin"), Payload(150000, 'o'));
  WriteFile(w.Update("first.txt"), "first");
  const std::vector<std::string> history = {HistoryRecord("base.dll", "1", 1, "C:\\zeb\\base.dll")};
  w.History(history);
  w.Alterations({Alteration("1", "big.bin", "C:\\zeb\\big.bin", http.BaseUrl() + "/big.bin?cut=50000", "1", "2")});
  const Tree before = w.Installed();
  const auto result = w.Run();
  ExpectNothingLost(w, before, history, result);
}

TEST(ExecFaults, AFullDiskKeepsTheInstalledFile) {
  Workstation w;
  WriteFile(w.Zeb("big.bin"), Payload(100000, 'o'));
  WriteFile(w.Update("big.bin"), Payload(1 << 20, 'n'));
  const std::vector<std::string> history = {HistoryRecord("base.dll", "1", 1, "C:\\zeb\\base.dll")};
  w.History(history);
  w.Alterations({Alteration("1", "big.bin", "C:\\zeb\\big.bin", "C:\\update\\big.bin", "1", "2")});
  const Tree before = w.Installed();
  RunOptions options;
  options.fileSizeLimit = 256 * 1024;  // room for the logs, not for the file
  const auto result = w.Run(options);
  ExpectNothingLost(w, before, history, result);
}

// The lines of a history as the executor writes it: each ends with CR LF.
std::string HistoryBytes(const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& record : records) bytes += record + "\r\n";
  return bytes;
}

// An alteration list of two files whose second source is missing: the first
// file is installed, the second ends the run (message 37, exit 1). The
// history file itself then holds the records it held and the first file's,
// written whole, and no file of new records is left; the run log says the
// history was saved there only once it was.
TEST(ExecFaults, APassEndedByAnErrorLeavesTheHistoryWrittenWhole) {
  const struct {
    const char* what;
    std::vector<std::string> before;  // empty: no history
  } rows[] = {
      {"no history before", {}},
      {"three records before",
       {HistoryRecord("x.dll", "3", 1, "C:\\zeb\\x.dll"), HistoryRecord("setup.exe", "1", 2, "C:\\zeb\\setup.exe"),
        HistoryRecord("velho.txt", "1", 3, "C:\\zeb\\velho.txt")}},
      {"three records before, one of them the first file's",
       {HistoryRecord("x.dll", "3", 1, "C:\\zeb\\x.dll"), HistoryRecord("a.dll", "1", 1, "C:\\zeb\\a.dll"),
        HistoryRecord("velho.txt", "1", 3, "C:\\zeb\\velho.txt")}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Workstation w;
    WriteFile(w.Update("a.dll"), "a, version 2");
    if (!row.before.empty()) w.History(row.before);
    const std::vector<std::string> alterations = {
        Alteration("1", "a.dll", "C:\\zeb\\a.dll", "C:\\update\\a.dll", "1", "2"),
        Alteration("2", "b.dll", "C:\\zeb\\b.dll", "C:\\update\\b.dll", "1", "2")};
    w.Alterations(alterations);
    w.Requirements({});
    const auto result = w.Run();
    EXPECT_EQ(result.exitCode, 1) << result.output << result.errors;
    EXPECT_NE(result.errors.find("Não foi possível atualizar \"C:\\zeb\\b.dll\" a partir de \"C:\\update\\b.dll\""),
              std::string::npos)
        << result.errors;
    EXPECT_EQ(w.Installed(), (Tree{{"a.dll", "a, version 2"}}));
    std::vector<std::string> after;
    for (const std::string& record : row.before) {
      if (record.find(";A.DLL;") == std::string::npos) after.push_back(record);
    }
    after.push_back(HistoryRecord("a.dll", "2", 1, "C:\\zeb\\a.dll", w.Zeb("a.dll")));
    EXPECT_EQ(vrtest::ReadFile(w.Zeb("log/vrExec.hst")), HistoryBytes(after));
    EXPECT_FALSE(fs::exists(w.Zeb("log/vrExec.hst.novos")));
    EXPECT_EQ(vrtest::ReadFile(w.Zeb("log/vrVerify.lcm")), HistoryBytes(alterations)) << "the list stays";
    const std::string history = fs::canonical(w.Zeb("")).string() + "\\log\\vrExec.hst";
    const std::string log = w.RunLog();
    EXPECT_NE(log.find(" :  - Arquivo salvo em : " + history + ".novos\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" :  - Arquivo salvo em : " + history + "\r\n"), std::string::npos) << log;
  }
}

// The history cannot be written whole (the disk is full for a file its
// size): the pass ends with that error, or with its own and that one beside
// it, nothing is lost (the records stay in the file of new records, read
// with the history), and the run log never says the history was saved.
TEST(ExecFaults, AHistoryThatCannotBeWrittenLosesNothingAndIsNotSaidToBeSaved) {
  const struct {
    const char* what;
    bool secondSourceMissing;
  } rows[] = {{"a good pass", false}, {"a pass ended by an alteration", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Workstation w;
    WriteFile(w.Update("a.dll"), "a");
    if (!row.secondSourceMissing) WriteFile(w.Update("b.dll"), "b");
    std::vector<std::string> before;
    for (int i = 0; i < 6000; ++i) {
      before.push_back(HistoryRecord("o" + std::to_string(i) + ".dll", "1", 1,
                                     "C:\\zeb\\bibliotecas\\o" + std::to_string(i) + ".dll"));
    }
    w.History(before);
    const std::string old = vrtest::ReadFile(w.Zeb("log/vrExec.hst"));
    ASSERT_GT(old.size(), 256u * 1024);
    w.Alterations({Alteration("1", "a.dll", "C:\\zeb\\a.dll", "C:\\update\\a.dll", "1"),
                   Alteration("2", "b.dll", "C:\\zeb\\b.dll", "C:\\update\\b.dll", "1")});
    w.Requirements({});
    RunOptions options;
    options.fileSizeLimit = 256 * 1024;  // room for everything but a whole history
    const auto result = w.Run(options);
    EXPECT_EQ(result.exitCode, 1) << result.output << result.errors;
    EXPECT_EQ(vrtest::ReadFile(w.Zeb("log/vrExec.hst")), old);
    std::vector<std::string> expected = before;
    expected.push_back(HistoryRecord("a.dll", "1", 1, "C:\\zeb\\a.dll", w.Zeb("a.dll")));
    if (!row.secondSourceMissing) expected.push_back(HistoryRecord("b.dll", "1", 1, "C:\\zeb\\b.dll", w.Zeb("b.dll")));
    EXPECT_EQ(w.HistoryLines(), expected);
    const std::string history = fs::canonical(w.Zeb("")).string() + "\\log\\vrExec.hst";
    const std::string log = w.RunLog();
    EXPECT_EQ(log.find(" :  - Arquivo salvo em : " + history + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ERRO : Erro ao gravar o arquivo \"" + history + "\": File too large"), std::string::npos)
        << log;
    EXPECT_NE(result.errors.find(row.secondSourceMissing ? "a partir de \"C:\\update\\b.dll\""
                                                         : "Erro ao gravar o arquivo \""),
              std::string::npos)
        << result.errors;
  }
}

TEST(ExecFaults, AKilledRunIsCompletedByTheNextOne) {
  Workstation w;
  vrtest::TempDir site;
  const std::string fresh = Payload(300000, 'n');
  WriteFile(site.File("big.bin"), fresh);
  PeerProcess http({vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", site.Path()});
  const std::string old = Payload(120000, 'o');
  WriteFile(w.Zeb("big.bin"), old);
  WriteFile(w.Update("small.txt"), "small");
  w.History({HistoryRecord("base.dll", "1", 1, "C:\\zeb\\base.dll")});
  w.Alterations({Alteration("1", "small.txt", "C:\\zeb\\small.txt", "C:\\update\\small.txt", "1"),
                 Alteration("2", "big.bin", "C:\\zeb\\big.bin", http.BaseUrl() + "/big.bin?drip=250", "1", "2")});
  w.Requirements({});

  // Killed in the middle of the slow download, once the small file is
  // recorded (a whole line in the history).
  RunOptions killed;
  killed.killWhen = [&w] {
    if (!fs::exists(w.Zeb("small.txt"))) return false;
    const std::vector<std::string> history = w.HistoryLines();
    return std::find(history.begin(), history.end(),
                     HistoryRecord("small.txt", "1", 1, "C:\\zeb\\small.txt", w.Zeb("small.txt"))) != history.end();
  };
  const auto first = w.Run(killed);
  EXPECT_EQ(first.exitCode, -1);
  // No part of the new file is installed, and the original is still there,
  // under its own name or its backup name.
  if (fs::exists(w.Zeb("big.bin"))) {
    EXPECT_EQ(vrtest::ReadFile(w.Zeb("big.bin")), old) << "a partial file is installed";
  }
  const bool kept = (fs::exists(w.Zeb("big.bin")) && vrtest::ReadFile(w.Zeb("big.bin")) == old) ||
                    (fs::exists(w.Zeb("_big.bin")) && vrtest::ReadFile(w.Zeb("_big.bin")) == old);
  EXPECT_TRUE(kept);
  // The history holds what was done before the kill, nothing else.
  EXPECT_EQ(w.HistoryLines().size(), 2u);

  const auto second = w.Run();
  EXPECT_EQ(second.exitCode, 0) << second.output << second.errors << w.RunLog();
  EXPECT_EQ(w.Installed(), (Tree{{"big.bin", fresh}, {"small.txt", "small"}}));
  EXPECT_EQ(w.HistoryLines(),
            (std::vector<std::string>{HistoryRecord("base.dll", "1", 1, "C:\\zeb\\base.dll"),
                                      HistoryRecord("small.txt", "1", 1, "C:\\zeb\\small.txt", w.Zeb("small.txt")),
                                      HistoryRecord("big.bin", "2", 1, "C:\\zeb\\big.bin", w.Zeb("big.bin"))}));
  EXPECT_EQ(w.ClientArguments(), (std::vector<std::string>{"vrupdate"}));
}

// A run killed while it replaces a file leaves the installed one under its
// backup name. The next pass puts it back before its first record, so a
// pass that fails earlier in the list (its update location unreachable)
// leaves the installation whole, byte for byte; a later good pass then
// replaces it.
TEST(ExecFaults, AFileAKilledRunMovedAsideIsBackBeforeAPassThatFails) {
  Workstation w;
  vrtest::TempDir site;
  const std::string fresh = Payload(300000, 'n');
  WriteFile(site.File("big.bin"), fresh);
  PeerProcess http({vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", site.Path()});
  const std::string old = Payload(120000, 'o');
  WriteFile(w.Zeb("big.bin"), old);
  w.History({HistoryRecord("big.bin", "1", 1, "C:\\zeb\\big.bin", w.Zeb("big.bin"))});
  const std::string big =
      Alteration("2", "big.bin", "C:\\zeb\\big.bin", http.BaseUrl() + "/big.bin?drip=250", "1", "2");
  w.Alterations({big});
  w.Requirements({});

  // Killed while the new version is on its way: the old one is aside.
  RunOptions killed;
  killed.killWhen = [&w] { return fs::exists(w.Zeb("_big.bin")) && !fs::exists(w.Zeb("big.bin")); };
  EXPECT_EQ(w.Run(killed).exitCode, -1);
  ASSERT_FALSE(fs::exists(w.Zeb("big.bin")));
  ASSERT_EQ(vrtest::ReadFile(w.Zeb("_big.bin")), old);

  // The next pass fails at its first record (message 37).
  w.Alterations({Alteration("1", "a.dll", "C:\\zeb\\a.dll", "C:\\update\\a.dll", "1", "2"), big});
  const auto failed = w.Run();
  EXPECT_EQ(failed.exitCode, 1) << failed.output << failed.errors;
  EXPECT_NE(failed.errors.find("a partir de \"C:\\update\\a.dll\""), std::string::npos) << failed.errors;
  EXPECT_TRUE(w.Installed() == (Tree{{"big.bin", old}})) << Names(w.Installed());

  w.Alterations({Alteration("2", "big.bin", "C:\\zeb\\big.bin", http.BaseUrl() + "/big.bin", "1", "2")});
  const auto good = w.Run();
  EXPECT_EQ(good.exitCode, 0) << good.output << good.errors << w.RunLog();
  EXPECT_TRUE(w.Installed() == (Tree{{"big.bin", fresh}})) << Names(w.Installed());
}

// Runs killed (kill -9) at random points of their progress, each once the
// history holds a number of new records drawn at random, installing new files
// and replacing installed ones: no installed file is partial, every record
// of the history names a file installed whole, no record completed before
// the kill is lost, and the next run completes the update.
TEST(ExecFaults, RunsKilledAtRandomPointsLoseNothing) {
  const int files = FromEnvironment("VRUPDATE_KILL_FILES", 150);
  const int kills = FromEnvironment("VRUPDATE_KILL_COUNT", 6);
  const unsigned seed = static_cast<unsigned>(FromEnvironment("VRUPDATE_KILL_SEED", static_cast<int>(std::random_device()() % 100000)));
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 gen(seed);
  const auto name = [](int i) { return "f" + std::to_string(i) + ".bin"; };
  const auto fresh = [](int i) { return Payload(2000 + static_cast<size_t>(i % 97) * 10, static_cast<char>('a' + i % 23)); };
  const std::string old = Payload(1500, 'o');
  // "fresh", "replacing" or both in turn (the default).
  const char* modeSetting = std::getenv("VRUPDATE_KILL_MODE");
  const std::string mode = modeSetting == nullptr ? "" : modeSetting;
  int moments[2] = {0, 0};
  for (int kill = 0; kill < kills; ++kill) {
    const bool replacing = mode == "replacing" || (mode != "fresh" && kill % 2 == 1);
    SCOPED_TRACE(std::string(replacing ? "replacing" : "fresh") + ", kill " + std::to_string(kill));
    Workstation w;
    std::vector<std::string> alterations, history;
    for (int i = 0; i < files; ++i) {
      WriteFile(w.Update(name(i)), fresh(i));
      alterations.push_back(Alteration(std::to_string(i + 1), name(i), "C:\\zeb\\dados\\" + name(i),
                                       "C:\\update\\" + name(i), "1", "2"));
      if (replacing) {
        WriteFile(w.Zeb("dados/" + name(i)), old);
        history.push_back(HistoryRecord(name(i), "1", 1, "C:\\zeb\\dados\\" + name(i), w.Zeb("dados/" + name(i))));
      }
    }
    w.Alterations(alterations);
    w.Requirements({});
    w.History(history);

    // The records of this run: control number 2.
    const auto newRecords = [&] {
      std::vector<std::string> objects;
      for (const std::string& line : w.HistoryLines()) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t end; (end = line.find(';', start)) != std::string::npos; start = end + 1) {
          fields.push_back(line.substr(start, end - start));
        }
        fields.push_back(line.substr(start));
        if (fields.size() == 8 && fields[3] == "2") objects.push_back(fields[2]);
      }
      return objects;
    };
    const int target = static_cast<int>(gen() % static_cast<unsigned>(files));
    RunOptions options;
    const int pid = w.Start(options);
    // Watched until the run has recorded its number of files or has ended,
    // for at most as long as a run may take: a run that stops making
    // progress fails the test instead of holding it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    const auto ended = [pid] {
      siginfo_t info{};
      return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
    };
    size_t seen = 0;
    for (;;) {
      seen = newRecords().size();
      if (static_cast<int>(seen) >= target || ended()) break;
      if (std::chrono::steady_clock::now() > limit) {
        ADD_FAILURE() << "the run recorded " << seen << " of " << target << " files in " << options.timeoutSeconds
                      << " seconds";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGKILL);
    const auto killedRun = w.Wait(pid, options);
    ++moments[killedRun.exitCode == -1 ? 0 : 1];

    // Nothing partial, nothing recorded that is not installed whole, nothing
    // recorded before the kill lost.
    for (int i = 0; i < files; ++i) {
      const std::string path = w.Zeb("dados/" + name(i));
      if (!fs::exists(path)) continue;
      const std::string content = vrtest::ReadFile(path);
      EXPECT_TRUE(content == fresh(i) || (replacing && content == old)) << name(i) << " is partial";
    }
    const std::vector<std::string> recorded = newRecords();
    EXPECT_GE(recorded.size(), seen) << "records completed before the kill were lost";
    for (const std::string& object : recorded) {
      int i = -1;
      for (int k = 0; k < files && i < 0; ++k) i = vr::Maiusculas(name(k)) == object ? k : -1;
      ASSERT_GE(i, 0) << object;
      ASSERT_TRUE(fs::exists(w.Zeb("dados/" + name(i)))) << object << " recorded but not installed";
      EXPECT_EQ(vrtest::ReadFile(w.Zeb("dados/" + name(i))), fresh(i)) << object << " recorded but not installed whole";
    }
    if (replacing) {
      // One record per file, each of them: the old one or the new one.
      std::vector<std::string> objects;
      for (const std::string& line : w.HistoryLines()) {
        const size_t computer = line.find(';');
        const size_t object = line.find(';', computer + 1);
        objects.push_back(line.substr(object + 1, line.find(';', object + 1) - object - 1));
      }
      std::sort(objects.begin(), objects.end());
      EXPECT_EQ(objects.size(), static_cast<size_t>(files)) << "a record was lost or doubled";
      EXPECT_EQ(std::adjacent_find(objects.begin(), objects.end()), objects.end()) << "a record was doubled";
    }

    // The next run completes the update. A killed run that had done every
    // alteration removed its list: the loader finds nothing left to alter.
    if (!fs::exists(w.Zeb("log/vrVerify.lcm"))) w.Alterations({});
    const auto next = w.Run();
    EXPECT_EQ(next.exitCode, 0) << next.output << next.errors << w.RunLog();
    for (int i = 0; i < files; ++i) {
      EXPECT_EQ(vrtest::ReadFile(w.Zeb("dados/" + name(i))), fresh(i)) << name(i);
    }
    EXPECT_EQ(newRecords().size(), static_cast<size_t>(files));
    EXPECT_EQ(w.HistoryLines().size(), static_cast<size_t>(files));
    // A fault shows in the first run it spoils: the runs after it would only
    // repeat it, each for as long as a run may take (a run that hangs would
    // hold the test for minutes per kill).
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("%d runs killed, %d ended before the kill\n", moments[0], moments[1]);
}

// The names in `folder` that a file replacement uses for its temporary.
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".vrtmp") != std::string::npos) names.push_back(name);
  }
  return names;
}

// A kill -9 while the run log is being written leaves its temporary beside
// it; the next run removes it and leaves nothing of its own. The old log is
// large (just within the 8 MiB of older runs a log keeps), so that the write
// lasts long enough to be caught inside.
TEST(ExecFaults, AKillInsideAFileWriteLeavesNothingAfterTheNextRun) {
  Workstation w;
  std::string old;
  for (int i = 0; i < 31; ++i) old += std::string(256 * 1024, static_cast<char>('a' + i % 26)) + "\r\n";
  WriteFile(w.Zeb("log/vrExec.log"), old);
  WriteFile(w.Update("a.dll"), "new");

  const int notify = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(notify, 0);
  ASSERT_GE(::inotify_add_watch(notify, w.Zeb("log").c_str(), IN_CREATE), 0);
  int attempts = 0;
  while (Temporaries(w.Zeb("log")).empty()) {
    ASSERT_LT(++attempts, 20) << "no kill came inside the write of the run log";
    w.Alterations({Alteration("1", "a.dll", "C:\\zeb\\a.dll", "C:\\update\\a.dll", "1")});
    w.Requirements({});
    const int pid = w.Start({});
    // Killed the moment the temporary of the run log appears.
    bool seen = false;
    while (!seen) {
      pollfd wait{notify, POLLIN, 0};
      ASSERT_EQ(::poll(&wait, 1, 120000), 1) << "the run log was never written";
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = ::read(notify, buffer, sizeof buffer);
      ASSERT_GT(n, 0);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len > 0 && std::string(event->name).starts_with("vrExec.log.vrtmp")) seen = true;
      }
    }
    ::kill(pid, SIGKILL);
    EXPECT_EQ(w.Wait(pid, {}).exitCode, -1);
    const std::string log = vrtest::ReadFile(w.Zeb("log/vrExec.log"));
    EXPECT_TRUE(log == old || log.ends_with(old)) << "the old log is whole";
  }
  ::close(notify);

  w.Alterations({});
  w.Requirements({});
  const auto next = w.Run();
  EXPECT_EQ(next.exitCode, 0) << next.output << next.errors;
  EXPECT_TRUE(Temporaries(w.Zeb("log")).empty()) << Temporaries(w.Zeb("log"))[0];
  EXPECT_TRUE(Temporaries(w.Zeb("")).empty());
  const std::string log = w.RunLog();
  EXPECT_TRUE(log.ends_with(old)) << "the older runs stay below the new one";
}

}  // namespace
