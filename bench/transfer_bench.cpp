// Download of a 512 MiB file from the tests' HTTP peer: the system's
// transfer routine (CopiarArquivo, with its backup step) in this process,
// beside a curl process fetching the same URL into the same folder. Each
// side is timed alone; the copies are removed outside the timed spans, the
// disk is flushed ("sync") before each timed download, and the order of the
// two alternates round by round. Prints the median time of each side and the
// median, lowest and highest ratio of the rounds (goal: at most 1.1), with the
// load of the machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/system/uvrUpdConstante.h"
#include "core/files/uvrUpdFileUtil.h"
#include "peers/PeerProcess.h"
#include "timing.h"

namespace {

using vrbench::Median;
using vrbench::Seconds;

namespace fs = std::filesystem;

constexpr std::size_t kSize = 512u << 20;
constexpr int kRounds = 7;

std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void WriteRandomFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 gen(7);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  for (std::size_t done = 0; done < kSize; done += block.size() * 8) {
    for (auto& v : block) v = gen();
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / "vrupdate-transfer-bench";
  fs::remove_all(dir);
  fs::create_directories(dir / "site");
  fs::create_directories(dir / "local");
  WriteRandomFile((dir / "site" / "big.bin").string());

  vrtest::PeerProcess server({vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", (dir / "site").string()});
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/big.bin";
  const std::string ours = (dir / "local" / "ours.bin").string();
  const std::string theirs = (dir / "local" / "curl.bin").string();

  vr::StartTransferGlobals();  // one attempt: no configuration file here
  std::vector<double> oursTimes, curlTimes;
  const auto oursSide = [&] {
    ::sync();
    oursTimes.push_back(Seconds([&] {
      if (!vr::CopiarArquivo(url, ours, "", "", true, nullptr)) {
        std::printf("download failed: %s\n", vr::UltimoErro.c_str());
      }
    }));
  };
  const auto curlSide = [&] {
    ::sync();
    curlTimes.push_back(Seconds([&] {
      if (vrtest::RunToEnd({"/usr/bin/curl", "-s", "-o", theirs, url}) != 0) std::printf("curl failed\n");
    }));
  };
  for (int round = 0; round < kRounds; ++round) {
    if (round % 2 == 0) {
      oursSide();
      curlSide();
    } else {
      curlSide();
      oursSide();
    }
    if (fs::file_size(ours) != kSize || fs::file_size(theirs) != kSize) std::printf("size mismatch\n");
    fs::remove(ours);
    fs::remove(theirs);
  }
  std::vector<double> ratios;
  for (size_t i = 0; i < oursTimes.size(); ++i) ratios.push_back(oursTimes[i] / curlTimes[i]);
  const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
  const double a = Median(oursTimes), b = Median(curlTimes);
  std::printf("%d rounds, load %s\n", kRounds, Load().c_str());
  std::printf("CopiarArquivo of 512 MiB: %.3f s (%.0f MiB/s)\n", a, 512 / a);
  std::printf("curl command line:        %.3f s (%.0f MiB/s)\n", b, 512 / b);
  std::printf("time ratio: %.2f x curl (rounds %.2f-%.2f; goal: at most 1.10)\n", Median(ratios), *lowest,
              *highest);
  server.Stop();
  fs::remove_all(dir);
  return 0;
}
