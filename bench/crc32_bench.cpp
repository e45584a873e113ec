// CRC-32 throughput of the system's routines beside zlib's crc32 over the same
// bytes: a buffer in memory and a 256 MiB file that is in the page cache.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/text/aCRC32.h"
#include "core/files/uvrUpdFileUtil.h"
#include "ratio_reporter.h"

namespace {

// Every benchmark here works on 256 MiB, a multiple of 8, so the fill loop in Data never copies
// past the end.
constexpr size_t kSize = 256u << 20;

// The bytes are built once, on first use, from a fixed seed, so every benchmark and every run sees
// the same data; each step copies one 64-bit draw.
const std::vector<unsigned char>& Data() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(kSize);
    std::mt19937_64 gen(42);
    for (size_t i = 0; i < d.size(); i += 8) {
      const auto v = gen();
      std::memcpy(&d[i], &v, 8);
    }
    return d;
  }();
  return data;
}

// The file is written once from Data and then read through once, so the file benchmarks measure
// reads from the page cache rather than the disk.
const std::string& CachedFile() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "vrupdate-crc-bench.bin").string();
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(Data().data()),
                                             static_cast<std::streamsize>(kSize));
    vr::CalcularCRCArquivo(p);  // read once so it is in the page cache
    return p;
  }();
  return path;
}

void BM_CRC32Buffer(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vr::CRC32Buffer(Data().data(), kSize));
  // Bytes per iteration times iterations lets the library report throughput alongside time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_ZlibCrc32(benchmark::State& state) {
  // zlib's crc32 takes its length as uInt; 256 MiB fits in 32 bits, so the cast keeps the full
  // size.
  for (auto _ : state) benchmark::DoNotOptimize(::crc32(0, Data().data(), static_cast<uInt>(kSize)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_CalcularCRCArquivo(benchmark::State& state) {
  const std::string& file = CachedFile();
  for (auto _ : state) benchmark::DoNotOptimize(vr::CalcularCRCArquivo(file));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// The same file read in blocks of the same size and summed by zlib.
void BM_ZlibCrc32File(benchmark::State& state) {
  const std::string& file = CachedFile();
  std::unique_ptr<char[]> block(new char[65520]);
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    uLong crc = 0;
    // The last read may fill only part of the block and set failbit, but gcount is still above
    // zero, so that tail is summed; the loop ends once a read yields nothing.
    while (in.read(block.get(), 65520) || in.gcount() > 0) {
      crc = ::crc32(crc, reinterpret_cast<const Bytef*>(block.get()), static_cast<uInt>(in.gcount()));
    }
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// Each benchmark runs for at least two seconds.
BENCHMARK(BM_CRC32Buffer)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_CalcularCRCArquivo)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ZlibCrc32File)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  const int rc = vrbench::RunWithRatios(argc, argv,
                                        {{"BM_CRC32Buffer", "BM_ZlibCrc32"},
                                         {"BM_CalcularCRCArquivo", "BM_ZlibCrc32"},
                                         {"BM_CalcularCRCArquivo", "BM_ZlibCrc32File"}});
  // The error_code overload reports a failed removal in ec instead of throwing, so rc is still
  // returned.
  std::error_code ec;
  std::filesystem::remove(CachedFile(), ec);
  return rc;
}
