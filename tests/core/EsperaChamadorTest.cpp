#include <gtest/gtest.h>
#include <sys/stat.h>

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
  // Named after this test process: a script run from a relative path that
  // leads nowhere (a row below) counts by its file name for every client of
  // that name of the same user, so a test running at the same time must not
  // share it.
  const std::string nome = "ZEBAPP" + std::to_string(::getpid()) + ".exe";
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
    EXPECT_EQ(AplicacaoEmExecucao(client), c.holds);
    TvrUpdEsperaChamador waiter = Waiter(client);
    waiter.Tentativas = 2;
    if (c.holds) {
      EXPECT_THROW(waiter.Aguardar(), vr::Exception);
      EXPECT_EQ(statuses.size(), 2u);
      child.Stop();
      EXPECT_FALSE(AplicacaoEmExecucao(client));
    } else {
      EXPECT_NO_THROW(waiter.Aguardar());
      EXPECT_TRUE(statuses.empty());
    }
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
