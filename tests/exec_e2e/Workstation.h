#pragma once
// A workstation for runs of the real vrExec: drive C: is a temporary folder,
// the client is installed in C:\zeb with the executor, the loader's program
// file (which carries the version that chooses the layouts) and a recording
// client program (ZEBAPP.exe); the update location is C:\update. The
// machine actions of the run go to recording commands inside the folder.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace vrtest {

struct ExecResult {
  int exitCode = -1;    // -1: killed or did not end in time
  std::string output;   // standard output
  std::string errors;   // standard error
};

struct RunOptions {
  std::vector<std::string> arguments;  // after the client's path
  std::string display;                 // DISPLAY of the run; empty: the console view
  long fileSizeLimit = 0;              // bytes a file may grow to (0: no limit)
  std::function<bool()> killWhen;      // kill -9 once this holds (checked while the run goes on)
  int timeoutSeconds = 120;            // a run still going after this long fails the test
  std::vector<std::string> environment;  // "NAME=value" added, or replacing the workstation's
  std::vector<int> closedStandardDescriptors;  // of 0, 1 and 2, those the run starts without
  // The user the run is of, as root only; -1: the test's own. The
  // installation is then one that every user updates (its folders and the
  // log folder open to all, not sticky), the user gets a session folder of
  // its own, and the lists handed over are that user's, as its loader
  // writes them.
  int user = -1;
  // With `user`: the log folder sticky, as an administrator may have made
  // it (every file there then kept to the user who wrote it).
  bool stickyLogFolder = false;
};

class Workstation {
 public:
  // Installs the executor; `loaderVersionFile` is the loader's program file
  // (empty: a copy of the executor, version 4.0.8.7).
  explicit Workstation(const std::string& loaderVersionFile = "");
  ~Workstation();

  std::string Root() const { return dir_.Path(); }
  // Host path of a path below drive C: ("zeb/a.dll").
  std::string C(const std::string& relative) const { return dir_.File("c/" + relative); }
  std::string Zeb(const std::string& relative) const { return C("zeb/" + relative); }
  std::string Update(const std::string& relative) const { return C("update/" + relative); }

  void Config(const std::string& cdSistema = "1", const std::string& extraLines = "");
  // Writes the alteration list and the requirement file as the loader does,
  // and hands them over to the run with the digests of what was written.
  void Alterations(const std::vector<std::string>& lines);
  void Requirements(const std::vector<std::string>& lines);
  void History(const std::vector<std::string>& lines);

  ExecResult Run(const RunOptions& options = {});
  // Starts the run without waiting; Wait collects it.
  int Start(const RunOptions& options);
  ExecResult Wait(int pid, const RunOptions& options);

  // The arguments the client was started with; empty when it was not.
  // Waits until its record is there, or until neither it nor the executor
  // runs (none can start it then).
  std::vector<std::string> ClientArguments() const;
  // The installation below C:\zeb, path to content, without the log folder
  // and the programs of the fixture.
  std::map<std::string, std::string> Installed() const;
  std::vector<std::string> HistoryLines() const;
  std::vector<std::string> ResultLines() const;
  std::string RunLog() const;
  // What the recording machine actions saw (arguments of each call).
  std::vector<std::string> RestartCalls() const;
  bool RestartRequested() const;
  std::vector<std::string> RegisterCalls() const;
  std::vector<std::string> AutostartEntries() const;

 private:
  // Lets `user` run here (see RunOptions::user); answers its session folder.
  std::string LetIn(int user);

  TempDir dir_;
  std::vector<std::string> environment_;
  std::map<std::string, std::string> handedOver_;  // host path -> content written
};

// One 14-field alteration record.
std::string Alteration(const std::string& seq, const std::string& object, const std::string& destination,
                       const std::string& origin, const std::string& operation, const std::string& control = "1",
                       const std::string& origin2 = "", const std::string& origin3 = "",
                       const std::string& available = "S;N;N", const std::string& user = "",
                       const std::string& password = "");
// The history record vrExec writes for an object (size and time only for
// files of operations 1 and 5, read from the installed file).
std::string HistoryRecord(const std::string& object, const std::string& control, int operation,
                          const std::string& destination, const std::string& hostFile = "");

}  // namespace vrtest
