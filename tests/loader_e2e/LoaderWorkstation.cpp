/*
 * Sets up a temporary drive C: with the loader, the executor and the recording client copied in,
 * and runs the loader as a child process. Its environment is filtered and points its session,
 * autostart, Windows and temp folders into the workstation. Spawn starts the loader with both
 * outputs on pipes, and Collect drains them until they close, the loader ends or the time runs
 * out. Start keeps that process in started_, so WaitForOutput can read ahead and Finish can
 * collect the rest. The destructor finishes a started run and kills every process whose image lies
 * below the root. Readers over the installation tree, history and logs, and helpers that strip
 * times from log lines, serve the checks.
 */
#include "loader_e2e/LoaderWorkstation.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/host_processes.h"
#include "support/ChildProcess.h"
#include "support/History.h"

// The process environment, which Environment filters before any of it reaches the loader.
extern char** environ;

namespace vrtest {

namespace fs = std::filesystem;

namespace {

// Makes the target's folders, overwrites an earlier copy and adds owner read, write and execute,
// so the copy can be started even when the source lacked these bits.
void CopyProgram(const std::string& from, const std::string& to) {
  fs::create_directories(fs::path(to).parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all, fs::perm_options::add);
}

// Variables of the developer's session that would reach outside the
// workstation, or choose the view, are not handed to the programs.
bool Inherited(const std::string& entry) {
  // Matching is by prefix, so every VRUPDATE_ entry of the session is dropped and those values
  // come only from Environment and its extras.
  for (const char* name : {"DISPLAY=", "VRUPDATE_", "TEMP=", "XDG_RUNTIME_DIR="}) {
    if (entry.rfind(name, 0) == 0) return false;
  }
  return true;
}

}  // namespace

// The loader goes in under the launcher name ZEB.exe beside the executor and the recording client,
// and the update and temp folders exist before any run.
LoaderWorkstation::LoaderWorkstation() {
  CopyProgram(VRUPDATE_LOADER_PROGRAM, Zeb("ZEB.exe"));
  CopyProgram(VRUPDATE_EXEC_PROGRAM, Zeb("vrExec.exe"));
  CopyProgram(VRUPDATE_RECORDING_CLIENT, Zeb("ZEBAPP.exe"));
  fs::create_directories(Update(""));
  fs::create_directories(dir_.File("temp"));
}

LoaderWorkstation::~LoaderWorkstation() {
  // A run that was started but not finished is collected first, with a one-second limit, so its
  // pipes close and the loader is reaped or killed.
  if (started_.pid > 0) Finish(1);
  // Whatever still runs from this workstation (an executor or client that
  // hangs) is stopped by its process id.
  const std::string root = fs::canonical(Root()).string() + "/";
  // The root is canonical and ends in a slash, so only images inside it match: a root /tmp/ws
  // gives /tmp/ws/, which /tmp/ws2/x does not start with.
  for (const int pid : platform::RunningProcesses()) {
    if (platform::ProcessImagePath(pid).rfind(root, 0) == 0) ::kill(pid, SIGKILL);
  }
}

// Each call replaces the whole file, and every line, the last included, ends in CR LF: {"[A]",
// "b=1"} gives "[A]\r\nb=1\r\n".
void LoaderWorkstation::Config(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  WriteFile(Zeb("vrCFG.ini"), text);
}

// Copies the same recording client under another name in C:\zeb; a later copy under the same name
// overwrites the earlier one.
void LoaderWorkstation::InstallRecordingProgram(const std::string& name) {
  CopyProgram(VRUPDATE_RECORDING_CLIENT, Zeb(name));
}

// Builds the child's environment in layers: the filtered session variables, then the workstation's
// fixed variables, then DISPLAY only when given, and last each extra entry, which replaces any
// entry of the same name.
std::vector<std::string> LoaderWorkstation::Environment(const std::string& display,
                                                        const std::vector<std::string>& extra) const {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (Inherited(*e)) env.emplace_back(*e);
  }
  env.push_back("VRUPDATE_DRIVE_C=" + C(""));
  env.push_back("VRUPDATE_SESSION_DIR=" + Session());
  env.push_back("VRUPDATE_AUTOSTART_DIR=" + dir_.File("autostart"));
  // /bin/false does nothing and exits with failure, so running the restart command reaches nothing
  // outside the workstation.
  env.push_back("VRUPDATE_RESTART_COMMAND=/bin/false");
  env.push_back("VRUPDATE_WINDOWS_DIR=" + C("Windows"));
  // TEMP was filtered out above and is set anew to the workstation's own temp folder.
  env.push_back("TEMP=" + dir_.File("temp"));
  // With no display the variable stays absent, because the filter removed the session's DISPLAY.
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  for (const std::string& e : extra) {
    // The name keeps its '=', so "TEMP=/x" gives "TEMP=" and TEMPDIR stays. An extra must contain
    // '=': without it npos + 1 wraps to 0, the name is empty and every earlier entry is erased.
    const std::string name = e.substr(0, e.find('=') + 1);
    // Erasing before appending lets the last of several extras with the same name win, and lets an
    // extra override a fixed variable such as TEMP.
    std::erase_if(env, [&](const std::string& x) { return x.rfind(name, 0) == 0; });
    env.push_back(e);
  }
  return env;
}

// Starts the launcher chain that ends in ZEB.exe, with both outputs on pipes. When making a pipe
// or spawning fails, it records a test failure and returns a Process with pid -1, which Collect
// treats as no run.
LoaderWorkstation::Process LoaderWorkstation::Spawn(const std::vector<std::string>& arguments,
                                                   const std::string& display,
                                                   const std::vector<std::string>& environment) {
  Process process;
  int out[2], err[2];
  // O_CLOEXEC keeps these pipe ends out of the child apart from the copies made as descriptors 1
  // and 2, so the reading side sees end of file once every process holding those has ended.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return process;
  }
  // Standard output and error go to the pipes and standard input reads /dev/null, so the child
  // never waits on the test's terminal.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  ::posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The programs run from the workstation's root, not from their folder.
  ::posix_spawn_file_actions_addchdir_np(&actions, Root().c_str());
  // With a launcher set, argv[0] is the launcher and ZEB.exe's path becomes one of its arguments;
  // with none, ZEB.exe itself is argv[0].
  std::vector<std::string> texts = launcher_;
  texts.push_back(Zeb("ZEB.exe"));
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers point into texts and env, which must stay alive and unchanged until posix_spawn
  // returns; data() gives the mutable char* that argv needs.
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = Environment(display, environment);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn takes texts[0] as a path and does not search PATH, so a launcher must be given
  // with its full path.
  const int error = ::posix_spawn(&pid, texts[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // The parent now holds no write ends, so only the child's copies keep the pipes open. On failure
  // the read ends are closed too, and the empty Process marks that there was no run.
  if (error != 0) {
    ::close(out[0]);
    ::close(err[0]);
    ADD_FAILURE() << "cannot start the loader: " << std::strerror(error);
    return process;
  }
  // The caller owns both read ends until Collect closes them.
  return Process{pid, out[0], err[0], {}};
}

// Reads both pipes until both have closed and the loader has been reaped, or until the limit
// passes. Output that WaitForOutput already read starts run.output, so nothing is lost or read
// twice.
LoaderRun LoaderWorkstation::Collect(Process& process, int timeoutSeconds) {
  LoaderRun run;
  if (process.pid <= 0) return run;
  run.output = std::move(process.outputRead);
  // A moved-from string is only valid, not surely empty, so it is cleared to leave outputRead
  // empty.
  process.outputRead.clear();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool ended = false;
  int status = 0;
  // Both outputs are read while they stay open: the executor and the client
  // write into them after the loader has ended.
  while (process.output >= 0 || process.errors >= 0 || !ended) {
    if (std::chrono::steady_clock::now() >= limit) break;
    // WNOHANG checks for the exit without blocking; once the loader is reaped it is not waited for
    // again.
    if (!ended && ::waitpid(process.pid, &status, WNOHANG) == process.pid) ended = true;
    pollfd fds[2];
    int count = 0;
    for (int fd : {process.output, process.errors}) {
      if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
    }
    // Both pipes are closed but the loader is not yet reaped, so the loop sleeps briefly instead
    // of polling no descriptors.
    if (count == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    // The 50 ms poll bounds each pass, so the limit and the exit are checked often; a timeout or a
    // failed poll just loops again.
    if (::poll(fds, static_cast<nfds_t>(count), 50) <= 0) continue;
    for (int i = 0; i < count; ++i) {
      // POLLHUP with no data left makes read return 0, which is how a closed pipe is noticed
      // below.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const bool isOutput = fds[i].fd == process.output;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      // n of zero or less covers both end of file and a read error; either one closes that pipe
      // for good.
      if (n > 0) {
        (isOutput ? run.output : run.errors).append(buffer, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        (isOutput ? process.output : process.errors) = -1;
      }
    }
  }
  // exitCode stays -1 when the loader was killed for taking too long, and also when it ended by a
  // signal, since only WIFEXITED sets it.
  if (!ended) {
    ::kill(process.pid, SIGKILL);
    ::waitpid(process.pid, &status, 0);
    ADD_FAILURE() << "the loader did not end in time";
  } else if (WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
  }
  // A pipe still open means something the loader started still holds its output; this is reported
  // apart from the loader's own timeout.
  if (process.output >= 0 || process.errors >= 0) ADD_FAILURE() << "what the loader started did not end in time";
  for (int* fd : {&process.output, &process.errors}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  // pid -1 marks the Process as collected, so the destructor does not finish it again and a second
  // Finish returns an empty run.
  process.pid = -1;
  return run;
}

int LoaderWorkstation::Start(const std::vector<std::string>& arguments, const std::string& display,
                             const std::vector<std::string>& environment) {
  // Returns the pid, or -1 when Spawn failed.
  started_ = Spawn(arguments, display, environment);
  return started_.pid;
}

LoaderRun LoaderWorkstation::Finish(int timeoutSeconds) { return Collect(started_, timeoutSeconds); }

// Searches what was already gathered before reading, so a text read earlier returns true at once.
// Each read is added to outputRead, which Collect later puts in front of the rest.
bool LoaderWorkstation::WaitForOutput(const std::string& text, int timeoutSeconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // The search runs over everything read so far, so a text split across two reads is still found.
  while (started_.outputRead.find(text) == std::string::npos) {
    if (started_.output < 0 || std::chrono::steady_clock::now() >= limit) return false;
    pollfd fd{started_.output, POLLIN, 0};
    // A poll timeout or failure loops back to the checks of the pipe and the limit.
    if (::poll(&fd, 1, 50) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(started_.output, buffer, sizeof buffer);
    if (n <= 0) return false;  // Finish closes the pipe
    started_.outputRead.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

LoaderRun LoaderWorkstation::Run(const std::vector<std::string>& arguments, const std::string& display,
                                 const std::vector<std::string>& environment, int timeoutSeconds) {
  // Spawn has already reported the failure; the empty run has exitCode -1.
  if (Start(arguments, display, environment) < 0) return {};
  return Finish(timeoutSeconds);
}

// The second loader gets no display and no extra variables, is collected on its own and leaves
// started_ untouched.
LoaderRun LoaderWorkstation::RunAlongside(const std::vector<std::string>& arguments, int timeoutSeconds) {
  Process second = Spawn(arguments, "", {});
  return Collect(second, timeoutSeconds);
}

std::vector<std::string> LoaderWorkstation::Arguments(const std::string& name) const {
  // The record is the file name + ".args" in C:\zeb; the three paths passed are the programs whose
  // running means the record may still come.
  return RecordedArgumentsOnceDecided(Zeb(name + ".args"), {Zeb(name), Zeb("ZEB.exe"), Zeb("vrExec.exe")});
}

std::map<std::string, std::string> LoaderWorkstation::Installed() const {
  std::map<std::string, std::string> tree;
  const fs::path base = Zeb("");
  // Walks C:\zeb. Keys are relative paths with '/', and folders get a trailing '/' and empty
  // content: a folder sub holding a.dll gives "sub/" and "sub/a.dll" with the file's content.
  for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = fs::relative(it->path(), base).generic_string();
    if (relative == "log") {
      // Stops the walk from entering log, so nothing below it is listed either.
      it.disable_recursion_pending();
      continue;
    }
    // The whole relative path is compared, so these names are skipped only at the top of C:\zeb,
    // while the .args suffix is skipped at any depth.
    if (relative == "ZEB.exe" || relative == "vrExec.exe" || relative == "vrAplicaPatch.exe" ||
        relative == "ZEBAPP.exe" || relative == "ZEBQM5NONETapp.exe" || relative == "vrCFG.ini" ||
        relative.ends_with(".args")) {
      continue;
    }
    if (it->is_directory()) {
      tree[relative + "/"] = "";
    } else {
      tree[relative] = ReadFile(it->path().string());
    }
  }
  return tree;
}

std::vector<std::string> LoaderWorkstation::HistoryLines() const { return vrtest::HistoryAsRead(Zeb("log/vrExec.hst")); }

std::string LoaderWorkstation::LoaderLog() const {
  const std::string file = Zeb("log/vrVerify.log");
  // A missing log gives an empty string rather than an exception, so a run that wrote no log can
  // still be checked.
  return fs::exists(file) ? ReadFile(file) : "";
}

std::string LoaderWorkstation::ExecLog() const {
  const std::string file = Zeb("log/vrExec.log");
  return fs::exists(file) ? ReadFile(file) : "";
}

std::vector<std::string> Entries(const std::string& log) {
  std::vector<std::string> entries;
  // A line of 22 characters or more loses exactly the 22-character time prefix; shorter lines,
  // empty ones included, are kept whole.
  for (const std::string& line : TextLines(log)) entries.push_back(line.size() >= 22 ? line.substr(22) : line);
  return entries;
}

std::vector<std::string> NewestRun(const std::string& log) {
  std::vector<std::string> entries;
  for (const std::string& line : TextLines(log)) {
    // The first line of 54 '=' signs ends the newest run, which therefore comes first in a saved
    // log; empty lines are dropped here, unlike in Entries.
    if (line == std::string(54, '=')) break;
    if (!line.empty()) entries.push_back(line.size() >= 22 ? line.substr(22) : line);
  }
  return entries;
}

bool Has(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

}  // namespace vrtest
