#include "platform/host_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "platform/host_files.h"

extern char** environ;

namespace platform {

std::vector<std::string> SplitWindowsArguments(std::string_view parameters) {
  std::vector<std::string> arguments;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t i = 0;
  const size_t n = parameters.size();
  for (;;) {
    while (i < n && blank(parameters[i])) ++i;
    if (i >= n) break;
    std::string argument;
    bool quoted = false;
    while (i < n && (quoted || !blank(parameters[i]))) {
      size_t backslashes = 0;
      while (i < n && parameters[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < n && parameters[i] == '"') {
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          argument += '"';
          ++i;
        } else if (quoted && i + 1 < n && parameters[i + 1] == '"') {
          argument += '"';  // "" inside a quoted run
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument.append(backslashes, '\\');
        if (i < n && (quoted || !blank(parameters[i]))) {
          argument += parameters[i];
          ++i;
        }
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::string QuoteWindowsArgument(std::string_view argument) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a double quote: there they are doubled,
    // and one more makes the quote a literal one.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}

namespace {

// Owns the attributes of one spawn and releases them on every path.
struct SpawnSetup {
  posix_spawnattr_t attributes{};
  posix_spawn_file_actions_t actions{};
  bool attributesReady = false;
  bool actionsReady = false;

  int Prepare() {
    if (int e = ::posix_spawnattr_init(&attributes)) return e;
    attributesReady = true;
    if (int e = ::posix_spawn_file_actions_init(&actions)) return e;
    actionsReady = true;
    // Detached: its own session, so the end of our terminal or process group
    // does not take it along; a clean signal state whatever ours is.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (int e = ::posix_spawnattr_setsigmask(&attributes, &none)) return e;
    if (int e = ::posix_spawnattr_setsigdefault(&attributes, &all)) return e;
    const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (int e = ::posix_spawnattr_setflags(&attributes, flags)) return e;
    // Our sockets and files are none of the child's business.
    if (int e = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3)) return e;
    return 0;
  }

  ~SpawnSetup() {
    if (actionsReady) ::posix_spawn_file_actions_destroy(&actions);
    if (attributesReady) ::posix_spawnattr_destroy(&attributes);
  }
};

// The argv of posix_spawn over `texts`, which must outlive it.
std::vector<char*> ArgvOf(std::vector<std::string>& texts) {
  std::vector<char*> argv;
  argv.reserve(texts.size() + 1);
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

int StartProgram(const std::string& hostPath, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& handedOver) {
  if (hostPath.empty()) return ENOENT;
  std::vector<std::string> texts;
  texts.reserve(arguments.size() + 1);
  texts.push_back(hostPath);
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = ArgvOf(texts);
  // Our environment, less the variables handed over anew, and those.
  std::vector<std::string> variables = handedOver;
  std::vector<char*> envp;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const bool replaced = std::any_of(handedOver.begin(), handedOver.end(), [&](const std::string& given) {
      const std::string_view name = std::string_view(given).substr(0, given.find('=') + 1);
      return !name.empty() && name.back() == '=' && text.starts_with(name);
    });
    if (!replaced) envp.push_back(*entry);
  }
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  SpawnSetup setup;
  if (int e = setup.Prepare()) return e;
  pid_t pid = 0;
  // posix_spawn, not posix_spawnp: the path is used as given, and a file that
  // is no program fails with ENOEXEC instead of being handed to a shell.
  const int error = ::posix_spawn(&pid, hostPath.c_str(), &setup.actions, &setup.attributes, argv.data(),
                                  handedOver.empty() ? environ : envp.data());
  if (error != 0) return error;
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

int RunProgramAndWait(const std::string& hostPath, const std::vector<std::string>& arguments, int& exitCode,
                      const std::function<void()>& whileWaiting, const std::string& workingFolder) {
  exitCode = -1;
  if (hostPath.empty()) return ENOENT;
  std::vector<std::string> texts = arguments;
  if (texts.empty()) texts.push_back(hostPath);
  std::vector<char*> argv = ArgvOf(texts);

  SpawnSetup setup;
  if (int e = setup.Prepare()) return e;
  for (int fd = 0; fd <= 2; ++fd) {
    if (int e = ::posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0)) {
      return e;
    }
  }
  if (!workingFolder.empty()) {
    if (int e = ::posix_spawn_file_actions_addchdir_np(&setup.actions, workingFolder.c_str())) return e;
  }
  pid_t pid = 0;
  if (int e = ::posix_spawn(&pid, hostPath.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)) return e;

  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, whileWaiting ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    whileWaiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (WIFEXITED(status)) {
    exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exitCode = 128 + WTERMSIG(status);
  }
  return 0;
}

std::vector<int> RunningProcesses() {
  std::vector<int> pids;
  const UniqueDir dir(::opendir("/proc"));
  if (!dir.Valid()) return pids;
  while (const dirent* entry = ::readdir(dir.Get())) {
    const char* name = entry->d_name;
    if (*name < '1' || *name > '9') continue;
    char* end = nullptr;
    const long pid = std::strtol(name, &end, 10);
    if (*end == '\0' && pid > 0 && pid <= INT_MAX) pids.push_back(static_cast<int>(pid));
  }
  return pids;
}

std::string ProcessImagePath(int pid) {
  if (pid <= 0) return std::string();
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return std::string();
  std::string path(buffer, static_cast<size_t>(n));
  // A program whose file was deleted or replaced (a new file renamed over it)
  // while it runs is reported as "<path> (deleted)": it is still the program
  // started from <path>. A file that is really named so is the image itself.
  constexpr std::string_view deleted = " (deleted)";
  if (path.size() > deleted.size() && std::string_view(path).substr(path.size() - deleted.size()) == deleted) {
    struct stat image {};
    struct stat named {};
    const bool reallyNamedSo = ::stat(link.c_str(), &image) == 0 && ::stat(path.c_str(), &named) == 0 &&
                               image.st_dev == named.st_dev && image.st_ino == named.st_ino;
    if (!reallyNamedSo) path.erase(path.size() - deleted.size());
  }
  return path;
}

namespace {

// The greatest list of arguments or environment read of a process: the
// system gives a program no more than 6 MiB of both together.
constexpr size_t kGreatestProcessList = 8 * 1024 * 1024;

// The NUL-ended texts of the /proc file `file` (a process's arguments or
// environment), read whole: a list is as long as the program was given, far
// more than a page. Empty when it cannot be read or is beyond all bounds.
std::vector<std::string> ReadProcessList(const std::string& file) {
  std::vector<std::string> list;
  std::string text;
  if (ReadFileNoFollow(file, text, nullptr, kGreatestProcessList) != 0) return list;
  // A process that wrote over its arguments may leave the last one unended.
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\0', start), text.size());
    list.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return list;
}

// The last component of the host path `path`.
std::string_view LastName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The next word of `text` (blanks and tabs separate words), taken off it.
std::string_view NextWord(std::string_view& text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

// The full path `path` with every link resolved, when it is a regular file
// we may run; empty otherwise.
std::string RunnableProgram(const std::string& path) {
  struct stat status {};
  if (path.empty() || path.front() != '/' || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      ::access(path.c_str(), X_OK) != 0) {
    return std::string();
  }
  return CanonicalPath(path);
}

// How env starts the script when a "#!" line hands it `rest`, the one
// argument the system gives it: the program of that name, found as env
// finds it (on the search path unless the name holds a slash; ours stands
// for the script's, which the program that starts it hands on), with the
// script after the name. With -S the argument is split into words: the first
// that is no option and no NAME=value setting is the program's name, and the
// words after it come before the script.
ScriptStart ProgramEnvRuns(std::string_view rest) {
  std::string_view name = rest;
  std::size_t wordsAfterName = 0;
  if (rest.starts_with("-S")) {
    rest.remove_prefix(2);
    for (name = NextWord(rest); !name.empty() && (name.front() == '-' || name.find('=') != std::string_view::npos);
         name = NextWord(rest)) {
    }
    for (std::string_view remaining = rest; !NextWord(remaining).empty();) ++wordsAfterName;
  }
  if (name.empty() || name.front() == '-' || name.find('=') != std::string_view::npos) return {};
  std::string program;
  if (name.find('/') != std::string_view::npos) {
    program = RunnableProgram(std::string(name));
  } else {
    const char* searchPath = std::getenv("PATH");
    std::string_view folders = searchPath != nullptr ? searchPath : "/bin:/usr/bin";
    while (program.empty() && !folders.empty()) {
      const size_t colon = std::min(folders.find(':'), folders.size());
      program = RunnableProgram(std::string(folders.substr(0, colon)) + "/" + std::string(name));
      folders.remove_prefix(std::min(colon + 1, folders.size()));
    }
  }
  if (program.empty()) return {};
  return ScriptStart{program, 1 + wordsAfterName};
}

// True when one of the open files of the process whose /proc folder is
// `proc` is the file `file` (its device and inode).
bool HoldsFileOpen(const std::string& proc, const struct stat& file) {
  const UniqueDir descriptors(::opendir((proc + "/fd").c_str()));
  if (!descriptors.Valid()) return false;
  while (const dirent* entry = ::readdir(descriptors.Get())) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    // Each entry leads to what the descriptor is open on, whatever its name
    // is now, without opening it again.
    struct stat target {};
    if (::fstatat(::dirfd(descriptors.Get()), entry->d_name, &target, 0) == 0 && target.st_dev == file.st_dev &&
        target.st_ino == file.st_ino) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> ProcessArguments(int pid) {
  if (pid <= 0) return {};
  return ReadProcessList("/proc/" + std::to_string(pid) + "/cmdline");
}

bool ProcessOfOurUser(int pid) {
  if (pid <= 0) return false;
  // "Uid:" and the real, effective, saved and file-system ids, among the
  // first lines of the process's status.
  std::string status;
  std::int64_t size = 0;
  if (ReadFileStart("/proc/" + std::to_string(pid) + "/status", 4096, status, size) != 0) return false;
  const size_t line = status.find("\nUid:");
  if (line == std::string::npos) return false;
  const char* text = status.c_str() + line + 5;
  char* end = nullptr;
  errno = 0;
  const unsigned long real = std::strtoul(text, &end, 10);
  if (end == text || errno != 0) return false;
  text = end;
  const unsigned long effective = std::strtoul(text, &end, 10);
  if (end == text || errno != 0) return false;
  return real == ::getuid() && effective == ::geteuid();
}

ScriptStart HowScriptStarts(const std::string& hostPath) {
  // A script started through a link is run as the file it leads to; the
  // system reads no more of a "#!" line than 256 bytes.
  std::string head;
  std::int64_t size = 0;
  if (ReadFileStart(CanonicalPath(hostPath), 256, head, size) != 0) return {};
  std::string_view line(head);
  if (!line.starts_with("#!")) return {};
  line = line.substr(2, line.find('\n') == std::string_view::npos ? std::string_view::npos : line.find('\n') - 2);
  // The interpreter, then the one argument the system hands it: the rest of
  // the line without the blanks around it.
  const std::string program = RunnableProgram(std::string(NextWord(line)));
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  if (program.empty()) return {};
  if (LastName(program) == "env") return ProgramEnvRuns(line);
  return ScriptStart{program, line.empty() ? std::size_t{1} : std::size_t{2}};
}

std::string ScriptInterpreter(const std::string& hostPath) { return HowScriptStarts(hostPath).interpreter; }

std::size_t ShellScriptOperand(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--" || argument == "-") return i + 1 < arguments.size() ? i + 1 : 0;
    if (argument.size() < 2 || (argument.front() != '-' && argument.front() != '+')) return i;
    if (argument[1] == '-') continue;
    if (argument.front() == '-' && argument.find_first_of("cs", 1) != std::string::npos) return 0;
    i += static_cast<std::size_t>(std::count(argument.begin() + 1, argument.end(), 'o') +
                                  std::count(argument.begin() + 1, argument.end(), 'O'));
  }
  return 0;
}

bool ProcessRunsScript(int pid, const std::string& hostPath, std::size_t scriptArgument) {
  struct stat file {};
  if (pid <= 0 || ::stat(hostPath.c_str(), &file) != 0) return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  if (HoldsFileOpen(proc, file)) return true;
  const std::vector<std::string> arguments = ProcessArguments(pid);
  for (const std::size_t place : {scriptArgument, ShellScriptOperand(arguments)}) {
    if (place == 0 || place >= arguments.size() || arguments[place].empty()) continue;
    const std::string& argument = arguments[place];
    // The process's working folder as the system holds it: the entry leads
    // to the folder itself, wherever it is now.
    const std::string path = argument.front() == '/' ? argument : proc + "/cwd/" + argument;
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == file.st_dev && named.st_ino == file.st_ino) return true;
  }
  return false;
}

}  // namespace platform
