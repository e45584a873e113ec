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

// A script runs with its interpreter as the process's image: the file the
// interpreter was handed is its first argument that is no option, taken
// from the process's working folder when relative.
TEST(RunningProcessesTest, TheFileAnInterpreterWasHanded) {
  TempDir dir;
  const std::string script = dir.File("ZEB/ZEBAPP.exe");
  vrtest::WriteFile(script, "#!/bin/sh\nwhile :; do sleep 0.2; done\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  const std::string loop = "while :; do sleep 0.2; done";
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    const char* name;
    std::string program;
    Args arguments;
    std::string expected;
  };
  const Case cases[] = {
      {"started directly: the kernel hands it to its interpreter", script, {}, script},
      {"handed to the interpreter after an option", "/bin/sh", {"-e", script}, script},
      {"after the end of the options", "/bin/sh", {"--", script}, script},
      {"relative to the working folder", "/bin/sh",
       {"-c", "cd '" + dir.Path() + "' && exec /bin/sh ZEB/ZEBAPP.exe"}, dir.Path() + "/ZEB/ZEBAPP.exe"},
      {"a later argument is not the file run", "/bin/sh", {"-c", loop, script}, here + "/" + loop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vrtest::ChildProcess child(c.program, c.arguments);
    // A shell of the test may start the one looked at after a while.
    std::string seen;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((seen = platform::ProcessScriptPath(child.Pid())) != c.expected && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(seen, c.expected);
    EXPECT_NE(platform::ProcessImagePath(child.Pid()), script) << "the image is the interpreter";
  }
  EXPECT_EQ(platform::ProcessScriptPath(0), "");
  EXPECT_EQ(platform::ProcessScriptPath(-5), "");
  vrtest::ChildProcess gone(vrtest::TestChildProgram(), {"sleep", "20000"});
  // Until the child runs its own program (before, it still has ours).
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (platform::ProcessScriptPath(gone.Pid()) != here + "/sleep" && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(platform::ProcessScriptPath(gone.Pid()), here + "/sleep");
  gone.Stop();
  EXPECT_EQ(platform::ProcessScriptPath(gone.Pid()), "");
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
