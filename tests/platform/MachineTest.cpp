/*
 * Tests the host machine actions through environment variables that point them at a temporary
 * autostart folder and at a restart or registration command line. The run-once entry is parsed
 * back into its Exec arguments and run, to show the program runs once, the entry deletes itself
 * and no shell text is injected. Restart and registration run a test child program that records
 * its arguments.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "peers/PeerProcess.h"
#include "platform/host_machine.h"
#include "support/ChildProcess.h"
#include "support/DesktopEntry.h"
#include "support/TempDir.h"

namespace {

using vrtest::ScopedEnv;
using vrtest::TempDir;

TEST(MachineActions, RunOnceEntryRunsTheProgramOnceWhateverItsPathHolds) {
  TempDir dir;
  // Redirects the autostart folder into the temporary directory, so the entry file is written
  // there.
  ScopedEnv autostart("VRUPDATE_AUTOSTART_DIR", dir.File("autostart"));
  // Every character that quoting could get wrong, in the folder and the name.
  const std::string folder = dir.File("Program Files $(touch INJECTED) `touch X` 'q' \"d\" %f;&|\\x");
  const std::string program = folder + "/Zeb App %U $HOME.sh";
  const std::string trace = dir.File("ran");
  vrtest::WriteFile(program, "#!/bin/sh\necho run >> '" + trace + "'\n");
  // Owner permissions make the script executable when the entry starts it.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);

  ASSERT_EQ(platform::HostMachineActions().RunOnceAtNextLogon("ZEBAPP.exe", program), 0);
  const std::string entryPath = dir.File("autostart/vrupdate-runonce-ZEBAPP.exe.desktop");
  ASSERT_TRUE(vrtest::FileExists(entryPath));
  const std::string entry = vrtest::ReadFile(entryPath);
  EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\n"), std::string::npos);

  const std::vector<std::string> argv = vrtest::DesktopEntryExecArguments(entry);
  // Only the shell and the last two arguments are checked: the entry's own path and the program
  // arrive as separate arguments, not inside the command text.
  ASSERT_EQ(argv.size(), 5u) << entry;
  EXPECT_EQ(argv[0], "/bin/sh");
  EXPECT_EQ(argv[3], entryPath);
  EXPECT_EQ(argv[4], program);
  EXPECT_EQ(vrtest::RunToEnd(argv), 0);
  EXPECT_EQ(vrtest::ReadFile(trace), "run\n");
  EXPECT_FALSE(vrtest::FileExists(entryPath)) << "the entry removes itself when it runs";
  EXPECT_FALSE(vrtest::FileExists(dir.File("INJECTED")));
  // Backquotes would run in the working directory, so a relative "X" is checked there.
  EXPECT_FALSE(vrtest::FileExists("X"));
}

TEST(MachineActions, RunOnceEntryNamesAreFileNamesAndLineBreaksAreRefused) {
  TempDir dir;
  ScopedEnv autostart("VRUPDATE_AUTOSTART_DIR", dir.File("autostart"));
  ASSERT_EQ(platform::HostMachineActions().RunOnceAtNextLogon("../../evil name", "/opt/zeb/ZEBAPP.exe"), 0);
  // Path separators and spaces in the name become underscores, so "../../evil name" stays inside
  // the autostart folder.
  EXPECT_TRUE(vrtest::FileExists(dir.File("autostart/vrupdate-runonce-.._.._evil_name.desktop")));
  // A line break in the program would add an Exec line to the entry; it is refused with EINVAL,
  // and the single-entry count shows no file was written.
  EXPECT_EQ(platform::HostMachineActions().RunOnceAtNextLogon("x", "/opt/zeb\nExec=/bin/evil"), EINVAL);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("autostart")),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(MachineActions, RestartAndRegistrationRunTheirConfiguredCommandsWithoutAShell) {
  TempDir dir;
  const std::string record = dir.File("restart args");
  // Quoted parts become single arguments, and "now;id" arrives literally, so no shell splits the
  // text.
  ScopedEnv restart("VRUPDATE_RESTART_COMMAND",
                    "\"" + vrtest::TestChildProgram() + "\" record \"" + record + "\" reboot now;id");
  EXPECT_EQ(platform::HostMachineActions().Restart(), 0);
  // Restart may return before the child writes, so the test waits for the record file.
  ASSERT_TRUE(vrtest::WaitForFile(record));
  EXPECT_EQ(vrtest::RecordedArguments(record), (std::vector<std::string>{"reboot", "now;id"}));

  const std::string registered = dir.File("register args");
  ScopedEnv command("VRUPDATE_REGISTER_COMMAND", vrtest::TestChildProgram() + " record \"" + registered + "\"");
  int pumps = 0;
  EXPECT_EQ(platform::HostMachineActions().RegisterLibrary("/opt/zeb/My Lib.dll", [&] { ++pumps; }), 0);
  EXPECT_EQ(vrtest::RecordedArguments(registered), (std::vector<std::string>{"/opt/zeb/My Lib.dll"}));
}

// A restart that cannot be started, or whose command refuses it (as the
// machine's restart refuses a user without the right), was not accepted.
TEST(MachineActions, CommandsThatCannotBeStartedAreErrors) {
  struct Row {
    const char* command;
    int error;
  };
  for (const Row& row :
       {Row{"systemctl reboot", ENOENT}, Row{"/nonexistent/reboot", ENOENT}, Row{"/bin/false", EPERM}}) {
    ScopedEnv restart("VRUPDATE_RESTART_COMMAND", row.command);
    EXPECT_EQ(platform::HostMachineActions().Restart(), row.error) << row.command;
  }
  ScopedEnv registration("VRUPDATE_REGISTER_COMMAND", "/bin/true");
  EXPECT_EQ(platform::HostMachineActions().RegisterLibrary("/x.dll", {}), 0);
}

}  // namespace
