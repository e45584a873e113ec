// The update decision over N requirements against a history of N records,
// for N = 1,000, 10,000 and 100,000: the cost must grow linearly (ten times
// the records, at most about eleven times the time). Every run also checks
// that the decision's answer is the one of the first matching history
// record of each key, computed here independently.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/SharedUnits.h"
#include "core/uvrFuncoesAPI.h"
#include "core/uvrUpdConfig.h"
#include "core/uvrUpdIni.h"
#include "core/uvrUpdLog.h"
#include "core/uvrUpdUtil.h"
#include "core/uvrUpdVerificacao.h"
#include "core/uvrUpdVersao.h"
#include "platform/host_system.h"

namespace fs = std::filesystem;

namespace {

// An installation with N requirements (operation 2, control number 5) and
// a history of N records, written in the reverse order of the requirements.
// Of every ten objects: the even ones are current, the odd ones older; the
// ninth has no record of its own, because its record is a second, older one
// for the eighth, placed before the eighth's current record.
struct Installation {
  fs::path root;
  std::string requirements;
  int expectedAlterations = 0;

  explicit Installation(int n) {
    root = fs::temp_directory_path() / ("vrupdate-decision-bench-" + std::to_string(n));
    fs::remove_all(root);
    fs::create_directories(root / "log");
    platform::OverrideExecutablePath((root / "ZEB.EXE").string());
    vr::DefinirArquivoVersao(VRUPDATE_LOADER_FIXTURE);  // a loader of version 4030: three locations
    vr::IniciarUnidadesCompartilhadas(vr::RunningProgram::Loader);

    const std::string pc = vr::Maiusculas(vr::NomeCompletoComputador());
    const auto object = [](int i) { return "OBJ" + std::to_string(i) + ".EXE"; };
    std::string history;
    std::unordered_map<std::string, int> firstControl;  // the model: first record of each object
    for (int i = n - 1; i >= 0; --i) {
      const bool duplicate = i % 10 == 9;
      const std::string name = object(duplicate ? i - 1 : i);
      const int control = duplicate ? 4 : (i % 2 == 0 ? 5 : 4);
      history += "1;" + pc + ";" + name + ";" + std::to_string(control) + ";2;x;;\r\n";
      firstControl.emplace(name, control);
    }
    std::ofstream(root / "log" / "vrExec.hst", std::ios::binary) << history;

    for (int i = 0; i < n; ++i) {
      requirements += "1;" + std::to_string(i) + ";" + object(i) + ";;;5;2;L1\\;u;s;;L2\\;L3\\;S;N;N\r\n";
      const auto first = firstControl.find(object(i));
      if (first == firstControl.end() || first->second != 5) ++expectedAlterations;
    }
  }

  ~Installation() {
    vr::oUpdIni.reset();
    vr::oUpdConfig.reset();
    platform::OverrideExecutablePath("");
    vr::DefinirArquivoVersao("");
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void BM_VerifiqueNecessidadeAtualizacao(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Installation installation(n);
  for (auto _ : state) {
    vr::TvrUpdLog log;
    vr::TvrUpdVerificacao decision(log, nullptr, 1, vr::oUpdIni.get());
    const bool found = decision.VerifiqueNecessidadeAtualizacao(installation.requirements, false, false);
    if (!found || decision.Alteracoes->QtdeRegistros() != installation.expectedAlterations) {
      state.SkipWithError("the decision does not follow the first matching history record");
      break;
    }
  }
  state.counters["requirements"] = n;
}

BENCHMARK(BM_VerifiqueNecessidadeAtualizacao)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();

// Keeps the time of each N, then prints the growth from one N to the next.
class GrowthReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto it = run.counters.find("requirements");
      if (it == run.counters.end()) continue;
      seconds_[static_cast<long>(it->second.value)] = run.GetAdjustedRealTime() / 1000.0;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintGrowth() const {
    std::printf("\n%10s %12s %14s %8s\n", "N", "time (ms)", "per req. (us)", "growth");
    double previous = 0.0;
    for (const auto& [n, seconds] : seconds_) {
      std::printf("%10ld %12.1f %14.2f", n, seconds * 1000.0, seconds * 1e6 / static_cast<double>(n));
      if (previous > 0.0) std::printf(" %7.2fx", seconds / previous);
      std::printf("\n");
      previous = seconds;
    }
    std::printf("Goal: about 10x per tenfold N, at most about 11x.\n");
  }

 private:
  std::map<long, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintGrowth();
  benchmark::Shutdown();
  return 0;
}
