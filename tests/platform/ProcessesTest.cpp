#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/host_processes.h"
#include "platform/host_system.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using vrtest::TempDir;
using Args = std::vector<std::string>;

TEST(WindowsArgumentsTest, SplitByTheRuntimeRules) {
  struct Case {
    std::string text;
    Args expected;
  };
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  lead  trail  ", {"lead", "trail"}},
      {"\"with blanks\" x", {"with blanks", "x"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"ab\"c d\"ef", {"abc def"}},                      // quotes inside a word
      {"\"C:\\Program Files\\App\\\" next", {"C:\\Program Files\\App\" next"}},  // \" is a quote
      {"\"C:\\Dir\\\\\" next", {"C:\\Dir\\", "next"}},   // 2 backslashes: one, quote closes
      {"a\\\\\\\"b", {"a\\\"b"}},                         // 3 backslashes: one and a quote
      {"a\\\\\\\\\"b c\"", {"a\\\\b c"}},                 // 4 backslashes: two, quote opens
      {"C:\\a\\b c:\\d\\", {"C:\\a\\b", "c:\\d\\"}},     // backslashes alone stay
      {"\"a \"\"quoted\"\" word\"", {"a \"quoted\" word"}},  // "" inside quotes
      {"\"unterminated run", {"unterminated run"}},
      {"x\\", {"x\\"}},
      {"\"vrUpdate\" \"-v\" \"arg 1\"", {"vrUpdate", "-v", "arg 1"}},
      {"a\nb", {"a\nb"}},                                 // only blanks and tabs separate
  };
  for (const Case& c : cases) EXPECT_EQ(platform::SplitWindowsArguments(c.text), c.expected) << c.text;
}

TEST(QuoteWindowsArgumentTest, EveryArgumentComesBackFromTheSplitUnchanged) {
  const struct {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"b c", "\"b c\""},
      {"", "\"\""},
      {"C:\\pasta\\", "\"C:\\pasta\\\\\""},
      {"diz \"oi\"", "\"diz \\\"oi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"\\\\srv\\share", "\"\\\\srv\\share\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::QuoteWindowsArgument(c.argument), c.quoted) << c.argument;
    EXPECT_EQ(platform::SplitWindowsArguments(platform::QuoteWindowsArgument(c.argument)), Args{c.argument})
        << c.argument;
  }
  // Several in one parameter text, as the loader passes its own on.
  std::string text;
  const Args several = {"/check", "a", "b c", "fim\\", "\"", "\t"};
  for (const std::string& a : several) text += " " + platform::QuoteWindowsArgument(a);
  EXPECT_EQ(platform::SplitWindowsArguments(text), several);
}

TEST(StartProgramTest, ArgumentsArriveIntactInADetachedChild) {
  TempDir dir;
  const std::string program = dir.File("with blank/child program");
  vrtest::CopyTestChild(program);
  const std::string out = dir.File("argv");
  const Args passed = {"arg with blanks", "", "quote \" inside", "ação", "*", "$HOME", "a;b|c"};
  Args arguments = {"record", out};
  arguments.insert(arguments.end(), passed.begin(), passed.end());
  ASSERT_EQ(platform::StartProgram(program, arguments), 0);
  ASSERT_TRUE(vrtest::WaitForFile(out));
  EXPECT_EQ(vrtest::RecordedArguments(out), passed);  // no shell expanded anything

  const std::string session = dir.File("session");
  ASSERT_EQ(platform::StartProgram(program, {"session", session}), 0);
  ASSERT_TRUE(vrtest::WaitForFile(session));
  EXPECT_EQ(vrtest::ReadFile(session), "leader");
}

// While it lives, every program started from this process gets the writing
// end of a pipe as its standard input. The pipe reads its end once every one
// of them, and whatever they started in turn, has ended.
class StartedProgramsWatch {
 public:
  StartedProgramsWatch() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    reading_ = ends[0];
    saved_ = ::fcntl(0, F_DUPFD_CLOEXEC, 3);  // -1: there was no standard input
    ::dup2(ends[1], 0);                      // inherited: dup2 clears close-on-exec
    ::close(ends[1]);
  }
  ~StartedProgramsWatch() {
    Restore();
    ::close(reading_);
  }
  StartedProgramsWatch(const StartedProgramsWatch&) = delete;
  StartedProgramsWatch& operator=(const StartedProgramsWatch&) = delete;

  // Gives standard input back and waits, up to a generous limit, until the
  // pipe reads its end; false when something started still holds it.
  bool AllEnded() {
    Restore();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{reading_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      char bytes[64];
      const ssize_t n = ::read(reading_, bytes, sizeof bytes);
      if (n == 0) return true;
      if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
    }
  }

 private:
  void Restore() {
    if (restored_) return;
    restored_ = true;
    if (saved_ >= 0) {
      ::dup2(saved_, 0);
      ::close(saved_);
    } else {
      ::close(0);
    }
  }

  int reading_ = -1;
  int saved_ = -1;
  bool restored_ = false;
};

TEST(StartProgramTest, FailuresGiveTheErrorNumber) {
  TempDir dir;
  const std::string marker = dir.File("marker");
  // A text file marked executable: a shell would run it, a plain start must not.
  const std::string script = dir.File("script");
  vrtest::WriteFile(script, "touch '" + marker + "'\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  const std::string data = dir.File("data.txt");
  vrtest::WriteFile(data, "text");

  StartedProgramsWatch watch;
  EXPECT_EQ(platform::StartProgram(dir.File("missing.exe"), {}), ENOENT);
  EXPECT_EQ(platform::StartProgram("", {}), ENOENT);
  EXPECT_EQ(platform::StartProgram(data, {}), EACCES);
  EXPECT_EQ(platform::StartProgram(script, {}), ENOEXEC);
  // Whatever was started has ended: had the script run, its mark is there.
  ASSERT_TRUE(watch.AllEnded());
  EXPECT_FALSE(vrtest::FileExists(marker));
}

TEST(RunningProcessesTest, ListsProcessesWithTheirImages) {
  const std::vector<int> pids = platform::RunningProcesses();
  EXPECT_NE(std::find(pids.begin(), pids.end(), static_cast<int>(::getpid())), pids.end());
  EXPECT_EQ(platform::ProcessImagePath(::getpid()), std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(platform::ProcessImagePath(0), "");
  EXPECT_EQ(platform::ProcessImagePath(-5), "");

  vrtest::ChildProcess child(vrtest::TestChildProgram(), {"sleep", "20000"});
  EXPECT_EQ(platform::ProcessImagePath(child.Pid()), vrtest::TestChildProgram());
  child.Stop();
  EXPECT_EQ(platform::ProcessImagePath(child.Pid()), "");  // gone
}

// A running program whose file is replaced (a new file renamed over it) or
// deleted is reported by the system as "<path> (deleted)"; it still runs
// the program started from <path>. A file really named so keeps its name.
TEST(RunningProcessesTest, AProgramWhoseFileIsReplacedKeepsItsPath) {
  struct Case {
    const char* name;
    std::string file;
    std::function<void(const std::string&)> change;
  };
  const auto replace = [](const std::string& path) {
    vrtest::CopyTestChild(path + ".new");
    std::filesystem::rename(path + ".new", path);
  };
  const auto remove = [](const std::string& path) { std::filesystem::remove(path); };
  const auto none = [](const std::string&) {};
  const Case cases[] = {
      {"replaced", "DOZIDO.exe", replace},
      {"deleted", "DOZIDO.exe", remove},
      {"named so", "DOZIDO (deleted)", none},
      {"named so, replaced", "DOZIDO (deleted)", replace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string program = dir.File(c.file);
    vrtest::CopyTestChild(program);
    vrtest::ChildProcess child(program, {"sleep", "20000"});
    c.change(program);
    EXPECT_EQ(platform::ProcessImagePath(child.Pid()), program);
  }
}

// Waits up to a minute for `condition`; answers it.
bool Eventually(const std::function<bool()>& condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

std::string LinkOf(const std::string& path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

// A process's arguments are read whole, however long: far more than a page,
// empty ones kept where they stand.
TEST(RunningProcessesTest, TheArgumentsOfAProcessAreReadWhole) {
  TempDir dir;
  const std::string pipe = dir.File("trava");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // A shell that waits on a pipe no one writes to; the texts after its
  // command are only handed to it.
  const Args arguments = {"-c", "read linha < '" + pipe + "'", "nome", std::string(20000, 'x'), "", "fim"};
  vrtest::ChildProcess child("/bin/sh", arguments);
  Args expected{"/bin/sh"};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  // Until the shell has started: the system sets the arguments up a little
  // after the new program's image.
  ASSERT_TRUE(Eventually([&] { return !platform::ProcessArguments(child.Pid()).empty(); }));
  EXPECT_EQ(platform::ProcessArguments(child.Pid()), expected);
  child.Stop();
  EXPECT_EQ(platform::ProcessArguments(child.Pid()), Args{});  // gone
  EXPECT_EQ(platform::ProcessArguments(0), Args{});
  EXPECT_EQ(platform::ProcessArguments(-5), Args{});
}

// The program that runs a script: the interpreter its "#!" line names, with
// links resolved, or the program a line that runs env names; nothing for a
// file that is no script or names nothing that can run.
TEST(ScriptInterpreterTest, TheProgramTheFirstLineNames) {
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string shell = fs::canonical("/bin/sh").string();
  // A program of our own on a search path of our own, found by env.
  vrtest::CopyTestChild(dir.File("bin/interp"));
  vrtest::WriteFile(dir.File("naoexecuta/interp"), "#!/bin/sh\n");
  const std::string interp = dir.File("bin/interp");
  const vrtest::ScopedEnv path("PATH", dir.File("nada") + ":" + dir.File("naoexecuta") + ":" + dir.File("bin"));
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
    std::size_t place;  // of the script among the interpreter's arguments
  };
  const Case cases[] = {
      {"sh", "#!/bin/sh\nexit 0\n", shell, 1},
      {"blanks and an argument", "#! \t/bin/sh -e  \nexit 0\n", shell, 2},
      {"no line break", "#!/bin/sh", shell, 1},
      {"env", "#!/usr/bin/env interp\n", interp, 1},
      {"env with a full path", "#!/usr/bin/env " + interp + "\n", interp, 1},
      {"env -S with an option and a setting", "#!/usr/bin/env -S -i A=1 interp -x\n", interp, 2},
      {"env with two words but no -S (env looks for \"interp -x\")", "#!/usr/bin/env interp -x\n", "", 0},
      {"env with a name on no search path", "#!/usr/bin/env nenhum\n", "", 0},
      {"env with a setting only", "#!/usr/bin/env A=1\n", "", 0},
      {"a missing interpreter", "#!/nao/existe\n", "", 0},
      {"a relative interpreter", "#!bin/interp\n", "", 0},
      {"an interpreter that may not run", "#!" + dir.File("naoexecuta/interp") + "\n", "", 0},
      {"a line ended by CR LF (the system finds no \"sh\\r\")", "#!/bin/sh\r\n", "", 0},
      {"plain text", "echo ola\n", "", 0},
      {"empty", "", "", 0},
      {"a program", vrtest::ReadFile(vrtest::TestChildProgram()), "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vrtest::WriteFile(dir.File("script"), c.content);
    EXPECT_EQ(platform::ScriptInterpreter(dir.File("script")), c.expected);
    const platform::ScriptStart start = platform::HowScriptStarts(dir.File("script"));
    EXPECT_EQ(start.interpreter, c.expected);
    EXPECT_EQ(start.scriptArgument, c.place);
  }
  // A link to a script is the script; a pipe is no script and is not
  // waited on; a folder or nothing is no script.
  vrtest::WriteFile(dir.File("script"), "#!/bin/sh\n");
  fs::create_symlink(dir.File("script"), dir.File("atalho"));
  EXPECT_EQ(platform::ScriptInterpreter(dir.File("atalho")), shell);
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  EXPECT_EQ(platform::ScriptInterpreter(dir.File("pipe")), "");
  EXPECT_EQ(platform::ScriptInterpreter(dir.Path()), "");
  EXPECT_EQ(platform::ScriptInterpreter(dir.File("nada")), "");
}

// When a process runs a script file: it holds that file open, or the
// argument that hands it the script leads to that file (the same device and
// inode) under whatever name, a relative one from the folder the process is
// in as the system reports it. Never by a file name alone, never from the
// PWD the process was handed, never another file of that name.
TEST(RunningProcessesTest, AProcessRunsAScript) {
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string nome = "ZEBAPP.exe";
  const std::string file = dir.File("ZEB/" + nome);
  vrtest::WriteFile(file, "#!/bin/sh\n");
  vrtest::WriteFile(dir.File("OUTRA/" + nome), "#!/bin/sh\n");
  vrtest::WriteFile(dir.File("OUTRA/ZEB/" + nome), "#!/bin/sh\n");
  fs::create_directory_symlink(dir.File("ZEB"), dir.File("atalho"));
  fs::create_symlink(file, dir.File("outro.exe"));
  fs::create_directories(dir.File("longe"));
  const std::string pipe = dir.File("trava");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // A shell that opens `held` (when given), goes to `folder` and waits
  // there, handed `argument` at the place of the script (which it does not
  // run), started in `start` with the PWD `pwd` (none when empty).
  struct Case {
    const char* name;
    std::string argument;
    std::string start;
    std::string pwd;
    std::string folder;
    std::string held;
    bool runs;
  };
  const std::string longe = dir.File("longe");
  const std::string outra = dir.File("OUTRA");
  const Case cases[] = {
      {"its full path", file, longe, "", longe, "", true},
      {"a full path through a linked folder", dir.File("atalho/" + nome), longe, "", longe, "", true},
      {"the full path of another file of that name", dir.File("OUTRA/" + nome), longe, "", longe, "", false},
      {"a link to it under another name", dir.File("outro.exe"), longe, "", longe, "", true},
      {"relative, from where it is", "ZEB/" + nome, longe, "", dir.Path(), "", true},
      {"relative, from where it is, through a link under another name", "../outro.exe", longe, "", longe, "", true},
      {"relative, from a PWD it was handed", "ZEB/" + nome, longe, dir.Path(), longe, "", false},
      {"relative, leading nowhere from where it is", "ZEB/" + nome, dir.Path(), "", longe, "", false},
      {"relative, another file from where it is", nome, longe, "", outra, "", false},
      {"relative, another file from where it is, leading to it from its PWD", "ZEB/" + nome, outra, dir.Path(), outra,
       "", false},
      {"leading nowhere, the file held open", "ZEB/" + nome, dir.Path(), "", longe, file, true},
      {"leading nowhere, the file held open through a link", "ZEB/" + nome, dir.Path(), "", longe,
       dir.File("outro.exe"), true},
      {"leading nowhere, another file of that name held open", "ZEB/" + nome, dir.Path(), "", longe,
       dir.File("OUTRA/" + nome), false},
  };
  const std::size_t place = 4;  // sh -c COMMAND NAME ARGUMENT
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string open = c.held.empty() ? "" : "exec 3< '" + c.held + "' && ";
    const std::string command = open + "cd '" + c.folder + "' && read linha < '" + pipe + "'";
    Args arguments{"-C", c.start};
    if (c.pwd.empty()) {
      arguments.insert(arguments.end(), {"-u", "PWD"});
    } else {
      arguments.push_back("PWD=" + c.pwd);
    }
    arguments.insert(arguments.end(), {"/bin/sh", "-c", command, "sh", c.argument});
    vrtest::ChildProcess child("/usr/bin/env", arguments);
    const std::string proc = "/proc/" + std::to_string(child.Pid());
    // Until the shell runs its command (the system sets its arguments up a
    // little after its image; the shell opens the file before it goes).
    ASSERT_TRUE(Eventually([&] {
      return LinkOf(proc + "/exe") == fs::canonical("/bin/sh").string() &&
             !platform::ProcessArguments(child.Pid()).empty() &&
             LinkOf(proc + "/cwd") == fs::canonical(c.folder).string();
    }));
    EXPECT_EQ(platform::ProcessRunsScript(child.Pid(), file, place), c.runs);
  }
  EXPECT_FALSE(platform::ProcessRunsScript(::getpid(), file, 1));
  EXPECT_FALSE(platform::ProcessRunsScript(0, file, 1));
  EXPECT_FALSE(platform::ProcessRunsScript(::getpid(), dir.File("nada"), 1));
}

// The script a shell is handed: the first operand after its options; none
// when it reads a command text or its standard input.
TEST(RunningProcessesTest, TheScriptAShellIsHanded) {
  const struct {
    Args arguments;
    std::size_t place;
  } cases[] = {
      {{"sh", "f"}, 1},
      {{"sh", "-e", "f"}, 2},
      {{"sh", "-o", "errexit", "f"}, 3},
      {{"sh", "+o", "errexit", "-eo", "nounset", "f", "x"}, 5},
      {{"bash", "-O", "extglob", "f"}, 3},
      {{"bash", "--posix", "f"}, 2},
      {{"sh", "--", "-f"}, 2},
      {{"sh", "-", "f"}, 2},
      {{"sh", "-c", "read linha", "f"}, 0},
      {{"sh", "-ec", "read linha", "f"}, 0},
      {{"sh", "-s", "f"}, 0},
      {{"sh", "-e"}, 0},
      {{"sh", "--"}, 0},
      {{"sh"}, 0},
      {{}, 0},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += a + " ";
    EXPECT_EQ(platform::ShellScriptOperand(c.arguments), c.place) << shown;
  }
}

// Only the running user's processes are ours; another user's is not, even
// when it runs the same program. Another user needs root. Each shell reads
// a line from a terminal of its own, which no one writes.
TEST(RunningProcessesTest, AProcessOfOurUser) {
  const std::string shell = std::filesystem::canonical("/bin/sh").string();
  EXPECT_TRUE(platform::ProcessOfOurUser(::getpid()));
  vrtest::ChildProcess child("/bin/sh", {"-c", "read linha"}, true);
  ASSERT_TRUE(Eventually([&] { return platform::ProcessImagePath(child.Pid()) == shell; }));
  EXPECT_TRUE(platform::ProcessOfOurUser(child.Pid()));
  child.Stop();
  EXPECT_FALSE(platform::ProcessOfOurUser(child.Pid()));  // gone
  EXPECT_FALSE(platform::ProcessOfOurUser(0));
  EXPECT_FALSE(platform::ProcessOfOurUser(-5));
  if (::geteuid() != 0) GTEST_SKIP() << "another user's process needs root";
  int other = 61001;
  while (::getpwuid(static_cast<uid_t>(other)) != nullptr) ++other;
  const std::string id = std::to_string(other);
  vrtest::ChildProcess another(
      "/usr/bin/setpriv", {"--reuid=" + id, "--regid=" + id, "--clear-groups", "--", "/bin/sh", "-c", "read linha"},
      true);
  // Until it runs the shell under the other user's ids.
  ASSERT_TRUE(Eventually([&] { return platform::ProcessImagePath(another.Pid()) == shell; }));
  EXPECT_FALSE(platform::ProcessOfOurUser(another.Pid()));
}

TEST(WaitHooksTest, PauseAndPumpCanBeReplaced) {
  std::vector<int> pauses;
  int pumps = 0;
  auto oldPause = platform::ReplacePause([&](int ms) { pauses.push_back(ms); });
  auto oldPump = platform::ReplaceMessagePump([&] { ++pumps; });
  platform::Pause(60000);
  platform::ProcessWaitingMessages();
  EXPECT_EQ(pauses, std::vector<int>{60000});
  EXPECT_EQ(pumps, 1);
  EXPECT_TRUE(platform::ReplacePause(std::move(oldPause)));
  EXPECT_TRUE(platform::ReplaceMessagePump(std::move(oldPump)));
  platform::ProcessWaitingMessages();  // the real pump: no display, nothing to do
}

}  // namespace
