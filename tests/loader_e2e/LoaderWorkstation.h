#pragma once
// A workstation for runs of the real vrLoader: drive C: is a temporary
// folder; the client is installed in C:\zeb with the loader under the
// launcher name ZEB.exe, the executor vrExec.exe and a recording client
// ZEBAPP.exe; the update location is C:\update. Markers, autostart entries
// and machine actions stay inside the folder. A run waits for the loader and
// for everything it started (the executor and the client keep its output
// open until they end).
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"

namespace vrtest {

struct LoaderRun {
  int exitCode = -1;   // -1: killed, or did not end in time
  std::string output;  // standard output of the loader and what it started
  std::string errors;  // standard error of the same
};

class LoaderWorkstation {
 public:
  LoaderWorkstation();
  ~LoaderWorkstation();

  std::string Root() const { return dir_.Path(); }
  // Host path of a path below drive C: ("zeb/a.dll").
  std::string C(const std::string& relative) const { return dir_.File("c/" + relative); }
  std::string Zeb(const std::string& relative) const { return C("zeb/" + relative); }
  std::string Update(const std::string& relative) const { return C("update/" + relative); }
  std::string Session() const { return dir_.File("session"); }

  // "vrCFG.ini" of the installation, lines joined with CR LF.
  void Config(const std::vector<std::string>& lines);
  // A recording client under `name` in C:\zeb (the offline program).
  void InstallRecordingProgram(const std::string& name);
  // From now on ZEB.exe is started through `launcher`: a program (full
  // path) and its first arguments, ZEB.exe's path and arguments following,
  // as a desktop entry's Exec line starts it ("/usr/bin/env", "NAME=value").
  void LaunchThrough(std::vector<std::string> launcher) { launcher_ = std::move(launcher); }

  // Runs ZEB.exe with `arguments`; `display` empty: the console view.
  // `environment` adds or replaces variables ("NAME=value").
  LoaderRun Run(const std::vector<std::string>& arguments = {}, const std::string& display = "",
                const std::vector<std::string>& environment = {}, int timeoutSeconds = 120);
  // Starts ZEB.exe without waiting; Finish collects it.
  int Start(const std::vector<std::string>& arguments = {}, const std::string& display = "",
            const std::vector<std::string>& environment = {});
  LoaderRun Finish(int timeoutSeconds = 120);
  // Reads the started loader's standard output until it holds `text`; false
  // when the output ends, or `timeoutSeconds` pass, first. Finish still
  // answers the whole output.
  bool WaitForOutput(const std::string& text, int timeoutSeconds = 60);
  // Runs one more ZEB.exe to its end while a started one still runs.
  LoaderRun RunAlongside(const std::vector<std::string>& arguments = {}, int timeoutSeconds = 60);

  // The arguments the program `name` (the client by default) was started
  // with; empty when it was not. Waits until its record is there, or until
  // neither it, the loader nor the executor runs (none can start it then).
  std::vector<std::string> Arguments(const std::string& name = "ZEBAPP.exe") const;
  // The installation below C:\zeb, path to content: folders end with "/";
  // without the log folder, the fixture's programs and the files the
  // executor writes beside itself.
  std::map<std::string, std::string> Installed() const;
  std::vector<std::string> HistoryLines() const;
  // The run logs, "" when missing.
  std::string LoaderLog() const;
  std::string ExecLog() const;

 private:
  // A started loader and the reading ends of its outputs.
  struct Process {
    int pid = -1;
    int output = -1;
    int errors = -1;
    std::string outputRead;  // what WaitForOutput has read already
  };
  std::vector<std::string> Environment(const std::string& display, const std::vector<std::string>& extra) const;
  Process Spawn(const std::vector<std::string>& arguments, const std::string& display,
                const std::vector<std::string>& environment);
  static LoaderRun Collect(Process& process, int timeoutSeconds);

  TempDir dir_;
  std::vector<std::string> launcher_;
  Process started_;
};

// The entries of a run log without their time ("DD/MM/YYYY HH:MM:SS : ").
std::vector<std::string> Entries(const std::string& log);
// The entries of the newest run of a saved log (up to the first separator).
std::vector<std::string> NewestRun(const std::string& log);
bool Has(const std::vector<std::string>& entries, const std::string& entry);

}  // namespace vrtest
