#pragma once
// Child processes of a test: started directly (no shell), stopped and reaped
// by their process id.
#include <string>
#include <vector>

namespace vrtest {

// Host path of the test helper program (tests/helpers/test_child.cpp).
std::string TestChildProgram();

// Copies the test helper program to `path` (executable), creating folders.
void CopyTestChild(const std::string& path);

// Waits up to a minute for `path` to exist; true when it does.
bool WaitForFile(const std::string& path);

// The NUL-ended texts of a file written by "test_child record".
std::vector<std::string> RecordedArguments(const std::string& path);

// The arguments a recording program wrote to `record` when it was started;
// empty when it was not. Answers once the record is there, or once none of
// `programs` runs (host paths: the recording program and those that would
// start it), when nothing can start it any more; fails the test when one of
// them still runs after a minute.
std::vector<std::string> RecordedArgumentsOnceDecided(const std::string& record,
                                                      const std::vector<std::string>& programs);

class ChildProcess {
 public:
  // Starts `program` with `arguments`; fails the test when it cannot. With
  // `onTerminal`, the child runs in a session of its own with a new
  // pseudo-terminal as its standard input, output and error (as a program a
  // user runs in a terminal), which the object keeps open to its end.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments, bool onTerminal = false);
  // Stops the child if it still runs and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int Pid() const { return pid_; }
  // Stops the child where it is (SIGSTOP) and waits until it has stopped;
  // false when it has ended instead (it is reaped then).
  bool Pause();
  // Lets a paused child go on.
  void Resume();
  // Reads what a child on its own terminal wrote there until it holds
  // `text`; false when a minute passes first, or the terminal closes.
  bool WaitForTerminalText(const std::string& text);
  // Kills the child and waits for its end.
  void Stop();

 private:
  int pid_ = -1;
  bool reaped_ = false;
  int terminal_ = -1;  // the pseudo-terminal's controlling side, when on one
  std::string terminalText_;  // what WaitForTerminalText has read already
};

}  // namespace vrtest
