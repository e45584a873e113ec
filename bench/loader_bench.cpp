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
#include "core/uvrFuncoesAPI.h"
#include "core/uvrUpdConfig.h"
#include "core/uvrUpdEsperaChamador.h"
#include "core/uvrUpdIni.h"
#include "core/uvrUpdUtil.h"
#include "core/uvrUpdVerificacao.h"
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
    fs::remove_all(root);
    fs::create_directories(root / "zeb" / "log");
    fs::copy_file(platform::ExecutablePath(), root / "zeb" / "ZEB.exe");  // carries the version 4.0.8.7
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
    setenv("ODBCSYSINI", root.c_str(), 1);
    setenv("ODBCINI", (root / "odbc.ini").c_str(), 1);
    setenv("VRUPDATE_SESSION_DIR", (root / "session").c_str(), 1);

    platform::OverrideExecutablePath((root / "zeb" / "ZEB.exe").string());
    vr::IniciarUnidadesCompartilhadas(vr::RunningProgram::Loader);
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

}  // namespace

int main(int argc, char** argv) {
  platform::SetCommandLine(argc, argv);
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
  return 0;
}
