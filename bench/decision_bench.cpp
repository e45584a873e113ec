// The update decision over N requirements against a history of N records,
// for N = 1,000, 10,000 and 100,000: the cost must grow linearly (ten times
// the records, at most about eleven times the time). Every run also checks
// that the decision's answer is the one of the first matching history
// record of each key, computed here independently. Each N is measured in
// nine repetitions, in random order among the N, and the fastest counts,
// since other work on the machine only ever slows a run down; the peak of
// the heap in use during a decision (its log included) is printed beside the
// time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/SharedUnits.h"
#include "core/system/uvrFuncoesAPI.h"
#include "core/config/uvrUpdConfig.h"
#include "core/config/uvrUpdIni.h"
#include "core/log/uvrUpdLog.h"
#include "core/system/uvrUpdUtil.h"
#include "core/decision/uvrUpdVerificacao.h"
#include "core/tables/uvrUpdVersao.h"
#include "platform/host_system.h"

namespace fs = std::filesystem;

// The heap in use and its peak, counted by this program's own operator new
// and delete: each block carries its size in the 16 bytes in front of it.
namespace heap {

std::atomic<std::size_t> inUse{0};
std::atomic<std::size_t> peak{0};

void* Allocate(std::size_t size) {
  void* block = std::malloc(size + 16);
  if (block == nullptr) return nullptr;
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = inUse.fetch_add(size) + size;
  std::size_t highest = peak.load();
  while (now > highest && !peak.compare_exchange_weak(highest, now)) {
  }
  return static_cast<char*>(block) + 16;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - 16;
  inUse.fetch_sub(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}

void* AllocateOrThrow(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}

}  // namespace heap

void* operator new(std::size_t size) { return heap::AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return heap::AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return heap::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return heap::Allocate(size); }
void operator delete(void* p) noexcept { heap::Release(p); }
void operator delete[](void* p) noexcept { heap::Release(p); }
void operator delete(void* p, std::size_t) noexcept { heap::Release(p); }
void operator delete[](void* p, std::size_t) noexcept { heap::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heap::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heap::Release(p); }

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
    vr::StartSharedUnits(vr::RunningProgram::Loader);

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
  std::size_t peakBytes = 0;
  for (auto _ : state) {
    const std::size_t before = heap::inUse.load();
    heap::peak.store(before);
    {
      vr::TvrUpdLog log;
      vr::TvrUpdVerificacao decision(log, nullptr, 1, vr::oUpdIni.get());
      const bool found = decision.VerifiqueNecessidadeAtualizacao(installation.requirements, false, false);
      if (!found || decision.Alteracoes->QtdeRegistros() != installation.expectedAlterations) {
        state.SkipWithError("the decision does not follow the first matching history record");
        break;
      }
    }
    peakBytes = std::max(peakBytes, heap::peak.load() - before);
  }
  state.counters["requirements"] = n;
  state.counters["peak_bytes"] = static_cast<double>(peakBytes);
}

BENCHMARK(BM_VerifiqueNecessidadeAtualizacao)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1)
    ->Repetitions(9)
    ->UseRealTime();

// Keeps the fastest time and the peak heap of each N, then prints the growth
// from one N to the next.
class GrowthReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto it = run.counters.find("requirements");
      if (it == run.counters.end()) continue;
      Result& result = results_[static_cast<long>(it->second.value)];
      const double seconds = run.GetAdjustedRealTime() / 1000.0;
      if (result.seconds == 0.0 || seconds < result.seconds) result.seconds = seconds;
      if (const auto peak = run.counters.find("peak_bytes"); peak != run.counters.end()) {
        result.peakBytes = std::max(result.peakBytes, peak->second.value);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintGrowth() const {
    std::printf("\n%10s %12s %14s %8s %15s %17s\n", "N", "time (ms)", "per req. (us)", "growth", "peak heap (MiB)",
                "peak per req. (B)");
    double previous = 0.0;
    for (const auto& [n, result] : results_) {
      std::printf("%10ld %12.1f %14.2f", n, result.seconds * 1000.0, result.seconds * 1e6 / static_cast<double>(n));
      if (previous > 0.0) {
        std::printf(" %7.2fx", result.seconds / previous);
      } else {
        std::printf(" %8s", "");
      }
      std::printf(" %15.1f %17.0f\n", result.peakBytes / 1048576.0, result.peakBytes / static_cast<double>(n));
      previous = result.seconds;
    }
    std::printf("Fastest of the repetitions. Goal: about 10x per tenfold N, at most about 11x.\n");
  }

 private:
  struct Result {
    double seconds = 0.0;
    double peakBytes = 0.0;
  };
  std::map<long, Result> results_;
};

}  // namespace

int main(int argc, char** argv) {
  // The repetitions of the three N are run in random order, so that a change
  // of the machine's load during the run weighs on every N alike; a flag on
  // the command line still decides.
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args;
  args.reserve(static_cast<std::size_t>(argc) + 2);
  args.push_back(argv[0]);
  args.push_back(interleave);
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  int count = argc + 1;
  benchmark::Initialize(&count, args.data());
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintGrowth();
  benchmark::Shutdown();
  return 0;
}
