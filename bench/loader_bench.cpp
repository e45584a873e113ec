// A whole loader run with nothing to update, over 1,000 and 10,000
// requirements read from an SQLite client database through ODBC: ten times
// the requirements must cost at most about eleven times the time. Beside the
// run, its three parts are timed on their own in the same process: the
// database reading (requirements, versioned flag, remote-call settings, each
// with its own connection), the update decision, and the window (created,
// shown, its task texts, destroyed); their shares of the run are printed.
// Each figure is the fastest of several repetitions, since other work on the
// machine only ever slows a run down. The window is a real one when a
// display is open (scripts/bench starts a virtual one), else the console view.
//
// Then, at 100,000 requirements, two processes side by side: the loader (the
// vrLoader program of the build, installed as ZEB.exe, making one run with
// nothing to update; VRUPDATE_BENCH_LOADER=<path> times another) and
// `isql` of unixODBC sending the loader's requirement query to the same
// database through the same driver, its rows written to /dev/null. Each side
// is timed alone from its start to its end (fork, exec, wait4: the peak memory
// is the kernel's count for that process alone); the saved log is removed
// and the page cache flushed (`sync`) outside the timed span before each run;
// the order of the sides is reversed every other round. Printed: the median
// and spread of the per-round time ratios, the peak memory of both, the load.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/SharedUnits.h"
#include "core/system/uvrFuncoesAPI.h"
#include "core/config/uvrUpdConfig.h"
#include "core/system/uvrUpdEsperaChamador.h"
#include "core/config/uvrUpdIni.h"
#include "core/system/uvrUpdUtil.h"
#include "core/decision/uvrUpdVerificacao.h"
#include "loader/uvrUpdLoader.h"
#include "loader/uvrUpdLoaderStatus.h"
#include "platform/host_forms.h"
#include "platform/host_processes.h"
#include "platform/host_system.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRepetitions = 5;

void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// An installation of the loader ZEB.exe whose client database requires N
// programs that the history already records: nothing to update.
struct Installation {
  fs::path root;

  explicit Installation(int n) {
    root = fs::temp_directory_path() / ("vrupdate-loader-bench-" + std::to_string(n));
    Make(n);
    Use(root);
  }

  // The settings of a process using the installation at `at`.
  static void Use(const fs::path& at) {
    setenv("ODBCSYSINI", at.c_str(), 1);
    setenv("ODBCINI", (at / "odbc.ini").c_str(), 1);
    setenv("VRUPDATE_SESSION_DIR", (at / "session").c_str(), 1);
    platform::OverrideExecutablePath((at / "zeb" / "ZEB.exe").string());
    vr::StartSharedUnits(vr::RunningProgram::Loader);
  }

  void Make(int n) {
    fs::remove_all(root);
    fs::create_directories(root / "zeb" / "log");
    // The program users start, which carries the version 4.0.8.7.
    const char* other = std::getenv("VRUPDATE_BENCH_LOADER");
    fs::copy_file(other != nullptr && *other != '\0' ? other : VRUPDATE_LOADER_PROGRAM, root / "zeb" / "ZEB.exe");
    fs::copy_file("/bin/true", root / "zeb" / "ZEBAPP.exe");
    Write(root / "zeb" / "vrCFG.ini",
          "[VRUPDATE]\r\nTipoServidor=LOCAL\r\nCdSistema=1\r\n[DataBaseName]\r\nAlias=ZEBBENCH\r\n");

    std::ostringstream tables;
    tables << std::ifstream(VRUPDATE_CLIENT_TABLES, std::ios::binary).rdbuf();
    std::string sql = tables.str();
    sql +=
        "insert into ruziLocalUpdate values (1, 1, 'C:\\upd\\', '', '', 'S', '2024-01-10', '', 'S', 'N', '', 'N');\n"
        "begin;\n";
    const std::string pc = vr::Maiusculas(vr::NomeCompletoComputador());
    std::string history;
    for (int i = 0; i < n; ++i) {
      const std::string name = "OBJ" + std::to_string(i) + ".EXE";
      sql += "insert into ruziObjetoUpdate values (1, " + std::to_string(i) + ", '" + name + "', " +
             std::to_string(i) + ", '', '', 5, 2, '2024-02-01', NULL);\n";
      history += "1;" + pc + ";" + name + ";5;2;x;;\r\n";
    }
    sql += "commit;\n";
    Write(root / "zeb" / "log" / "vrExec.hst", history);
    Write(root / "client.sql", sql);
    int exitCode = 0;
    const std::string database = (root / "client.sqlite").string();
    if (platform::RunProgramAndWait("/usr/bin/sqlite3", {"sqlite3", database, ".read " + (root / "client.sql").string()},
                                    exitCode) != 0 ||
        exitCode != 0) {
      std::fprintf(stderr, "sqlite3 could not make the client database\n");
      std::exit(1);
    }
    Write(root / "odbcinst.ini", "[vrSQLite]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\nDontDLClose=1\n");
    Write(root / "odbc.ini", "[ZEBBENCH]\nDriver=vrSQLite\nDatabase=" + database + "\n");
    // The loader's requirement query, its parameters given.
    Write(root / "query.sql",
          "select OU.CDSISTEMA, OU.CDOBJETOUPDATE, OU.NMOBJETO, OU.NUSEQOBJETO, OU.NMLOCALDESTINO, "
          "OU.NMLOCALORIGEM, OU.NUCONTROLE, OU.CDTIPOOPERACAO, OU.DTCONFIGURACAO, OU.NUCRC from ruziObjetoUpdate OU "
          "where (OU.cdSistema = 1 or OU.cdSistema = 0) order by OU.cdSistema, OU.nuSeqObjeto\n");
  }

  ~Installation() {
    vr::oUpdIni.reset();
    vr::oUpdConfig.reset();
    platform::OverrideExecutablePath("");
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Between runs: the saved log starts anew and the client started by the
  // last run has ended, so that the wait does not pause.
  void Reset() const {
    fs::remove(root / "zeb" / "log" / "vrVerify.log");
    while (vr::AplicacaoEmExecucao((root / "zeb" / "ZEBAPP.exe").string())) platform::Pause(5);
  }
};

double Fastest(const std::function<void()>& run, const std::function<void()>& before) {
  double best = 1e300;
  for (int i = 0; i < kRepetitions; ++i) {
    before();
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

struct Figures {
  int n = 0;
  double run = 0, database = 0, decision = 0, window = 0;
};

Figures Measure(int n) {
  Installation installation(n);
  const auto reset = [&] { installation.Reset(); };
  Figures f;
  f.n = n;
  bool updated = false;
  f.run = Fastest(
      [&] {
        vr::TvrUpdLoader loader;
        loader.Execute(false);
        updated = updated || loader.Log.Texto().find(" - O sistema já está atualizado.") == std::string::npos;
      },
      reset);
  if (updated) {
    std::fprintf(stderr, "the run found something to update: the benchmark's installation is wrong\n");
    std::exit(1);
  }

  std::string requirements;
  f.database = Fastest(
      [&] {
        vr::TvrUpdLoader loader;
        loader.CarregueConfiguracoesDoINI();
        loader.PegueDadosRequisitosBanco(requirements);
        loader.TestarSeAtualizacaoVersionadaBanco();
        loader.ConsulteParametrosRPC();
      },
      reset);
  f.decision = Fastest(
      [&] {
        vr::TvrUpdLog log;
        vr::TvrUpdVerificacao decision(log, nullptr, 1, vr::oUpdIni.get());
        decision.VerifiqueNecessidadeAtualizacao(requirements, false, false);
      },
      reset);
  f.window = Fastest(
      [&] {
        vr::TfvrUpdLoaderStatus window;
        window.AtualizeTarefa("Carregando o sistema");
        window.AtualizeVersao("Versão do loader: 4.0.8.7");
        window.Show();
        platform::ProcessWaitingMessages();
        for (int i = 0; i < 7; ++i) window.AtualizeTarefa("Tarefa " + std::to_string(i));
      },
      reset);
  return f;
}

struct ProcessFigures {
  double ms = 0;
  double peakMiB = 0;
  int status = 0;
};

// Starts `argv` with its standard input from `input` (empty: /dev/null) and
// its output to /dev/null, and waits for it.
ProcessFigures RunProcess(const std::vector<std::string>& args, const std::string& input) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ProcessFigures f;
  struct rusage usage {};
  wait4(pid, &f.status, 0, &usage);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  f.ms = took.count();
  f.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return f;
}

double Load() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void CompareWithIsql(int n, int rounds) {
  Installation installation(n);
  // It inherits the settings of the installation (Installation::Use).
  const std::vector<std::string> loader = {(installation.root / "zeb" / "ZEB.exe").string()};
  const std::vector<std::string> isql = {"/usr/bin/isql", "-b", "-d,", "ZEBBENCH"};
  const std::string query = (installation.root / "query.sql").string();
  std::vector<double> ratios, loaderMs, isqlMs, loaderPeak, isqlPeak;
  const double loadBefore = Load();
  for (int round = 0; round < rounds; ++round) {
    ProcessFigures ours, theirs;
    for (int side = 0; side < 2; ++side) {
      const bool loaderNow = (side == 0) == (round % 2 == 0);
      installation.Reset();
      sync();
      if (loaderNow) {
        ours = RunProcess(loader, "");
      } else {
        theirs = RunProcess(isql, query);
      }
    }
    if (ours.status != 0 || theirs.status != 0) {
      std::fprintf(stderr, "a side failed (loader %d, isql %d)\n", ours.status, theirs.status);
      std::exit(1);
    }
    ratios.push_back(ours.ms / theirs.ms);
    loaderMs.push_back(ours.ms);
    isqlMs.push_back(theirs.ms);
    loaderPeak.push_back(ours.peakMiB);
    isqlPeak.push_back(theirs.peakMiB);
  }
  std::printf("\nLoader run with nothing to update beside isql sending its requirement query, %d requirements, %d rounds\n",
              n, rounds);
  std::printf("  loader %.0f ms (%.0f-%.0f), peak %.1f MiB (%.1f-%.1f)\n", Median(loaderMs),
              *std::min_element(loaderMs.begin(), loaderMs.end()), *std::max_element(loaderMs.begin(), loaderMs.end()),
              Median(loaderPeak), *std::min_element(loaderPeak.begin(), loaderPeak.end()),
              *std::max_element(loaderPeak.begin(), loaderPeak.end()));
  std::printf("  isql   %.0f ms (%.0f-%.0f), peak %.1f MiB\n", Median(isqlMs),
              *std::min_element(isqlMs.begin(), isqlMs.end()), *std::max_element(isqlMs.begin(), isqlMs.end()),
              Median(isqlPeak));
  std::printf("  loader / isql: median %.2f (%.2f-%.2f); load %.1f before, %.1f after\n", Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
              loadBefore, Load());
  std::printf("Goal: at most 2x isql, peak below 128 MiB.\n");
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetCommandLine(argc, argv);
  // VRUPDATE_BENCH_LOADER_ONLY_ISQL=<rounds>: the comparison beside isql alone.
  if (const char* only = std::getenv("VRUPDATE_BENCH_LOADER_ONLY_ISQL")) {
    CompareWithIsql(100000, std::max(1, std::atoi(only)));
    return 0;
  }
  const bool display = platform::OpenDisplay();
  std::vector<Figures> figures;
  for (const int n : {1000, 10000}) figures.push_back(Measure(n));

  std::printf("\nLoader run with nothing to update (fastest of %d; window: %s)\n", kRepetitions,
              display ? "on a display" : "console view");
  std::printf("%8s %10s %18s %18s %18s %18s %8s\n", "N", "run (ms)", "database (ms, %)", "decision (ms, %)",
              "window (ms, %)", "rest (ms, %)", "growth");
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const Figures& f = figures[i];
    // The rest: the configuration, the wait, the client's start, the saved log.
    const double rest = std::max(0.0, f.run - f.database - f.decision - f.window);
    std::printf("%8d %10.1f %10.1f %5.1f%% %10.1f %5.1f%% %10.1f %5.1f%% %10.1f %5.1f%%", f.n, f.run, f.database,
                100 * f.database / f.run, f.decision, 100 * f.decision / f.run, f.window, 100 * f.window / f.run, rest,
                100 * rest / f.run);
    if (i > 0) {
      std::printf(" %7.2fx", f.run / figures[i - 1].run);
    }
    std::printf("\n");
  }
  std::printf("Goal: ten times the requirements cost at most about eleven times the run.\n");
  CompareWithIsql(100000, 5);
  return 0;
}
