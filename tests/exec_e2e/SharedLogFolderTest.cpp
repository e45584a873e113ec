// Runs of the real vrExec in an installation whose log folder every user of
// the workstation may write to: what another user plants there is never
// followed, read or run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "core/text/aCRC32.h"
#include "exec_e2e/Workstation.h"
#include "peers/PeerProcess.h"
#include "support/ReadmeExamples.h"

namespace {

namespace fs = std::filesystem;
using vrtest::Alteration;
using vrtest::ReadFile;
using vrtest::Workstation;
using vrtest::WriteFile;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Links to files outside the installation, planted where the run writes its
// log, its result line and its history: each is replaced by the run's own
// file and says so in the run log; the files they point to stay as they were.
TEST(SharedLogFolder, LinksPlantedThereAreReplacedNeverFollowed) {
  Workstation w;
  vrtest::TempDir outside;
  struct Planted {
    const char* name;
    const char* content;
    mode_t mode;
  };
  const Planted planted[] = {
      {"vrExec.log", "a secret the planter cannot read\r\n", 0400},
      {"RESULTUPDATE.TXT", "a read-only file outside\r\n", 0444},
      {"vrExec.hst", "not a history\r\n", 0600},
  };
  for (const Planted& p : planted) {
    WriteFile(outside.File(p.name), p.content);
    ASSERT_EQ(::chmod(outside.File(p.name).c_str(), p.mode), 0);
    ASSERT_EQ(::symlink(outside.File(p.name).c_str(), w.Zeb(std::string("log/") + p.name).c_str()), 0);
  }
  WriteFile(w.Update("a.dll"), "new");
  w.Alterations({Alteration("1", "a.dll", "C:\\zeb\\a.dll", "C:\\update\\a.dll", "1")});
  w.Requirements({});

  const auto result = w.Run();
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors << w.RunLog();

  for (const Planted& p : planted) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(ReadFile(outside.File(p.name)), p.content);
    EXPECT_EQ(ModeOf(outside.File(p.name)), p.mode);
    EXPECT_FALSE(fs::is_symlink(w.Zeb(std::string("log/") + p.name)));
    EXPECT_NE(w.RunLog().find(std::string(p.name) +
                              "\" era um link: foi substituído por um arquivo comum, sem ler nem alterar o "
                              "destino do link."),
              std::string::npos)
        << w.RunLog();
  }
  EXPECT_EQ(w.RunLog().find("secret"), std::string::npos);
  EXPECT_EQ(w.ResultLines().size(), 1u);
  EXPECT_EQ(w.HistoryLines(),
            (std::vector<std::string>{vrtest::HistoryRecord("a.dll", "1", 1, "C:\\zeb\\a.dll", w.Zeb("a.dll"))}));
  EXPECT_EQ(w.Installed(), (std::map<std::string, std::string>{{"a.dll", "new"}}));
}

// Lists handed from the loader to the executor that another user could have
// written, or that are not what this user's loader handed over: the run
// stops with a clear error before it performs anything. The alteration list
// is read at the start; the requirement file after the first pass, to check
// it. Each case plants what stands under the list's name; a case that needs
// another user runs only as root.
struct ListCase {
  const char* what;
  const char* file;
  bool otherOwner;
  mode_t mode;
  bool launder;  // the history of an earlier run of this user, renamed over the list
  const char* reason;
};

class SharedLogFolderLists : public ::testing::TestWithParam<ListCase> {};

// Read as a history record: system 1, computer PC, object pwn.sh, control
// number C:\zeb\log\pwn.sh, operation 1. Read as an alteration: run
// C:\zeb\log\pwn.sh (operation 2).
const std::string kLaundered = "1;PC;pwn.sh;C:\\zeb\\log\\pwn.sh;1;;;S;N;N;1;2;;";

TEST_P(SharedLogFolderLists, ListsAnotherUserCouldHaveWrittenAreNotPerformed) {
  const ListCase& c = GetParam();
  if (c.otherOwner && ::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  Workstation w;
  WriteFile(w.C("outside/keep.txt"), "the user's own file");
  std::filesystem::copy_file(VRUPDATE_RECORDING_CLIENT, w.Update("evil.exe"));
  // What the planter wants: delete a file outside the installation, run
  // a program of theirs with this user's rights.
  const std::vector<std::string> evil = {
      Alteration("1", "keep.txt", "C:\\outside\\keep.txt", "", "3"),
      Alteration("2", "evil.exe", "", "C:\\update\\evil.exe", "7"),
  };
  const std::string host = w.Zeb(std::string("log/") + c.file);
  if (c.launder) {
    // A history whose one line is at once a history record and an
    // alteration that runs the planter's program, planted by them (with
    // line feeds only, so that it is rewritten whole); the executor rewrites
    // the history as this user's own file, which the planter renames over
    // the list the next loader hands over.
    std::filesystem::copy_file(VRUPDATE_RECORDING_CLIENT, w.Zeb("log/pwn.sh"));
    WriteFile(w.Zeb("log/vrExec.hst"), kLaundered + "\n");
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(w.Zeb("log/vrExec.hst").c_str(), ::geteuid() + 4321, static_cast<gid_t>(-1)), 0);
    }
    WriteFile(w.Update("a.dll"), "new");
    w.Alterations({Alteration("1", "a.dll", "C:\\zeb\\a.dll", "C:\\update\\a.dll", "1")});
    w.Requirements({});
    const auto first = w.Run();
    ASSERT_EQ(first.exitCode, 0) << first.output << first.errors << w.RunLog();
    struct stat history {};
    ASSERT_EQ(::lstat(w.Zeb("log/vrExec.hst").c_str(), &history), 0);
    ASSERT_EQ(history.st_uid, ::geteuid());
    ASSERT_EQ(vrtest::TextLines(ReadFile(w.Zeb("log/vrExec.hst"))).front(), kLaundered);
    std::filesystem::remove(w.Zeb("ZEBAPP.exe.args"));
    w.Alterations({Alteration("1", "a.dll", "C:\\zeb\\a.dll", "C:\\update\\a.dll", "1", "2")});
    w.Requirements({});
    ASSERT_EQ(std::rename(w.Zeb("log/vrExec.hst").c_str(), host.c_str()), 0);
  } else if (std::string(c.file) == "vrVerify.lcm") {
    w.Alterations(evil);
    w.Requirements({});
  } else {
    w.Alterations({});
    w.Requirements({"1;1;evil.exe;C:\\zeb\\;C:\\update\\evil.exe;1;7;C:\\update\\;;;12345;;S;N;;N"});
  }
  if (!c.launder) {
    ASSERT_EQ(::chmod(host.c_str(), c.mode), 0);
    if (c.otherOwner) {
      ASSERT_EQ(::chown(host.c_str(), ::geteuid() + 4321, static_cast<gid_t>(-1)), 0);
    }
  }
  const auto installedBefore = w.Installed();

  const auto result = w.Run();
  EXPECT_EQ(result.exitCode, 1) << result.output << result.errors << w.RunLog();
  EXPECT_NE(w.RunLog().find("O arquivo \"" + std::filesystem::canonical(w.Zeb("")).string() + "\\log\\" + c.file +
                            "\" não foi lido: " + c.reason + "."),
            std::string::npos)
      << w.RunLog();
  // The troubleshooting table of the README names each refusal.
  EXPECT_NE(vrtest::ReadmeText().find(c.reason), std::string::npos) << c.reason;
  EXPECT_EQ(ReadFile(w.C("outside/keep.txt")), "the user's own file");
  EXPECT_FALSE(fs::exists(w.Update("evil.exe.args")));
  EXPECT_FALSE(fs::exists(w.Zeb("log/pwn.sh.args")));
  EXPECT_EQ(w.Installed(), installedBefore);
  if (!c.launder) {
    EXPECT_TRUE(w.HistoryLines().empty());
  }
  EXPECT_TRUE(w.ClientArguments().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedLogFolderLists,
    ::testing::Values(ListCase{"AlterationListOfAnotherUser", "vrVerify.lcm", true, 0600, false,
                               "pertence a outro usuário"},
                      ListCase{"AlterationListAnyoneMayWrite", "vrVerify.lcm", false, 0666, false,
                               "outros usuários podem alterá-lo"},
                      ListCase{"RequirementFileOfAnotherUser", "vrExec.req", true, 0644, false,
                               "pertence a outro usuário"},
                      ListCase{"HistoryRenamedOverTheAlterationList", "vrVerify.lcm", false, 0, true,
                               "não foi gravado pelo vrLoader deste usuário para esta execução"}),
    [](const ::testing::TestParamInfo<ListCase>& param) { return std::string(param.param.what); });

// Another user put files with set-id bits, open to everyone, under the names
// of the files the executor writes (as root the files are that user's). No
// file the run leaves carries a set-id or sticky bit, and each has the bits
// of what it is: the shared files of the log folder those of a new file, the
// patch tool 0755, an installed copy the bits of its source.
TEST(SharedLogFolder, PlantedSetIdFilesGiveNoRightsToTheFilesWrittenInTheirPlace) {
  const vrtest::ScopedUmask mask(022);
  Workstation w;
  WriteFile(w.Update("a.dll"), "new");
  ASSERT_EQ(::chmod(w.Update("a.dll").c_str(), 04750), 0);
  w.History({vrtest::HistoryRecord("b.dll", "1", 1, "C:\\zeb\\b.dll")});
  const char* planted[] = {"log/vrExec.log", "log/RESULTUPDATE.TXT", "log/vrExec.hst", "vrAplicaPatch.exe", "a.dll"};
  for (const char* name : planted) {
    if (!fs::exists(w.Zeb(name))) WriteFile(w.Zeb(name), "planted");
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(w.Zeb(name).c_str(), ::geteuid() + 4321, static_cast<gid_t>(-1)), 0);
    }
    ASSERT_EQ(::chmod(w.Zeb(name).c_str(), 06777), 0);
  }
  w.Alterations({Alteration("1", "a.dll", "C:\\zeb\\a.dll", "C:\\update\\a.dll", "1")});
  w.Requirements({});

  const auto result = w.Run();
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors << w.RunLog();

  const std::map<std::string, mode_t> expected = {
      {"log/vrExec.log", 0644}, {"log/RESULTUPDATE.TXT", 0644}, {"log/vrExec.hst", 0644},
      {"vrAplicaPatch.exe", 0755}, {"a.dll", 0750},
  };
  vrtest::ExpectOwnFilesWithModes(w.Zeb(""), expected);
  EXPECT_EQ(w.Installed(), (std::map<std::string, std::string>{{"a.dll", "new"}}));
}

// Where every user updates the installation, a run one user's kill stopped
// is completed by another user's run. The records the first run registered
// stand beside the history, that user's; the second takes them when they
// belong to the history's owner, and otherwise does their work again. Either
// way the update ends whole, with one record per file, each of a file
// installed whole, and nothing beside the history.
TEST(SharedLogFolder, ARunKilledByOneUserIsCompletedByAnother) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs of two users need root";
  const int first = static_cast<int>(::geteuid()) + 61001;
  const int second = first + 1;
  const struct {
    const char* what;
    bool historyOfTheFirst;
  } rows[] = {{"the history is the first user's", true}, {"the history is a third user's", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Workstation w;
    vrtest::TempDir site;
    const std::string big(300000, 'n');
    WriteFile(site.File("big.bin"), big);
    vrtest::PeerProcess http({vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", site.Path()});
    std::vector<std::string> alterations;
    for (const char* name : {"a.dll", "b.dll", "c.dll"}) {
      WriteFile(w.Update(name), std::string("new ") + name);
      alterations.push_back(Alteration(std::to_string(alterations.size() + 1), name, std::string("C:\\zeb\\") + name,
                                       std::string("C:\\update\\") + name, "1", "2"));
    }
    alterations.push_back(
        Alteration("4", "big.bin", "C:\\zeb\\big.bin", http.BaseUrl() + "/big.bin?drip=250", "1", "2"));
    const std::string base = vrtest::HistoryRecord("base.dll", "1", 1, "C:\\zeb\\base.dll");
    w.History({base});
    if (row.historyOfTheFirst) {
      ASSERT_EQ(::chown(w.Zeb("log/vrExec.hst").c_str(), static_cast<uid_t>(first), static_cast<gid_t>(first)), 0);
    }
    w.Alterations(alterations);
    w.Requirements({});

    // Killed in the slow download, once its three records stand beside the
    // history.
    const std::string novos = w.Zeb("log/vrExec.hst.novos");
    vrtest::RunOptions killed;
    killed.user = first;
    killed.killWhen = [&] { return fs::exists(novos) && vrtest::TextLines(ReadFile(novos)).size() == 4; };
    EXPECT_EQ(w.Run(killed).exitCode, -1);
    struct stat beside {};
    ASSERT_EQ(::lstat(novos.c_str(), &beside), 0);
    EXPECT_EQ(beside.st_uid, static_cast<uid_t>(first));

    // The second user's loader hands over the same list.
    w.Alterations(alterations);
    w.Requirements({});
    vrtest::RunOptions next;
    next.user = second;
    const auto result = w.Run(next);
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors << w.RunLog();
    const std::map<std::string, std::string> installed = {
        {"a.dll", "new a.dll"}, {"b.dll", "new b.dll"}, {"big.bin", big}, {"c.dll", "new c.dll"}};
    EXPECT_EQ(w.Installed(), installed);
    std::vector<std::string> expected = {base};
    for (const char* name : {"a.dll", "b.dll", "c.dll", "big.bin"}) {
      expected.push_back(
          vrtest::HistoryRecord(name, "2", 1, std::string("C:\\zeb\\") + name, w.Zeb(name)));
    }
    EXPECT_EQ(vrtest::TextLines(ReadFile(w.Zeb("log/vrExec.hst"))), expected);
    EXPECT_FALSE(fs::exists(novos));
    struct stat history {};
    ASSERT_EQ(::lstat(w.Zeb("log/vrExec.hst").c_str(), &history), 0);
    EXPECT_EQ(history.st_uid, static_cast<uid_t>(second));
    EXPECT_EQ(w.ClientArguments(), (std::vector<std::string>{"vrupdate"}));
  }
}

// In a sticky log folder, the file of new records another user's killed run
// left (neither the history's owner's nor the running user's) is left out,
// and stays: the running user may not remove it there. The run completes,
// its records written into the history, and the README says so.
TEST(SharedLogFolder, AnotherUsersNewRecordsInAStickyLogFolderAreLeftOutAndStay) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs of two users need root";
  const int first = static_cast<int>(::geteuid()) + 61011;
  const int second = first + 1;
  Workstation w;
  const std::string base = vrtest::HistoryRecord("base.dll", "1", 1, "C:\\zeb\\base.dll");
  w.History({base});
  const std::string hst = w.Zeb("log/vrExec.hst");
  ASSERT_EQ(::chown(hst.c_str(), static_cast<uid_t>(second), static_cast<gid_t>(second)), 0);
  // Records of a run of the first user, following this very history: a
  // version never installed here.
  const std::string history = ReadFile(hst);
  const std::string novos = w.Zeb("log/vrExec.hst.novos");
  const std::string planted = std::to_string(history.size()) + ";" +
                              std::to_string(vr::CRC32Buffer(history.data(), history.size())) + "\r\n" +
                              vrtest::HistoryRecord("base.dll", "9", 1, "C:\\zeb\\base.dll") + "\r\n";
  WriteFile(novos, planted);
  ASSERT_EQ(::chown(novos.c_str(), static_cast<uid_t>(first), static_cast<gid_t>(first)), 0);
  WriteFile(w.Update("a.dll"), "new a");
  w.Alterations({Alteration("1", "a.dll", "C:\\zeb\\a.dll", "C:\\update\\a.dll", "1")});
  w.Requirements({});

  vrtest::RunOptions run;
  run.user = second;
  run.stickyLogFolder = true;
  const auto result = w.Run(run);
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors << w.RunLog();
  EXPECT_EQ(ModeOf(w.Zeb("log")), 01777u);
  EXPECT_EQ(vrtest::TextLines(ReadFile(hst)),
            (std::vector<std::string>{base, vrtest::HistoryRecord("a.dll", "1", 1, "C:\\zeb\\a.dll", w.Zeb("a.dll"))}));
  struct stat beside {};
  ASSERT_EQ(::lstat(novos.c_str(), &beside), 0) << "removed";
  EXPECT_EQ(beside.st_uid, static_cast<uid_t>(first));
  EXPECT_EQ(ReadFile(novos), planted);
  EXPECT_EQ(w.Installed(), (std::map<std::string, std::string>{{"a.dll", "new a"}}));
  // The record went into the history itself, written whole.
  const std::string saved = " :  - Arquivo salvo em : " + fs::canonical(w.Zeb("")).string() + "\\log\\vrExec.hst";
  const std::string log = w.RunLog();
  EXPECT_NE(log.find(saved + "\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(saved + ".novos\r\n"), std::string::npos) << log;
  // The README's account of it, its lines broken anywhere.
  const auto collapsed = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      const bool blank = c == ' ' || c == '\n';
      if (!(blank && !out.empty() && out.back() == ' ')) out += blank ? ' ' : c;
    }
    return out;
  };
  EXPECT_NE(collapsed(vrtest::ReadmeText())
                .find("in a sticky `log\\` only its owner (or the folder's owner, or root) may, so there it stays"),
            std::string::npos);
}

// Files far larger than any the programs write, planted in the log folder
// as sparse files (they cost the planter no disk). The run log and the
// result file keep only the newest part of what they held, the run log with
// a line below it saying how much was left out, the result file (which holds
// result lines only) with an item in the run log. A history past its limit
// stops the next run before anything is done, with a clear error, and stays
// as it is; so does the list of alterations, for the next run.
TEST(SharedLogFolder, PlantedLargeFilesAreReadOnlyUpToTheirBounds) {
  Workstation w;
  const std::uint64_t large = std::uint64_t{64} << 20;
  for (const char* name : {"log/vrExec.log", "log/RESULTUPDATE.TXT"}) {
    WriteFile(w.Zeb(name), "");
    fs::resize_file(w.Zeb(name), large);
  }
  WriteFile(w.Update("a.dll"), "new");
  w.Alterations({Alteration("1", "a.dll", "C:\\zeb\\a.dll", "C:\\update\\a.dll", "1")});
  w.Requirements({});
  const std::string zeb = fs::canonical(w.Zeb("")).string();

  auto result = w.Run();
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
  const std::string runLog = w.RunLog();
  EXPECT_LT(runLog.size(), std::size_t{1} << 20);
  EXPECT_EQ(vrtest::TextLines(runLog).back(), "[... mais 67108864 bytes de execuções anteriores omitidos]");
  EXPECT_NE(runLog.find(" - As linhas mais antigas do arquivo \"" + zeb +
                        "\\log\\RESULTUPDATE.TXT\" foram omitidas (67108864 bytes): ele guarda até 8388608 bytes "
                        "das execuções anteriores."),
            std::string::npos)
      << runLog.substr(0, 20000);
  EXPECT_EQ(w.ResultLines().size(), 1u);
  EXPECT_EQ(w.Installed(), (std::map<std::string, std::string>{{"a.dll", "new"}}));

  const std::string history = w.Zeb("log/vrExec.hst");
  WriteFile(history, "");
  fs::resize_file(history, (std::uint64_t{64} << 20) + 1);
  // Planted by another user, when the test may give it to one.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(history.c_str(), ::geteuid() + 4321, static_cast<gid_t>(-1)), 0);
  }
  const auto before = fs::last_write_time(history);
  WriteFile(w.Update("b.dll"), "b");
  w.Alterations({Alteration("1", "b.dll", "C:\\zeb\\b.dll", "C:\\update\\b.dll", "1")});
  result = w.Run();
  EXPECT_EQ(result.exitCode, 1) << result.output << result.errors;
  const std::string refused = "O arquivo \"" + zeb +
                              "\\log\\vrExec.hst\" não foi lido: tem 67108865 bytes, mais que o limite de 67108864 "
                              "bytes.";
  EXPECT_NE(result.errors.find(refused), std::string::npos) << result.errors;
  const std::string newest = w.RunLog().substr(0, w.RunLog().find(std::string(54, '=')));
  EXPECT_NE(newest.find(refused), std::string::npos) << newest;
  EXPECT_EQ(newest.find("INICIO - ExecuteAplicacao"), std::string::npos) << "the client was started";
  // The troubleshooting table of the README names the refusal.
  EXPECT_NE(vrtest::ReadmeText().find("mais que o limite de 67108864 bytes"), std::string::npos);
  EXPECT_EQ(fs::file_size(history), (std::uint64_t{64} << 20) + 1);
  EXPECT_EQ(fs::last_write_time(history), before);
  EXPECT_FALSE(fs::exists(w.Zeb("log/vrExec.hst.novos")));
  EXPECT_TRUE(fs::exists(w.Zeb("log/vrVerify.lcm")));
  EXPECT_EQ(w.Installed(), (std::map<std::string, std::string>{{"a.dll", "new"}}));
}

}  // namespace
