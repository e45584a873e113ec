#pragma once
// Running a helper program of our own and waiting for its end.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Starts the program at the host path `program` (taken as it is: never looked
// up on a search path, never through a shell) with `arguments` as its whole
// argument vector (arguments[0] is the name the program sees for itself), the
// caller's environment and current folder, and standard input, output and
// error on /dev/null. Waits for its end; while it runs, `whileWaiting` (when
// given) is called about every 50 ms so that a window can repaint.
// Returns 0 with the exit code in `exitCode` (128 + the signal number when a
// signal ended it), or the error number when it could not be started.
int RunProgramAndWait(const std::string& program, const std::vector<std::string>& arguments,
                      int& exitCode, const std::function<void()>& whileWaiting = {});

// Writes `data` as the program file `path` (replaced through a temporary name,
// so a crash never leaves half a program), readable and executable by all and
// writable by the owner. Returns 0 or the error number.
int WriteProgramFile(const std::string& path, std::string_view data);

}  // namespace platform
