/*
 * Builds a throwaway workstation in a temporary directory (a C drive holding the zeb installation
 * and an update folder, plus temp and session folders), writes the lists vrExec is handed, starts
 * vrExec as a child process and reads back what the run left. Alterations and Requirements
 * remember the exact text they write in handedOver_; Start passes it to the run in an environment
 * variable, and LetIn gives those files to the running user. Run is Start then Wait. LetIn is
 * called only when a run names a user, and it widens the tree's permissions so that user can work
 * in it.
 */
#include "exec_e2e/Workstation.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/system/uvrFuncoesAPI.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/system/uvrUpdUtil.h"
#include "support/ChildProcess.h"
#include "support/HandedOverLists.h"
#include "support/History.h"

extern char** environ;

namespace vrtest {

namespace fs = std::filesystem;

std::string Alteration(const std::string& seq, const std::string& object, const std::string& destination,
                       const std::string& origin, const std::string& operation, const std::string& control,
                       const std::string& origin2, const std::string& origin3, const std::string& available,
                       const std::string& user, const std::string& password) {
  // The fields follow the order of a list line, not the parameter order: control, the sixth
  // argument, lands in the ninth field, just before operation.
  return "1;" + seq + ";" + object + ";" + destination + ";" + origin + ";" + origin2 + ";" + origin3 + ";" +
         available + ";" + control + ";" + operation + ";" + user + ";" + password;
}

std::string HistoryRecord(const std::string& object, const std::string& control, int operation,
                          const std::string& destination, const std::string& hostFile) {
  std::string size, time;
  // Without a host file, size and time stay empty, so the record ends with two empty fields.
  if (!hostFile.empty()) vr::ObterInfoArquivo(hostFile, size, time);
  return "1;" + vr::Maiusculas(vr::NomeCompletoComputador()) + ";" + vr::Maiusculas(object) + ";" + control + ";" +
         std::to_string(operation) + ";" + destination + ";" + size + ";" + time;
}

Workstation::Workstation(const std::string& loaderVersionFile) {
  fs::create_directories(Zeb("log"));
  fs::create_directories(C("update"));
  fs::create_directories(dir_.File("temp"));
  fs::create_directories(dir_.File("session"));
  // The default session folder is open to its owner only (0700).
  fs::permissions(dir_.File("session"), fs::perms::owner_all, fs::perm_options::replace);
  fs::copy_file(VRUPDATE_EXEC_PROGRAM, Zeb("vrExec.exe"));
  // An empty loaderVersionFile makes a copy of vrExec itself stand as ZEB.exe.
  fs::copy_file(loaderVersionFile.empty() ? std::string(VRUPDATE_EXEC_PROGRAM) : loaderVersionFile, Zeb("ZEB.exe"));
  fs::copy_file(VRUPDATE_RECORDING_CLIENT, Zeb("ZEBAPP.exe"));
  Config();

  // The test's own VRUPDATE_, DISPLAY and TEMP entries are dropped so that the run sees only the
  // ones set here; DISPLAY returns only when a run's options ask for it.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("VRUPDATE_") || entry.starts_with("DISPLAY=") || entry.starts_with("TEMP=")) continue;
    environment_.push_back(entry);
  }
  const std::string child = TestChildProgram();
  environment_.push_back("VRUPDATE_DRIVE_C=" + dir_.File("c"));
  environment_.push_back("VRUPDATE_SESSION_DIR=" + dir_.File("session"));
  environment_.push_back("VRUPDATE_AUTOSTART_DIR=" + dir_.File("autostart"));
  // Restart and register both run the test child in record mode, which writes its arguments to
  // files that RestartCalls and RegisterCalls read back.
  environment_.push_back("VRUPDATE_RESTART_COMMAND=\"" + child + "\" record \"" + dir_.File("restart.args") + "\"");
  environment_.push_back("VRUPDATE_REGISTER_COMMAND=\"" + child + "\" record \"" + dir_.File("register.args") + "\"");
  environment_.push_back("TEMP=" + dir_.File("temp"));
  // The test program reads the installed files' data as vrExec does.
  ::setenv("VRUPDATE_DRIVE_C", dir_.File("c").c_str(), 1);
}

// Undoes the setenv done in the constructor.
Workstation::~Workstation() { ::unsetenv("VRUPDATE_DRIVE_C"); }

void Workstation::Config(const std::string& cdSistema, const std::string& extraLines) {
  // One download attempt with no wait between attempts, so a failing download ends the run
  // quickly.
  WriteFile(Zeb("vrCFG.ini"), "[VRUPDATE]\r\nCdSistema=" + cdSistema +
                                  "\r\nMaximoTentativasDownload=1\r\nTempoEsperaSegundosNovaTentativaDownload=0\r\n" +
                                  extraLines);
}

namespace {
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  // Every line gets CRLF, the last one included; an empty list gives an empty file.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}
}  // namespace

void Workstation::Alterations(const std::vector<std::string>& lines) {
  WriteFile(Zeb("log/vrVerify.lcm"), Joined(lines));
  // Keyed by path, so a later call for the same list replaces what was recorded.
  handedOver_[Zeb("log/vrVerify.lcm")] = Joined(lines);
}
void Workstation::Requirements(const std::vector<std::string>& lines) {
  WriteFile(Zeb("log/vrExec.req"), Joined(lines));
  handedOver_[Zeb("log/vrExec.req")] = Joined(lines);
}
// The history is not recorded in handedOver_, so it is neither passed to the run nor given to the
// running user.
void Workstation::History(const std::vector<std::string>& lines) { WriteFile(Zeb("log/vrExec.hst"), Joined(lines)); }

// Root directory traversable only; C and update readable by all; zeb and log 0777; temp 01777.
// Returns a private session folder owned by the user and throws runtime_error when a chown fails.
std::string Workstation::LetIn(int user) {
  const auto open = [](const std::string& path, fs::perms perms) {
    fs::permissions(path, perms, fs::perm_options::replace);
  };
  open(dir_.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  for (const std::string& folder : {C(""), Update("")}) {
    open(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                     fs::perms::others_exec);
  }
  for (const std::string& folder : {Zeb(""), Zeb("log")}) open(folder, fs::perms::all);
  open(dir_.File("temp"), fs::perms::all | fs::perms::sticky_bit);
  const std::string session = dir_.File("session-" + std::to_string(user));
  fs::create_directories(session);
  open(session, fs::perms::owner_all);
  if (::chown(session.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)) != 0) {
    throw std::runtime_error("cannot give " + session + " to user " + std::to_string(user));
  }
  for (const auto& [list, content] : handedOver_) {
    // A list that was removed or renamed away before the run is skipped rather than treated as an
    // error.
    if (fs::exists(list) && ::chown(list.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)) != 0) {
      throw std::runtime_error("cannot give " + list + " to user " + std::to_string(user));
    }
  }
  return session;
}

int Workstation::Start(const RunOptions& options) {
  std::vector<std::string> env = environment_;
  // A user of -1 or less runs as the test's own user, and the constructor's session folder stays
  // in use.
  if (options.user >= 0) {
    std::erase_if(env, [](const std::string& x) { return x.starts_with("VRUPDATE_SESSION_DIR="); });
    env.push_back("VRUPDATE_SESSION_DIR=" + LetIn(options.user));
    if (options.stickyLogFolder) {
      // The sticky bit applies only to runs as another user, after LetIn has opened the log folder
      // to everyone.
      fs::permissions(Zeb("log"), fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    }
  }
  if (!options.display.empty()) env.push_back("DISPLAY=" + options.display);
  // The variable is added only when at least one list was handed over.
  if (const std::string lists = HandedOverListsVariable(handedOver_); !lists.empty()) env.push_back(lists);
  for (const std::string& e : options.environment) {
    const std::string name = e.substr(0, e.find('=') + 1);
    // The name keeps its '=', so an entry such as TEMP=x replaces TEMP= but not TEMPDIR=.
    std::erase_if(env, [&](const std::string& x) { return x.starts_with(name); });
    env.push_back(e);
  }
  // vrExec receives the client's Windows-style path as its first argument.
  std::vector<std::string> args{Zeb("vrExec.exe"), "C:\\zeb\\ZEBAPP.exe"};
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv, envp;
  // argv and envp point into args and env, which must stay unchanged until execve.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string out = dir_.File("stdout.txt");
  const std::string err = dir_.File("stderr.txt");
  const std::string folder = dir_.File("temp");
  // The output files exist before the child does: a run killed at once
  // still leaves them for Wait to read.
  const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The run's standard input reads from /dev/null.
  const int n = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (o < 0 || e < 0 || n < 0) throw std::runtime_error("cannot open the run's output files in " + dir_.Path());
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(n, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    // Descriptors are closed after dup2, so a test can start vrExec with standard streams closed.
    for (const int fd : options.closedStandardDescriptors) ::close(fd);
    if (options.user >= 0) {
      const auto id = static_cast<uid_t>(options.user);
      // Groups, then gid, then uid: once setuid drops root, the process can no longer change its
      // groups. Exit codes 125, 126 and 127 mark setup failures that Wait reports as ordinary exit
      // codes.
      if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) ::_exit(125);
    }
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    if (options.fileSizeLimit > 0) {
      // A full disk: writes beyond the limit fail with EFBIG.
      ::signal(SIGXFSZ, SIG_IGN);
      // Soft and hard limits are equal, so the child cannot raise the limit again.
      rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(o);
  ::close(e);
  ::close(n);
  // The parent has closed its copies of the descriptors; only the child holds them.
  return pid;
}

// Polls every 10 ms without blocking and sends SIGKILL at most once, on timeout or when killWhen
// first returns true.
ExecResult Workstation::Wait(int pid, const RunOptions& options) {
  ExecResult result;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  int status = 0;
  bool killed = false;
  bool timedOut = false;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (!killed) {
      timedOut = std::chrono::steady_clock::now() > limit;
      if (timedOut || (options.killWhen && options.killWhen())) {
        ::kill(pid, SIGKILL);
        killed = true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A killed run, or one ended by a signal, leaves exitCode at its default.
  if (!killed && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  EXPECT_FALSE(timedOut) << "vrExec did not end in time";
  if (options.killWhen) {
    // A killWhen that never fired means the moment the test wanted was never seen.
    EXPECT_TRUE(killed) << "vrExec ended before the moment it was to be killed";
  }
  result.output = ReadFile(dir_.File("stdout.txt"));
  result.errors = ReadFile(dir_.File("stderr.txt"));
  return result;
}

ExecResult Workstation::Run(const RunOptions& options) { return Wait(Start(options), options); }

std::vector<std::string> Workstation::ClientArguments() const {
  // The recorded arguments are read relative to the client and vrExec paths in the installation.
  return RecordedArgumentsOnceDecided(Zeb("ZEBAPP.exe.args"), {Zeb("ZEBAPP.exe"), Zeb("vrExec.exe")});
}

// Directories map to "" under a name ending in "/"; files map to their content. vrExec's own
// programs, its config and the whole log folder are left out.
std::map<std::string, std::string> Workstation::Installed() const {
  std::map<std::string, std::string> tree;
  const std::string root = Zeb("");
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = fs::relative(it->path(), root).string();
    if (relative == "log" || relative.starts_with("log/") || relative == "vrExec.exe" || relative == "ZEB.exe" ||
        relative == "ZEBAPP.exe" || relative == "vrAplicaPatch.exe" || relative == "vrCFG.ini" ||
        // The client started at the end may still be writing its record.
        relative == "ZEBAPP.exe.args" || relative == "ZEBAPP.exe.args.part") {
      continue;
    }
    tree[it->is_directory() ? relative + "/" : relative] = it->is_directory() ? "" : ReadFile(it->path().string());
  }
  return tree;
}

// Reads the history as HistoryAsRead parses it, not as raw lines.
std::vector<std::string> Workstation::HistoryLines() const { return HistoryAsRead(Zeb("log/vrExec.hst")); }
// A missing result file gives no lines rather than an error.
std::vector<std::string> Workstation::ResultLines() const {
  return fs::exists(Zeb("log/RESULTUPDATE.TXT")) ? TextLines(ReadFile(Zeb("log/RESULTUPDATE.TXT")))
                                                  : std::vector<std::string>{};
}
std::string Workstation::RunLog() const {
  return fs::exists(Zeb("log/vrExec.log")) ? ReadFile(Zeb("log/vrExec.log")) : std::string();
}
std::vector<std::string> Workstation::RestartCalls() const {
  return fs::exists(dir_.File("restart.args")) ? RecordedArguments(dir_.File("restart.args")) : std::vector<std::string>{};
}
// True only if the restart command ran at least once.
bool Workstation::RestartRequested() const { return fs::exists(dir_.File("restart.args")); }

std::vector<std::string> Workstation::RegisterCalls() const {
  return fs::exists(dir_.File("register.args")) ? RecordedArguments(dir_.File("register.args"))
                                                : std::vector<std::string>{};
}
std::vector<std::string> Workstation::AutostartEntries() const {
  std::vector<std::string> entries;
  if (!fs::exists(dir_.File("autostart"))) return entries;
  // One entry per file content; the order follows directory_iterator, which is unspecified.
  for (const auto& entry : fs::directory_iterator(dir_.File("autostart"))) entries.push_back(ReadFile(entry.path()));
  return entries;
}

}  // namespace vrtest
