// What a file planted in log\ costs a run. Whoever may write log\ can put a
// sparse file there, which costs its planter no disk; the programs read
// several files of log\ whole. Each case times the real program (vrLoader
// making a start with nothing to update over 1,000 requirements, or vrExec
// installing 20 files from a local folder, its history of 1,000 records)
// with the planted file beside the same run without it:
// - vrLoader: a sparse vrVerify.log, vrExec.hst, or vrExec.hst.novos (its
//   first line naming no version of the history, or naming the one there);
// - vrExec: a sparse vrExec.log, RESULTUPDATE.TXT, vrExec.hst or
//   vrExec.hst.novos (the same two kinds);
// - vrLoader with a run log of real lines at the bound of the older runs it
//   keeps (8 MiB, a little more, so every start cuts it), and one of 64 MiB
//   (a log that grew for years), beside the same start without a log.
// Each side is a process of its own, timed alone from its start to its end
// (fork, exec, wait4: the peak memory is the kernel's count for that process);
// every reset (the log folder made anew, the file planted, the lists and
// their digests) happens outside the timed span and the disk is flushed
// ("sync") before each timed run, so no side pays for the writes of another;
// the order of the sides alternates round by round. Prints per case the
// median time, CPU time (user and system) and peak of each side, the median and spread (lowest-highest)
// of the per-round differences and ratios, the exit codes, and the goal.
//
//   vr_bench_planted_files [rounds] [--mib N] [case...]   (default: 5 rounds, 512 MiB, every case)
//   cases: loader-log loader-hst loader-novos-other loader-novos-this
//          exec-log exec-result exec-hst exec-novos-other exec-novos-this
//          log-at-bound log-64
// VRUPDATE_BENCH_LOADER=<path> and VRUPDATE_BENCH_EXEC=<path> time other
// builds of the programs (the figures before a change, for instance).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/tables/HandedOverLists.h"
#include "core/text/aCRC32.h"
#include "core/system/uvrFuncoesAPI.h"
#include "core/system/uvrUpdUtil.h"
#include "timing.h"

namespace {

namespace fs = std::filesystem;
using vrbench::Median;

constexpr int kRounds = 5;
constexpr int kObjects = 1000;
constexpr int kFiles = 20;
constexpr std::size_t kLogBound = std::size_t{8} << 20;

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string ReadText(const fs::path& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// A sparse file of `bytes` (no disk taken) starting with `start`.
void Plant(const fs::path& path, std::uint64_t bytes, const std::string& start) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, start.data(), start.size()) != static_cast<ssize_t>(start.size()) ||
      ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

using Cost = vrbench::ProcessCost;
using vrbench::Load;
using vrbench::Run;

std::string Name(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "arquivo%03d.bin", i);
  return text;
}

// A workstation: the loader ZEB.exe over an SQLite client database whose
// kObjects requirements the history already records (nothing to update), and
// the executor with an alteration list of kFiles files of a local folder.
class Workstation {
 public:
  Workstation() {
    const char* loader = std::getenv("VRUPDATE_BENCH_LOADER");
    const char* exec = std::getenv("VRUPDATE_BENCH_EXEC");
    loader_ = loader != nullptr && *loader != '\0' ? loader : VRUPDATE_LOADER_PROGRAM;
    exec_ = exec != nullptr && *exec != '\0' ? exec : VRUPDATE_EXEC_PROGRAM;
    dir_ = fs::temp_directory_path() / ("vrupdate-planted-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    zeb_ = dir_ / "c" / "zeb";
    fs::create_directories(zeb_ / "log");
    fs::create_directories(dir_ / "session");
    fs::permissions(dir_ / "session", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(dir_ / "temp");
    fs::copy_file(loader_, zeb_ / "ZEB.exe");
    fs::copy_file(exec_, zeb_ / "vrExec.exe");
    fs::copy_file("/bin/true", zeb_ / "ZEBAPP.exe");
    WriteText(zeb_ / "vrCFG.ini",
              "[VRUPDATE]\r\nTipoServidor=LOCAL\r\nCdSistema=1\r\nMaximoTentativasDownload=1\r\n"
              "TempoEsperaSegundosNovaTentativaDownload=0\r\n[DataBaseName]\r\nAlias=ZEBPLANTED\r\n");

    std::string sql = ReadText(VRUPDATE_CLIENT_TABLES);
    sql += "insert into ruziLocalUpdate values (1, 1, 'C:\\upd\\', '', '', 'S', '2024-01-10', '', 'S', 'N', '', 'N');\n"
           "begin;\n";
    const std::string pc = vr::Maiusculas(vr::NomeCompletoComputador());
    for (int i = 0; i < kObjects; ++i) {
      const std::string name = "OBJ" + std::to_string(i) + ".EXE";
      sql += "insert into ruziObjetoUpdate values (1, " + std::to_string(i) + ", '" + name + "', " +
             std::to_string(i) + ", '', '', 5, 2, '2024-02-01', NULL);\n";
      history_ += "1;" + pc + ";" + name + ";5;2;C:\\zeb\\" + name + ";;\r\n";
    }
    sql += "commit;\n";
    WriteText(dir_ / "client.sql", sql);
    const std::string database = (dir_ / "client.sqlite").string();
    const std::string command = "/usr/bin/sqlite3 '" + database + "' '.read " + (dir_ / "client.sql").string() + "'";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "sqlite3 could not make the client database\n");
      std::exit(1);
    }
    WriteText(dir_ / "odbcinst.ini",
              "[vrSQLite]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\nDontDLClose=1\n");
    WriteText(dir_ / "odbc.ini", "[ZEBPLANTED]\nDriver=vrSQLite\nDatabase=" + database + "\n");

    fs::create_directories(dir_ / "c" / "update");
    const std::string content(20 * 1024, 'x');
    for (int i = 0; i < kFiles; ++i) {
      WriteText(dir_ / "c" / "update" / Name(i), content + std::to_string(i));
      lcm_ += "1;" + std::to_string(i + 1) + ";" + Name(i) + ";C:\\zeb\\dados\\" + Name(i) + ";C:\\update\\" +
              Name(i) + ";;;S;N;N;1;1;;\r\n";
    }

    // The settings of the runs, which inherit them; no display: the console
    // view.
    ::setenv("VRUPDATE_DRIVE_C", (dir_ / "c").c_str(), 1);
    ::setenv("VRUPDATE_SESSION_DIR", (dir_ / "session").c_str(), 1);
    ::setenv("VRUPDATE_AUTOSTART_DIR", (dir_ / "autostart").c_str(), 1);
    ::setenv("VRUPDATE_RESTART_COMMAND", "/bin/false", 1);
    ::setenv("TEMP", (dir_ / "temp").c_str(), 1);
    ::setenv("ODBCSYSINI", dir_.c_str(), 1);
    ::setenv("ODBCINI", (dir_ / "odbc.ini").c_str(), 1);
    ::unsetenv("DISPLAY");
  }
  ~Workstation() {
    WaitForPrograms();
    fs::remove_all(dir_);
  }

  const std::string& Loader() const { return loader_; }
  const std::string& Exec() const { return exec_; }
  fs::path Dir() const { return dir_; }
  fs::path Log() const { return zeb_ / "log"; }
  const std::string& History() const { return history_; }

  // Waits until no program of the workstation runs: a loader that found
  // something to update leaves the executor running alone, which then
  // starts the client.
  void WaitForPrograms() const {
    for (bool running = true; running;) {
      running = false;
      for (const auto& process : fs::directory_iterator("/proc")) {
        std::error_code error;
        const fs::path program = fs::read_symlink(process.path() / "exe", error);
        if (!error && program.string().rfind(dir_.string(), 0) == 0) running = true;
      }
      if (running) ::usleep(20000);
    }
  }

  // The log folder as a run finds it: the history, and for the executor the
  // lists its loader handed over; the installed files gone.
  void Reset(bool exec) {
    WaitForPrograms();
    fs::remove_all(zeb_ / "log");
    fs::remove_all(zeb_ / "dados");
    fs::create_directories(zeb_ / "log");
    WriteText(Log() / "vrExec.hst", history_);
    ::unsetenv(std::string(vr::kHandedOverListsSetting).c_str());
    if (!exec) return;
    WriteText(Log() / "vrVerify.lcm", lcm_);
    WriteText(Log() / "vrExec.req", "");
    const std::string log = fs::canonical(Log()).string();
    ::setenv(std::string(vr::kHandedOverListsSetting).c_str(),
             vr::FormatHandedOverLists(
                 {{log + "/vrVerify.lcm", vr::Sha256Hex(lcm_)}, {log + "/vrExec.req", vr::Sha256Hex("")}})
                 .c_str(),
             1);
  }

  Cost RunLoader() { return Run({(zeb_ / "ZEB.exe").string()}); }
  Cost RunExec() { return Run({(zeb_ / "vrExec.exe").string(), "C:\\zeb\\ZEBAPP.exe"}); }

 private:
  std::string loader_, exec_;
  fs::path dir_, zeb_;
  std::string history_, lcm_;
};

struct Side {
  std::string what;
  std::vector<Cost> costs;
  std::vector<double> Of(double Cost::*field) const {
    std::vector<double> v;
    for (const Cost& c : costs) v.push_back(c.*field);
    return v;
  }
  std::string ExitCodes() const {
    std::map<int, int> counts;
    for (const Cost& c : costs) ++counts[c.exitCode];
    std::string text;
    for (const auto& [code, n] : counts) text += (text.empty() ? "" : ", ") + std::to_string(code) + " x" + std::to_string(n);
    return text;
  }
};

template <typename F>
std::string Spread(const Side& a, const Side& b, F f, const char* format) {
  std::vector<double> v;
  for (size_t i = 0; i < a.costs.size() && i < b.costs.size(); ++i) v.push_back(f(a.costs[i], b.costs[i]));
  const auto [lowest, highest] = std::minmax_element(v.begin(), v.end());
  char text[128];
  std::snprintf(text, sizeof text, format, Median(v), *lowest, *highest);
  return text;
}

// One case: `with` (the file planted) beside `without`, alternating.
void Compare(const std::string& title, int rounds, const std::function<void()>& resetWith,
             const std::function<void()>& resetWithout, const std::function<Cost()>& run, const std::string& goal) {
  Side with{"with it", {}}, without{"without it", {}};
  for (int round = 0; round < rounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      const bool planted = (side == 0) == (round % 2 == 0);
      if (planted) {
        resetWith();
        with.costs.push_back(run());
      } else {
        resetWithout();
        without.costs.push_back(run());
      }
    }
  }
  std::printf("%s; load %s\n", title.c_str(), Load().c_str());
  for (const Side* s : {&with, &without}) {
    const std::vector<double> t = s->Of(&Cost::seconds);
    std::vector<double> cpu;
    for (const Cost& c : s->costs) cpu.push_back(c.userCpu + c.systemCpu);
    std::printf("  %-11s %7.2f s (%.2f-%.2f)  CPU %.2f s  peak %7.1f MiB  exit %s\n", s->what.c_str(), Median(t),
                *std::min_element(t.begin(), t.end()), *std::max_element(t.begin(), t.end()), Median(cpu),
                Median(s->Of(&Cost::peakMiB)), s->ExitCodes().c_str());
  }
  std::printf("  more time %s, more peak %s, time ratio %s; goal: %s\n",
              Spread(with, without, [](const Cost& a, const Cost& b) { return a.seconds - b.seconds; },
                     "%+.2f s (%+.2f..%+.2f)")
                  .c_str(),
              Spread(with, without, [](const Cost& a, const Cost& b) { return a.peakMiB - b.peakMiB; },
                     "%+.1f MiB (%+.1f..%+.1f)")
                  .c_str(),
              Spread(with, without, [](const Cost& a, const Cost& b) { return a.seconds / b.seconds; },
                     "%.2f (%.2f-%.2f)")
                  .c_str(),
              goal.c_str());
  std::fflush(stdout);
}

// A run log of real lines: the log of one start of the loader, repeated as
// the starts put it, to `bytes` and a little more, written to `path` (this
// process holds no copy while the programs run: a child made by fork counts
// the pages of its parent in its peak until it runs the program).
void RealLog(Workstation& w, std::size_t bytes, const fs::path& path) {
  w.Reset(false);
  w.RunLoader();
  const std::string run = ReadText(w.Log() / "vrVerify.log");
  if (run.empty()) {
    std::fprintf(stderr, "the loader wrote no log\n");
    std::exit(1);
  }
  const std::string separator = "\r\n" + std::string(54, '=') + "\r\n\r\n";
  std::string log = run;
  while (log.size() < bytes) log += separator + run;
  WriteText(path, log);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = kRounds;
  std::uint64_t mib = 512;
  std::vector<std::string> cases;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mib") == 0 && i + 1 < argc) {
      mib = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::isdigit(static_cast<unsigned char>(argv[i][0]))) {
      rounds = std::max(1, std::atoi(argv[i]));
    } else {
      cases.emplace_back(argv[i]);
    }
  }
  if (cases.empty()) {
    cases = {"loader-log",  "loader-hst",       "loader-novos-other", "loader-novos-this", "exec-log", "exec-result",
             "exec-hst",    "exec-novos-other", "exec-novos-this",    "log-at-bound",      "log-64"};
  }
  Workstation w;
  const std::uint64_t bytes = mib << 20;
  std::printf("vrLoader: %s\nvrExec: %s\n%d rounds; planted files of %llu MiB (sparse); per side the median time "
              "(lowest-highest), the median peak and the exit codes; per round the difference and ratio with it "
              "and without it: median (lowest..highest)\n\n",
              w.Loader().c_str(), w.Exec().c_str(), rounds, static_cast<unsigned long long>(mib));
  const std::string goal = "at most +64 MiB and +1 s";
  // The first line of a file of new records that follow the history there.
  const std::uint32_t crc = vr::CRC32Buffer(w.History().data(), w.History().size());
  const std::string header = std::to_string(w.History().size()) + ";" + std::to_string(crc) + "\r\n";
  for (const std::string& c : cases) {
    const bool exec = c.rfind("exec-", 0) == 0;
    const std::string program = exec ? "vrExec" : "vrLoader";
    const auto run = [&]() { return exec ? w.RunExec() : w.RunLoader(); };
    const auto plain = [&]() { w.Reset(exec); };
    const auto planted = [&](const std::string& file, const std::string& start) {
      return [&w, exec, file, start, bytes]() {
        w.Reset(exec);
        Plant(w.Log() / file, bytes, start);
      };
    };
    const std::string size = std::to_string(mib) + " MiB";
    if (c == "loader-log" || c == "exec-log") {
      const std::string file = exec ? "vrExec.log" : "vrVerify.log";
      Compare(program + ", " + file + " of " + size, rounds, planted(file, ""), plain, run, goal);
    } else if (c == "exec-result") {
      Compare(program + ", RESULTUPDATE.TXT of " + size, rounds, planted("RESULTUPDATE.TXT", ""), plain, run, goal);
    } else if (c == "loader-hst" || c == "exec-hst") {
      Compare(program + ", vrExec.hst of " + size, rounds, planted("vrExec.hst", ""), plain, run, goal);
    } else if (c == "loader-novos-other" || c == "exec-novos-other") {
      Compare(program + ", vrExec.hst.novos of " + size + " naming no version of the history", rounds,
              planted("vrExec.hst.novos", ""), plain, run, goal);
    } else if (c == "loader-novos-this" || c == "exec-novos-this") {
      Compare(program + ", vrExec.hst.novos of " + size + " naming the history there", rounds,
              planted("vrExec.hst.novos", header), plain, run, goal);
    } else if (c == "log-at-bound" || c == "log-64") {
      const std::size_t logBytes = c == "log-64" ? std::size_t{64} << 20 : kLogBound + 64 * 1024;
      const fs::path log = w.Dir() / "vrVerify.log.model";
      RealLog(w, logBytes, log);
      Compare("vrLoader, vrVerify.log of " + std::to_string(fs::file_size(log)) + " bytes of real runs, beside no log",
              rounds,
              [&]() {
                w.Reset(false);
                fs::copy_file(log, w.Log() / "vrVerify.log");
              },
              plain, run, c == "log-at-bound" ? "at most +0.2 s" : "(a log grown for years)");
    } else {
      std::fprintf(stderr, "unknown case %s\n", c.c_str());
    }
  }
  return 0;
}
