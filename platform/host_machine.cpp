#include "platform/host_machine.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/host_file_modes.h"
#include "platform/host_file_replace.h"
#include "platform/host_file_status.h"
#include "platform/host_processes.h"
#include "platform/host_settings.h"

namespace platform {

namespace {

// Runs the command and waits for its end: 0 when it could be started, or
// the error number; `exitCode` tells how it ended.
int RunCommand(const std::string& commandLine, const std::vector<std::string>& extra,
               const std::function<void()>& whileWaiting, int& exitCode) {
  exitCode = -1;
  std::vector<std::string> arguments = SplitWindowsArguments(commandLine);
  if (arguments.empty() || arguments.front().empty() || arguments.front().front() != '/') return ENOENT;
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return RunProgramAndWait(arguments.front(), arguments, exitCode, whileWaiting);
}

std::string AutostartFolder() {
  std::string fallback;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    fallback = std::string(config) + "/autostart";
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    fallback = std::string(home) + "/.config/autostart";
  }
  return Setting("VRUPDATE_AUTOSTART_DIR", fallback);
}

// Letters, digits, "-", "_" and "." stay; anything else becomes "_".
std::string EntryFileName(const std::string& name) {
  std::string safe;
  for (const char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.';
    safe += plain ? c : '_';
  }
  if (safe.empty()) safe = "_";
  return "vrupdate-runonce-" + safe + ".desktop";
}

// One argument of an Exec line: in double quotes with ", `, $ and \ escaped,
// "%" doubled (field codes); then the backslashes of the desktop file's
// string escapes; line breaks cannot be carried and are refused earlier.
std::string ExecArgument(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string escaped;
  for (const char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Keys other than Exec: no line breaks, backslashes as the format escapes them.
std::string PlainValue(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n' || c == '\r') continue;
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

class HostMachine : public MachineActions {
 public:
  // Accepted when the command ends well: a command that refuses the restart
  // ends with another code.
  int Restart() override {
    int exitCode = 0;
    if (const int e = RunCommand(RestartCommand(), {}, {}, exitCode); e != 0) {
      return e;
    }
    return exitCode == 0 ? 0 : EPERM;
  }
  int RunOnceAtNextLogon(const std::string& name, const std::string& program) override {
    if (HasLineBreak(program) || program.empty()) return EINVAL;
    const std::string folder = AutostartFolder();
    if (folder.empty() || folder.front() != '/') return ENOENT;
    if (const int e = CreateFolders(folder); e != 0) return e;
    const std::string entry = folder + "/" + EntryFileName(name);
    // The entry is read at the next logon, after whatever may happen until
    // then: it is on the disk before it takes its name.
    return ReplaceFileContents(entry, RunOnceDesktopEntry(name, entry, program),
                               ReplaceOptions{.sync = true, .role = FileRole::RewrittenFile});
  }
  int RegisterLibrary(const std::string& library, const std::function<void()>& whileWaiting) override {
    int exitCode = 0;  // the registration's own result is not looked at
    return RunCommand(Setting("VRUPDATE_REGISTER_COMMAND", "/bin/true"), {library}, whileWaiting, exitCode);
  }
};

std::mutex machineMutex;
MachineActions* machineInUse = nullptr;

}  // namespace

std::string RunOnceDesktopEntry(const std::string& name, const std::string& entryPath, const std::string& program) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + PlainValue(name) + "\n";
  text += "Exec=/bin/sh -c " + ExecArgument("rm -f -- \"$0\"; exec \"$1\"") + " " + ExecArgument(entryPath) + " " +
          ExecArgument(program) + "\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  text += "NoDisplay=true\n";
  return text;
}

std::string RestartCommand() { return Setting("VRUPDATE_RESTART_COMMAND", "/usr/bin/systemctl reboot"); }

MachineActions& HostMachineActions() {
  static HostMachine machine;
  return machine;
}

MachineActions& Machine() {
  std::lock_guard<std::mutex> guard(machineMutex);
  return machineInUse != nullptr ? *machineInUse : HostMachineActions();
}

void UseMachineActions(MachineActions* actions) {
  std::lock_guard<std::mutex> guard(machineMutex);
  machineInUse = actions;
}

int MachineActionRecorder::Restart() {
  calls.push_back(Call{"restart", {}});
  return answer;
}

int MachineActionRecorder::RunOnceAtNextLogon(const std::string& name, const std::string& program) {
  calls.push_back(Call{"runonce", {name, program}});
  return answer;
}

int MachineActionRecorder::RegisterLibrary(const std::string& library, const std::function<void()>& whileWaiting) {
  calls.push_back(Call{"register", {library}});
  if (whileWaiting) whileWaiting();
  return answer;
}

}  // namespace platform
