#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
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
  };
  const Case cases[] = {
      {"sh", "#!/bin/sh\nexit 0\n", shell},
      {"blanks and an argument", "#! \t/bin/sh -e  \nexit 0\n", shell},
      {"no line break", "#!/bin/sh", shell},
      {"env", "#!/usr/bin/env interp\n", interp},
      {"env with a full path", "#!/usr/bin/env " + interp + "\n", interp},
      {"env -S with an option and a setting", "#!/usr/bin/env -S -i A=1 interp -x\n", interp},
      {"env with two words but no -S (env looks for \"interp -x\")", "#!/usr/bin/env interp -x\n", ""},
      {"env with a name on no search path", "#!/usr/bin/env nenhum\n", ""},
      {"env with a setting only", "#!/usr/bin/env A=1\n", ""},
      {"a missing interpreter", "#!/nao/existe\n", ""},
      {"a relative interpreter", "#!bin/interp\n", ""},
      {"an interpreter that may not run", "#!" + dir.File("naoexecuta/interp") + "\n", ""},
      {"a line ended by CR LF (the system finds no \"sh\\r\")", "#!/bin/sh\r\n", ""},
      {"plain text", "echo ola\n", ""},
      {"empty", "", ""},
      {"a program", vrtest::ReadFile(vrtest::TestChildProgram()), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vrtest::WriteFile(dir.File("script"), c.content);
    EXPECT_EQ(platform::ScriptInterpreter(dir.File("script")), c.expected);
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

// Which argument names a file: a full path that leads to it, a relative one
// that leads to it from where the process started or where it is now, or,
// leading nowhere from both, its file name; never another file of that name.
TEST(RunningProcessesTest, AnArgumentNamesAFile) {
  namespace fs = std::filesystem;
  TempDir dir;
  // Named after this test process: a relative path that leads nowhere (a
  // case below) names every file of that name, so a test running at the
  // same time must not share it.
  const std::string nome = "ZEBAPP" + std::to_string(::getpid()) + ".exe";
  const std::string file = dir.File("ZEB/" + nome);
  vrtest::WriteFile(file, "#!/bin/sh\n");
  vrtest::WriteFile(dir.File("OUTRA/" + nome), "#!/bin/sh\n");
  vrtest::WriteFile(dir.File("OUTRA/ZEB/" + nome), "#!/bin/sh\n");
  fs::create_directory_symlink(dir.File("ZEB"), dir.File("atalho"));
  fs::create_symlink(file, dir.File("outro.exe"));
  fs::create_directories(dir.File("longe"));
  const std::string pipe = dir.File("trava");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // A shell that goes to `folder` and waits there, handed `argument` (which
  // it does not run), started in `start` with or without PWD given.
  struct Case {
    const char* name;
    std::string argument;
    std::string start;
    bool startGiven;
    std::string folder;
    bool names;
  };
  const std::string longe = dir.File("longe");
  const std::string outra = dir.File("OUTRA");
  const Case cases[] = {
      {"its full path", file, longe, false, longe, true},
      {"a full path through a linked folder", dir.File("atalho/" + nome), longe, false, longe, true},
      {"the full path of another file of that name", dir.File("OUTRA/" + nome), longe, false, longe, false},
      {"a link to it under another name", dir.File("outro.exe"), longe, false, longe, false},
      {"relative, from where it is", "ZEB/" + nome, longe, false, dir.Path(), true},
      {"relative, from where it started", "ZEB/" + nome, dir.Path(), true, longe, true},
      {"relative, leading nowhere from both", "ZEB/" + nome, dir.Path(), false, longe, true},
      {"relative, another file from where it is", nome, longe, false, outra, false},
      {"relative, another file from where it started", "ZEB/" + nome, outra, true, longe, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string command = "cd '" + c.folder + "' && read linha < '" + pipe + "'";
    Args arguments{"-C", c.start};
    if (c.startGiven) {
      arguments.push_back("PWD=" + c.start);
    } else {
      arguments.insert(arguments.end(), {"-u", "PWD"});
    }
    arguments.insert(arguments.end(), {"/bin/sh", "-c", command, "sh", c.argument});
    vrtest::ChildProcess child("/usr/bin/env", arguments);
    const std::string proc = "/proc/" + std::to_string(child.Pid());
    // Until the shell runs its command (the system sets its arguments up a
    // little after its image).
    ASSERT_TRUE(Eventually([&] {
      return LinkOf(proc + "/exe") == fs::canonical("/bin/sh").string() &&
             !platform::ProcessArguments(child.Pid()).empty() &&
             LinkOf(proc + "/cwd") == fs::canonical(c.folder).string();
    }));
    EXPECT_EQ(platform::ProcessArgumentNamesFile(child.Pid(), file), c.names);
  }
  EXPECT_FALSE(platform::ProcessArgumentNamesFile(::getpid(), file));
  EXPECT_FALSE(platform::ProcessArgumentNamesFile(0, file));
  EXPECT_FALSE(platform::ProcessArgumentNamesFile(::getpid(), dir.File("nada")));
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
