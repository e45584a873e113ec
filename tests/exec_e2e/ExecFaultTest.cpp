// Faults during runs of the real vrExec: each ends with no installed file
// lost and the history consistent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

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

// What every failed run below must leave: the old files, the old history,
// the alteration list for the next run, and no client start.
void ExpectNothingLost(const Workstation& w, const Tree& before, const std::vector<std::string>& history,
                       const vrtest::ExecResult& result) {
  EXPECT_EQ(result.exitCode, 1) << result.output << result.errors;
  EXPECT_EQ(w.Installed(), before);
  EXPECT_EQ(w.HistoryLines(), history);
  EXPECT_TRUE(fs::exists(w.Zeb("log/vrVerify.lcm")));
  EXPECT_TRUE(w.ClientArguments(300).empty());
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
    std::ifstream in(w.Zeb("log/vrExec.hst"), std::ios::binary);
    const std::string history{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return history.find(HistoryRecord("small.txt", "1", 1, "C:\\zeb\\small.txt", w.Zeb("small.txt")) + "\r\n") !=
           std::string::npos;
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

}  // namespace
