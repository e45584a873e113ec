#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>
#include <thread>

#include "core/system/uvrUpdEsperaChamador.h"
#include "core/system/Exception.h"
#include "core/system/uvrUpdUtil.h"
#include "platform/host_processes.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

using namespace vr;
using vrtest::ChildProcess;
using vrtest::TempDir;

namespace {

const std::string kTexto = "Aguardando o encerramento da aplicação";

// Counts the waiter's status calls, pauses and event-pump calls; the pauses
// still sleep, so a child really gets the time to end.
class EsperaChamadorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldPause_ = platform::ReplacePause([this](int ms) {
      pauses.push_back(ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    oldPump_ = platform::ReplaceMessagePump([this] { ++pumps; });
    // The client application as the loader names it: a host folder with the
    // file name joined by a backslash.
    vrtest::CopyTestChild(dir.File("ZEB/DOZIDO.exe"));
    program = dir.File("ZEB/DOZIDO.exe");
    systemPath = dir.Path() + "/ZEB\\DOZIDO.exe";
  }
  void TearDown() override {
    platform::ReplacePause(std::move(oldPause_));
    platform::ReplaceMessagePump(std::move(oldPump_));
  }

  TvrUpdEsperaChamador Waiter(const std::string& path) {
    TvrUpdEsperaChamador waiter(path);
    waiter.Intervalo = 10;
    waiter.OnStatus = [this](const std::string& text) { statuses.push_back(text); };
    return waiter;
  }

  // The wait for `client` while `child` runs: when it holds, two polls and
  // then the error, and no hold once the child has ended; otherwise it
  // returns at once, without a poll.
  void ExpectTheWaitFor(const std::string& client, bool holds, ChildProcess& child) {
    EXPECT_EQ(AplicacaoEmExecucao(client), holds);
    TvrUpdEsperaChamador waiter = Waiter(client);
    waiter.Tentativas = 2;
    if (holds) {
      EXPECT_THROW(waiter.Aguardar(), vr::Exception);
      EXPECT_EQ(statuses.size(), 2u);
      child.Stop();
      EXPECT_FALSE(AplicacaoEmExecucao(client));
    } else {
      EXPECT_NO_THROW(waiter.Aguardar());
      EXPECT_TRUE(statuses.empty());
    }
  }

  TempDir dir;
  std::string program;
  std::string systemPath;
  std::vector<std::string> statuses;
  std::vector<int> pauses;
  int pumps = 0;

 private:
  std::function<void(int)> oldPause_;
  std::function<void()> oldPump_;
};

TEST_F(EsperaChamadorTest, Defaults) {
  const TvrUpdEsperaChamador waiter("C:\\ZEB\\DOZIDO.exe");
  EXPECT_EQ(waiter.NomeAplicacao, "C:\\ZEB\\DOZIDO.exe");
  EXPECT_EQ(waiter.Intervalo, 300);
  EXPECT_EQ(waiter.Tentativas, 400);
  EXPECT_FALSE(waiter.OnStatus);
  EXPECT_FALSE(waiter.Reticencias);
}

// One wait each: whether the program runs, how the waiter names it, how it is
// set, when the program is stopped, and what the waiter reported.
struct WaitCase {
  const char* name;
  bool running;                   // the program runs while we wait
  bool upperCase;                 // the waiter names it in capitals
  bool reticencias;
  int tentativas;
  size_t stopAtStatus;            // the program is stopped at this status (0: never)
  const char* error;              // the waiter's failure ("": it returns)
  std::vector<std::string> statuses;
  std::vector<int> pauses;
  int pumps;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class EsperaChamadorWaitTest : public EsperaChamadorTest, public ::testing::WithParamInterface<WaitCase> {};

const std::string kEmUso =
    "' está em uso ou bloqueada por outra aplicação e não é possível realizar a atualização.";
const std::string kEmUsoDozido = "A aplicação 'DOZIDO.exe" + kEmUso;
const std::string kEmUsoDozidoMaiusculas = "A aplicação 'DOZIDO.EXE" + kEmUso;

TEST_P(EsperaChamadorWaitTest, Waits) {
  const WaitCase& c = GetParam();
  std::unique_ptr<ChildProcess> child;
  if (c.running) child = std::make_unique<ChildProcess>(program, std::vector<std::string>{"sleep", "60000"});
  TvrUpdEsperaChamador waiter = Waiter(c.upperCase ? Maiusculas(systemPath) : systemPath);
  waiter.Reticencias = c.reticencias;
  waiter.Tentativas = c.tentativas;
  waiter.OnStatus = [&](const std::string& text) {
    statuses.push_back(text);
    if (statuses.size() == c.stopAtStatus) child->Stop();
  };
  if (*c.error == '\0') {
    waiter.Aguardar();
  } else {
    try {
      waiter.Aguardar();
      FAIL() << "no exception";
    } catch (const vr::Exception& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  EXPECT_EQ(statuses, c.statuses);
  EXPECT_EQ(pauses, c.pauses);
  EXPECT_EQ(pumps, c.pumps);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, EsperaChamadorWaitTest,
    ::testing::Values(
        WaitCase{"NotRunningReturnsAtTheFirstPoll", false, false, false, 400, 0, "", {}, {}, 0},
        WaitCase{"ReturnsAtThePollAfterTheProgramEnded", true, false, true, 400, 3, "",
                 std::vector<std::string>(3, kTexto + "..."), std::vector<int>(3, 10), 3},
        WaitCase{"AProgramThatKeepsRunningFailsAfterTheLastPoll", true, false, false, 4, 0, kEmUsoDozido.c_str(),
                 std::vector<std::string>(4, kTexto), std::vector<int>(4, 10), 4},
        WaitCase{"ThePathInOtherLetterCaseHoldsTheWait", true, true, false, 1, 0, kEmUsoDozidoMaiusculas.c_str(),
                 std::vector<std::string>(1, kTexto), std::vector<int>(1, 10), 1}),
    [](const ::testing::TestParamInfo<WaitCase>& row) { return std::string(row.param.name); });

TEST_F(EsperaChamadorTest, AProgramThatEndsByItselfReleasesTheWait) {
  // Not reaped by us while we wait: an ended process no longer has an image.
  // It ends once the waiter has seen it running.
  ChildProcess child(program, {"wait", dir.File("end")});
  TvrUpdEsperaChamador waiter = Waiter(systemPath);
  waiter.Intervalo = 50;  // 400 polls: time enough for the child to end on a busy machine
  waiter.OnStatus = [this](const std::string& text) {
    if (statuses.empty()) vrtest::WriteFile(dir.File("end"), "");
    statuses.push_back(text);
  };
  waiter.Aguardar();
  EXPECT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.front(), kTexto);
  EXPECT_LT(statuses.size(), 400u);
}

TEST_F(EsperaChamadorTest, TheSameProgramInAnotherFolderDoesNotHoldTheWait) {
  vrtest::CopyTestChild(dir.File("OUTRA/DOZIDO.exe"));
  ChildProcess other(dir.File("OUTRA/DOZIDO.exe"), {"sleep", "60000"});
  EXPECT_TRUE(AplicacaoEmExecucao(dir.Path() + "\\OUTRA\\DOZIDO.exe"));
  EXPECT_FALSE(AplicacaoEmExecucao(systemPath));
  TvrUpdEsperaChamador waiter = Waiter(systemPath);
  waiter.Aguardar();
  EXPECT_TRUE(statuses.empty());
}

TEST_F(EsperaChamadorTest, ThePathInOtherLetterCaseNamesTheRunningProgram) {
  ChildProcess child(program, {"sleep", "60000"});
  for (const std::string& path : {Maiusculas(systemPath), dir.Path() + "/zeb/dozido.EXE"}) {
    EXPECT_TRUE(AplicacaoEmExecucao(path)) << path;
  }
}

TEST_F(EsperaChamadorTest, AProgramStartedThroughALinkedFolderHoldsTheWait) {
  // The install folder reached through a symbolic link: the system reports
  // the process under the resolved path.
  std::filesystem::create_directory_symlink(dir.File("ZEB"), dir.File("atalho"));
  ChildProcess child(dir.File("atalho/DOZIDO.exe"), {"sleep", "60000"});
  EXPECT_TRUE(AplicacaoEmExecucao(dir.Path() + "\\atalho\\DOZIDO.exe"));
  EXPECT_TRUE(AplicacaoEmExecucao(systemPath));
}

TEST_F(EsperaChamadorTest, AProgramWhoseFileWasReplacedHoldsTheWait) {
  // The new version is renamed over the file of the running program: the
  // program still runs and still holds the wait.
  ChildProcess child(program, {"sleep", "60000"});
  vrtest::CopyTestChild(program + ".novo");
  std::filesystem::rename(program + ".novo", program);
  EXPECT_TRUE(AplicacaoEmExecucao(systemPath));
  TvrUpdEsperaChamador waiter = Waiter(systemPath);
  waiter.Tentativas = 2;
  EXPECT_THROW(waiter.Aguardar(), vr::Exception);
  EXPECT_EQ(statuses.size(), 2u);
  child.Stop();
  EXPECT_FALSE(AplicacaoEmExecucao(systemPath));
}

// A client that is a script runs as the interpreter its "#!" line names,
// handed the script among its arguments: that process holds the wait,
// however it was handed the file, and a program that only shows or reads the
// file never does. Each process is looked at once it is really there: the
// program has replaced the one started (its image is the program), and a
// script has begun to run (it has changed into the folder it waits in).
TEST_F(EsperaChamadorTest, AClientThatIsAScriptIsItsInterpreterRunningIt) {
  namespace fs = std::filesystem;
  const std::string nome = "ZEBAPP.exe";
  const std::string script = dir.File("ZEB/" + nome);
  const std::string client = dir.Path() + "/ZEB\\" + nome;
  // The script leaves the folder it was started in and waits, with no
  // process of its own, on a pipe no one writes to.
  fs::create_directories(dir.File("longe"));
  ASSERT_EQ(::mkfifo(dir.File("trava").c_str(), 0600), 0);
  const std::string text = "#!/bin/sh\ncd '" + dir.File("longe") + "' || exit 1\nread linha < ../trava\n";
  for (const std::string& copy : {script, dir.File("OUTRA/" + nome), dir.File("OUTRA/ZEB/" + nome)}) {
    vrtest::WriteFile(copy, text);
    fs::permissions(copy, fs::perms::owner_all, fs::perm_options::add);
  }
  const std::string shell = fs::canonical("/bin/sh").string();
  const std::string waiting = fs::canonical(dir.File("longe")).string();
  // More than 4 KiB of options before the file.
  std::vector<std::string> longOptions;
  for (size_t size = 0; size <= 4096; size += sizeof "-o" + sizeof "errexit") {
    longOptions.insert(longOptions.end(), {"-o", "errexit"});
  }
  longOptions.push_back(script);
  const auto from = [](const std::string& folder, const std::string& command) {
    return std::vector<std::string>{"-c", "cd '" + folder + "' && exec /bin/sh " + command};
  };
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;
    bool holds;
    bool script;  // the process runs a copy of the script (else: `program` shows the file, on a terminal)
  };
  const Case cases[] = {
      {"tail -f on the file", "/usr/bin/tail", {"-f", script}, false, false},
      {"less showing the file", "/usr/bin/less", {script}, false, false},
      {"cat, having read the file", "/usr/bin/cat", {script, dir.File("trava")}, false, false},
      {"sh client", "/bin/sh", {script}, true, true},
      {"sh -o errexit client", "/bin/sh", {"-o", "errexit", script}, true, true},
      {"/bin/sh -e client", "/bin/sh", {"-e", script}, true, true},
      {"sh -- client", "/bin/sh", {"--", script}, true, true},
      {"started directly", script, {}, true, true},
      {"relative, started by a shell in its folder", "/bin/sh", from(dir.Path(), "ZEB/" + nome), true, true},
      {"relative, its start folder unknown", "/usr/bin/env", {"-u", "PWD", "-C", dir.Path(), "/bin/sh", "ZEB/" + nome},
       true, true},
      {"more than 4 KiB of arguments before the file", "/bin/sh", longOptions, true, true},
      {"the same script in another folder", "/bin/sh", {dir.File("OUTRA/" + nome)}, false, true},
      {"the same script in another folder, relative", "/bin/sh", from(dir.File("OUTRA"), "ZEB/" + nome), false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!fs::exists(c.program)) {
      std::cout << "[  SKIPPED ] " << c.name << ": " << c.program << " is not installed\n";
      continue;
    }
    statuses.clear();
    ChildProcess child(c.program, c.arguments, !c.script);
    const std::string proc = "/proc/" + std::to_string(child.Pid());
    const std::string image = c.script ? shell : fs::canonical(c.program).string();
    // The system sets a program's arguments up a little after its image.
    const auto ready = [&] {
      std::error_code ec;
      return fs::read_symlink(proc + "/exe", ec).string() == image && !platform::ProcessArguments(child.Pid()).empty() &&
             (!c.script || fs::read_symlink(proc + "/cwd", ec).string() == waiting);
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ready() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(ready());
    ExpectTheWaitFor(client, c.holds, child);
  }
}

// An id that no account of this machine has: another user of the machine.
int UnknownUser() {
  int id = 61001;
  while (::getpwuid(static_cast<uid_t>(id)) != nullptr) ++id;
  return id;
}

// Which processes hold the wait of the loader, run as root here, for its
// client ZEBAPP.exe. Only the running user's processes count; among them a
// process runs the client when its image is the client's file or, for a
// client that is a "#!" script, when it is the script's interpreter running
// that file: started through any name that leads to it, and wherever it went
// since. An argument that only carries the client's name counts for nothing,
// in whatever folder and with whatever PWD. Another user's processes run
// under an id that no account has, and need root. Each process is looked at
// once it is in the state its row needs: the script, or the holder, has
// written its line to its terminal and reads from it; the program runs.
TEST_F(EsperaChamadorTest, WhichProcessesHoldTheWaitForTheClient) {
  namespace fs = std::filesystem;
  const std::string root = dir.File("site");
  const std::string zeb = root + "/ZEB";      // the client is a script
  const std::string link = root + "/LINK";    // the client is a link to the script cliente.sh beside it
  const std::string env = root + "/ENV";      // the client's script runs through env -S
  const std::string bin = root + "/BIN";      // the client is a program
  const std::string longe = root + "/longe";  // a folder where the client's name leads nowhere
  const std::string home = root + "/home";    // a user's folder with a link of its own to the client
  const std::string ready = "cliente pronto";
  // The script goes to the folder it is handed, when it is, and waits there
  // for a line on its terminal.
  const std::string body = "cd \"${1:-.}\" || exit 1\necho " + ready + "\nread linha\n";
  vrtest::WriteFile(zeb + "/ZEBAPP.exe", "#!/bin/sh\n" + body);
  vrtest::WriteFile(link + "/cliente.sh", "#!/bin/sh\n" + body);
  fs::create_symlink("cliente.sh", link + "/ZEBAPP.exe");
  vrtest::WriteFile(env + "/ZEBAPP.exe", "#!/usr/bin/env -S sh -e\n" + body);
  vrtest::CopyTestChild(bin + "/ZEBAPP.exe");
  fs::create_directories(longe);
  fs::create_directories(home);
  fs::create_symlink(zeb + "/ZEBAPP.exe", home + "/zeb");
  // Open to every user, as an installation is.
  for (const std::string& folder : {dir.Path(), root, zeb, link, env, bin, longe, home}) {
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  }
  for (const std::string& file : {zeb + "/ZEBAPP.exe", link + "/cliente.sh", env + "/ZEBAPP.exe"}) {
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  const std::vector<std::string> nameOnly = {"-c", "echo " + ready + "; read linha; true", "ZEBAPP.exe"};
  struct Row {
    const char* name;
    std::string installation;  // the folder of the client waited for
    bool otherUser;
    std::string folder;  // where the process starts
    std::string pwd;     // the PWD it is handed
    std::string program;
    std::vector<std::string> arguments;
    bool waits;
  };
  const Row rows[] = {
      {"another user's process that carries the client's name, in a folder where it leads nowhere", zeb, true,
       longe, longe, "/bin/sh", nameOnly, false},
      {"the same, with a PWD that leads the name to the client", zeb, true, longe, zeb, "/bin/sh", nameOnly, false},
      {"the same, in the client's folder", zeb, true, zeb, zeb, "/bin/sh", nameOnly, false},
      {"another user running the client", zeb, true, root, root, zeb + "/ZEBAPP.exe", {}, false},
      {"another user running the client that is a program", bin, true, root, root, bin + "/ZEBAPP.exe",
       {"sleep", "60000"}, false},
      {"the user's own process that carries the client's name, in the client's folder", zeb, false, zeb, zeb,
       "/bin/sh", nameOnly, false},
      {"the user's client", zeb, false, root, root, zeb + "/ZEBAPP.exe", {}, true},
      {"the user's client through the link of the installation", link, false, root, root, link + "/ZEBAPP.exe", {},
       true},
      {"the user's client through a link of its own elsewhere", zeb, false, root, root, home + "/zeb", {}, true},
      {"the user's client by a relative path", zeb, false, root, root, "ZEB/ZEBAPP.exe", {}, true},
      {"the user's client by a relative path, gone to another folder", zeb, false, root, root, "ZEB/ZEBAPP.exe",
       {longe}, true},
      {"the user's client through its own link by a relative path, gone to another folder", zeb, false, home, home,
       "./zeb", {longe}, true},
      {"the user's client of \"#!/usr/bin/env -S sh -e\"", env, false, root, root, env + "/ZEBAPP.exe", {}, true},
      {"tail -f on the client's file", zeb, false, root, root, "/usr/bin/tail", {"-f", zeb + "/ZEBAPP.exe"}, false},
  };
  const bool isRoot = ::geteuid() == 0;
  const std::string otherUser = std::to_string(UnknownUser());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.otherUser && !isRoot) {
      std::cout << "[  SKIPPED ] " << row.name << ": another user's process needs root\n";
      continue;
    }
    statuses.clear();
    // Under the other user's ids when the row says so, in its folder with
    // its PWD, on a terminal of its own.
    std::vector<std::string> command;
    if (row.otherUser) {
      command = {"/usr/bin/setpriv", "--reuid=" + otherUser, "--regid=" + otherUser, "--clear-groups", "--"};
    }
    command.insert(command.end(), {"/usr/bin/env", "-C", row.folder, "PWD=" + row.pwd, row.program});
    command.insert(command.end(), row.arguments.begin(), row.arguments.end());
    ChildProcess child(command.front(), std::vector<std::string>(command.begin() + 1, command.end()), true);
    if (row.installation == bin) {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (platform::ProcessImagePath(child.Pid()) != row.program && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_EQ(platform::ProcessImagePath(child.Pid()), row.program);
    } else {
      ASSERT_TRUE(child.WaitForTerminalText(ready));
    }
    const std::string client = row.installation + "\\ZEBAPP.exe";
    ExpectTheWaitFor(client, row.waits, child);
  }
}

TEST_F(EsperaChamadorTest, CaminhoProcesso) {
  EXPECT_EQ(CaminhoProcesso(static_cast<int>(::getpid())), std::filesystem::read_symlink("/proc/self/exe").string());
  ChildProcess child(program, {"sleep", "60000"});
  EXPECT_EQ(CaminhoProcesso(child.Pid()), program);
  EXPECT_EQ(CaminhoProcesso(INT_MAX), "");
  EXPECT_FALSE(AplicacaoEmExecucao(""));
}

}  // namespace
