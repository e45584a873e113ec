/*
 * These tests cover platform::RunProgramAndWait. Arguments reach the program verbatim, with no
 * shell in between, and the exit code comes back through the out parameter. A missing path or a
 * bare name gives ENOENT. A program killed by a signal reports 128 plus the signal, and the
 * optional tick runs repeatedly while the call waits.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/host_processes.h"
#include "support/TempDir.h"

namespace {

TEST(RunProgramTest, ArgumentsArriveIntactAndTheExitCodeComesBack) {
  vrtest::TempDir dir;
  const std::string out = dir.File("args");
  // Starting at -1 means a call that never writes the code fails the check below.
  int code = -1;
  // No shell between us and the program: blanks, quotes and $ are plain text.
  ASSERT_EQ(platform::RunProgramAndWait("/bin/sh",
                                        {"sh", "-c", "printf '%s|' \"$@\" > \"$0\"; exit 3", out, "a b", "\"q\"", "$HOME"},
                                        code),
            0);
  EXPECT_EQ(code, 3);
  // The script's first operand after the script text becomes $0, so the output goes to `out`, and
  // each later argument is printed followed by "|".
  EXPECT_EQ(vrtest::ReadFile(out), "a b|\"q\"|$HOME|");
}

TEST(RunProgramTest, AMissingProgramIsNotFound) {
  int code = 0;
  EXPECT_EQ(platform::RunProgramAndWait("/no/such/program", {"x"}, code), ENOENT);
  // A bare name is not looked up on the search path.
  EXPECT_EQ(platform::RunProgramAndWait("sh", {"sh", "-c", "exit 0"}, code), ENOENT);
}

TEST(RunProgramTest, AKilledProgramGivesItsSignalAsTheCode) {
  int code = 0;
  ASSERT_EQ(platform::RunProgramAndWait("/bin/sh", {"sh", "-c", "kill -9 $$"}, code), 0);
  // SIGKILL is 9, so the expected code is 137.
  EXPECT_EQ(code, 128 + 9);
}

TEST(RunProgramTest, TheTickRunsWhileTheProgramRuns) {
  int code = -1;
  int ticks = 0;
  ASSERT_EQ(platform::RunProgramAndWait("/bin/sh", {"sh", "-c", "sleep 0.3"}, code, [&] { ++ticks; }), 0);
  EXPECT_EQ(code, 0);
  // During a 0.3-second run, at least two ticks show the tick is called more than once, not only
  // at the end.
  EXPECT_GE(ticks, 2);
}

}  // namespace
