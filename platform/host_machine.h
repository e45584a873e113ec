#pragma once
// Actions on the whole machine that an update may ask for: a restart, a
// program run once at the user's next logon, the registration of a library.
// Each goes through one interface; the host's form runs a configured command
// or writes an autostart entry, and tests hand in a recorder, so no test ever
// restarts the machine or writes outside its temporary folders.
#include <functional>
#include <string>
#include <vector>

namespace platform {

class MachineActions {
 public:
  virtual ~MachineActions() = default;
  // Asks the machine to restart. Returns 0 once the request was accepted, or
  // an error number (the host's form: EPERM when the restart command ended
  // with a code other than 0).
  [[nodiscard]] virtual int Restart() = 0;
  // Makes `program` (a host path) run once when the user next logs on, under
  // the entry `name` (a second call with the same name replaces the entry).
  // Returns 0 or an error number.
  [[nodiscard]] virtual int RunOnceAtNextLogon(const std::string& name, const std::string& program) = 0;
  // Registers the library `library` (a host path) and waits for the end of
  // the registration; `whileWaiting` keeps windows painted. Returns 0 when the
  // registration could be started (its own result is not looked at), or an
  // error number.
  [[nodiscard]] virtual int RegisterLibrary(const std::string& library, const std::function<void()>& whileWaiting) = 0;
};

// The host's form:
//  - Restart runs the command of setting VRUPDATE_RESTART_COMMAND (default
//    "/usr/bin/systemctl reboot"), split into arguments by the Windows rules
//    and started without a shell;
//  - RunOnceAtNextLogon writes an XDG autostart entry
//    "vrupdate-runonce-<name>.desktop" into the folder of setting
//    VRUPDATE_AUTOSTART_DIR (default "$XDG_CONFIG_HOME/autostart", or
//    "~/.config/autostart"); the entry removes itself when it runs;
//  - RegisterLibrary runs the command of setting VRUPDATE_REGISTER_COMMAND
//    (default "/bin/true": libraries need no registration on this host) with
//    the library as its last argument.
MachineActions& HostMachineActions();
// The command line the host's form runs for a restart: the setting
// VRUPDATE_RESTART_COMMAND, or its default.
std::string RestartCommand();
// The actions in use: the host's unless a test handed in others.
MachineActions& Machine();
void UseMachineActions(MachineActions* actions);

// Keeps what was asked and answers as told, for tests.
class MachineActionRecorder : public MachineActions {
 public:
  struct Call {
    std::string action;  // "restart", "runonce", "register"
    std::vector<std::string> arguments;
  };
  std::vector<Call> calls;
  int answer = 0;  // what every call returns

  [[nodiscard]] int Restart() override;
  [[nodiscard]] int RunOnceAtNextLogon(const std::string& name, const std::string& program) override;
  [[nodiscard]] int RegisterLibrary(const std::string& library, const std::function<void()>& whileWaiting) override;
};

// The text of an autostart entry that runs `program` once: the desktop
// entry's Exec line hands the entry's own path and the program to
// "/bin/sh -c" as plain arguments of a fixed script that deletes the entry
// and then runs the program, so no character of either path is ever read as
// shell syntax. `entryPath` is where the entry is written.
std::string RunOnceDesktopEntry(const std::string& name, const std::string& entryPath, const std::string& program);

}  // namespace platform
