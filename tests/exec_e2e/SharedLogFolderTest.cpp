// Runs of the real vrExec in an installation whose log folder every user of
// the workstation may write to: what another user plants there is never
// followed, read or run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "exec_e2e/Workstation.h"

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
// written: the run stops with a clear error before it performs anything.
// The alteration list is read at the start; the requirement file after the
// first pass, to check it.
TEST(SharedLogFolder, ListsAnotherUserCouldHaveWrittenAreNotPerformed) {
  struct Case {
    const char* what;
    const char* file;
    bool otherOwner;
    mode_t mode;
    const char* reason;
  };
  const Case cases[] = {
      {"alteration list of another user", "vrVerify.lcm", true, 0600, "pertence a outro usuário"},
      {"alteration list anyone may write", "vrVerify.lcm", false, 0666, "outros usuários podem alterá-lo"},
      {"requirement file of another user", "vrExec.req", true, 0644, "pertence a outro usuário"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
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
    if (std::string(c.file) == "vrVerify.lcm") {
      w.Alterations(evil);
      w.Requirements({});
    } else {
      w.Alterations({});
      w.Requirements({"1;1;evil.exe;C:\\zeb\\;C:\\update\\evil.exe;1;7;C:\\update\\;;;12345;;S;N;;N"});
    }
    ASSERT_EQ(::chmod(host.c_str(), c.mode), 0);
    if (c.otherOwner) {
      ASSERT_EQ(::chown(host.c_str(), ::geteuid() + 4321, static_cast<gid_t>(-1)), 0);
    }

    const auto result = w.Run();
    EXPECT_EQ(result.exitCode, 1) << result.output << result.errors << w.RunLog();
    EXPECT_NE(w.RunLog().find(std::string(c.file) + "\" não foi lido: " + c.reason + "."), std::string::npos)
        << w.RunLog();
    EXPECT_EQ(ReadFile(w.C("outside/keep.txt")), "the user's own file");
    EXPECT_FALSE(fs::exists(w.Update("evil.exe.args")));
    EXPECT_TRUE(w.Installed().empty());
    EXPECT_TRUE(w.HistoryLines().empty());
    EXPECT_TRUE(w.ClientArguments(300).empty());
  }
}

}  // namespace
