#pragma once
// Starting programs, the running processes and the waits of the main thread.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a parameter text written for a Windows program into its arguments,
// by the rules of the Windows C runtime:
//  - arguments are separated by runs of blanks and tabs outside quotes;
//  - a double quote starts or ends a quoted run, in which blanks are kept;
//    inside a quoted run two double quotes in a row give one double quote;
//  - 2n backslashes before a double quote give n backslashes and the quote
//    acts as above; 2n+1 backslashes before it give n backslashes and a
//    literal double quote;
//  - backslashes not followed by a double quote are kept as they are;
//  - an empty pair of quotes is an empty argument.
std::vector<std::string> SplitWindowsArguments(std::string_view parameters);

// `argument` between double quotes, written so that SplitWindowsArguments
// gives it back unchanged: a double quote inside becomes \", and the
// backslashes before a double quote (or before the closing one) are doubled.
std::string QuoteWindowsArgument(std::string_view argument);

// Starts the program file `hostPath` with `arguments` (argv[1]...; argv[0]
// is the path), detached: in a session of its own, with default signal
// handling and none of our descriptors but 0, 1 and 2, in our working folder.
// No shell is involved. The child is reaped in the background when it ends,
// so a started program never stays behind as a zombie. Returns 0 or the
// error number of the start (ENOENT for a missing file, EACCES for a file
// that may not be run, ENOEXEC for one that is no program). The program
// gets our environment, with the `NAME=value` entries of `handedOver` added
// (replacing a variable of the same name): settings for that program alone.
[[nodiscard]] int StartProgram(const std::string& hostPath, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& handedOver = {});

// Starts the program file `hostPath` (used as given: never looked up on a
// search path, never through a shell) with `arguments` as its whole argument
// vector (arguments[0] is the name the program sees for itself), standard
// input, output and error on /dev/null, and waits for its end; while it runs,
// `whileWaiting` (when given) is called about every 50 ms so that a window can
// repaint. It runs in `workingFolder` when that is given, else in ours.
// Returns 0 with the exit code in `exitCode` (128 + the signal number when a
// signal ended it), or the error number when it could not be started.
[[nodiscard]] int RunProgramAndWait(const std::string& hostPath, const std::vector<std::string>& arguments,
                                    int& exitCode, const std::function<void()>& whileWaiting = {},
                                    const std::string& workingFolder = {});

// The identifiers of the running processes (the numeric entries of /proc).
// Empty when /proc cannot be read.
std::vector<int> RunningProcesses();

// The full host path of the image file of process `pid` (/proc/<pid>/exe);
// the empty text when the process is gone, ended, or not ours to inspect.
// A process whose file was deleted or replaced while it runs answers the
// path it was started from.
std::string ProcessImagePath(int pid);

// The arguments of process `pid` as it was started, its own name first
// (argv), read whole however long they are; the empty list when the process
// is gone, has ended or is not ours to inspect.
std::vector<std::string> ProcessArguments(int pid);

// True when process `pid` runs as the user we run as: its real user id is
// ours and its effective user id is ours (read from what the system states
// of the process, not from who owns its entry). False when it is gone or
// cannot be read.
bool ProcessOfOurUser(int pid);

// How the system runs the script `hostPath` when it is started: the program
// that runs it (its interpreter) and the place of the script's path among
// that program's arguments. A "#!" line hands the interpreter the rest of
// the line, when there is any, as one argument and then the script
// (argument 1 or 2); env, run by "#!/usr/bin/env NAME" or
// "#!/usr/bin/env -S ...", starts NAME with the words that follow NAME and
// then the script.
struct ScriptStart {
  // Every link resolved (a "#!/bin/sh" script runs as the file /bin/sh
  // leads to); for env, the program NAME that env finds on our search path.
  // The empty text when the file is no script, cannot be read, or names no
  // program that can be run (a relative or missing one).
  std::string interpreter;
  std::size_t scriptArgument = 0;  // 0 when there is no interpreter
};
ScriptStart HowScriptStarts(const std::string& hostPath);

// HowScriptStarts(hostPath).interpreter.
std::string ScriptInterpreter(const std::string& hostPath);

// The place of the script among `arguments` (argv) as a shell takes it: the
// first operand after the options. A word of options that starts with "-"
// or "+" names, for each o (or O) in it, an option in the next argument;
// "--" or "-" ends the options; a long option ("--posix") stands alone.
// None (0) when the options say the shell reads no script file: -c (a
// command text, whose operands are only handed to it) or -s (its standard
// input).
std::size_t ShellScriptOperand(const std::vector<std::string>& arguments);

// True when process `pid` runs the script `hostPath` (a full host path with
// every link resolved), decided by the file itself (its device and inode):
// the process holds that file open (a shell keeps the script it reads
// open), or an argument that hands it a script leads to that file under
// whatever name: the argument at `scriptArgument` (where the system puts the
// script, HowScriptStarts), or the script a shell would take from its
// arguments (ShellScriptOperand: "sh -e FILE", "sh -o errexit FILE"). A relative argument is taken from the
// process's working folder as the system reports it, never from what the
// process's environment says.
bool ProcessRunsScript(int pid, const std::string& hostPath, std::size_t scriptArgument);

// Pauses the calling thread for `milliseconds`. Tests may replace the pause
// with ReplacePause; the empty function restores the real one. Returns the
// function that was installed before.
void Pause(int milliseconds);
std::function<void(int)> ReplacePause(std::function<void(int)> pause);

// Lets the windows of the program handle the events that are waiting, so that
// a long wait on the main thread keeps them painted and responsive. The real
// pump runs the toolkit's event check once a display is open and does nothing
// otherwise. Tests may replace it; the empty function restores the real one.
void ProcessWaitingMessages();
std::function<void()> ReplaceMessagePump(std::function<void()> pump);

}  // namespace platform
