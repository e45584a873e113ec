// A whole update by the real vrExec: 1,000 files of 200 KiB (200 MiB) named
// in the alteration list, from a local update location beside "cp -r" of
// the same files, and from the tests' HTTP peer beside the curl command line
// fetching the same URLs: once from the peer as the tests run it (every
// answer closes its connection) and once from the peer keeping connections
// open (HTTP/1.1), where both sides can reuse one. Each round times every
// pair back to back; prints per pair the median time of each side and the
// median, lowest and highest ratio of the rounds (goal: at most 1.2). For
// HTTP it also prints the ratio beside curl sending the requests the
// executor sends (a HEAD, then the GET, for each file).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "peers/PeerProcess.h"
#include "platform/host_processes.h"
#include "timing.h"

namespace {

using vrbench::Median;
using vrbench::Seconds;

namespace fs = std::filesystem;

constexpr int kFiles = 1000;
constexpr std::size_t kFileSize = 200 * 1024;
constexpr int kRounds = 5;

std::string Name(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "arquivo%04d.bin", i);
  return text;
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Runs argv to its end (output to /dev/null, no shell); its exit code.
int Run(const std::vector<std::string>& argv) {
  int exitCode = -1;
  if (platform::RunProgramAndWait(argv.front(), argv, exitCode) != 0) return -1;
  return exitCode;
}

int CountFiles(const fs::path& folder) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) n += entry.is_regular_file() && entry.path().extension() == ".bin";
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kRounds;
  const fs::path dir = fs::temp_directory_path() / ("vrupdate-exec-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path drive = dir / "c";
  const fs::path update = drive / "update";
  const fs::path zeb = drive / "zeb";
  fs::create_directories(update);
  fs::create_directories(zeb / "log");
  fs::create_directories(dir / "session");
  fs::permissions(dir / "session", fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(dir / "temp");

  std::mt19937_64 gen(11);
  std::string content(kFileSize, '\0');
  for (int i = 0; i < kFiles; ++i) {
    for (auto& c : content) c = static_cast<char>(gen());
    WriteText(update / Name(i), content);
  }
  fs::copy_file(VRUPDATE_EXEC_PROGRAM, zeb / "vrExec.exe");
  fs::copy_file(VRUPDATE_EXEC_PROGRAM, zeb / "ZEB.exe");
  fs::copy_file("/bin/true", zeb / "ZEBAPP.exe");
  WriteText(zeb / "vrCFG.ini",
            "[VRUPDATE]\r\nCdSistema=1\r\nMaximoTentativasDownload=1\r\nTempoEsperaSegundosNovaTentativaDownload=0\r\n");
  // The settings of the runs of vrExec, which inherit them; no display: the
  // console view.
  ::setenv("VRUPDATE_DRIVE_C", drive.c_str(), 1);
  ::setenv("VRUPDATE_SESSION_DIR", (dir / "session").c_str(), 1);
  ::setenv("TEMP", (dir / "temp").c_str(), 1);
  ::unsetenv("DISPLAY");

  vrtest::PeerProcess server({vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", update.string()});
  vrtest::PeerProcess keepAlive(
      {vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", update.string(), "--keep-alive"});
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
  const std::string baseKeepAlive = "http://127.0.0.1:" + std::to_string(keepAlive.Port()) + "/";

  // One update of every file from `source(i)` into C:\zeb\dados\.
  const auto update_from = [&](const auto& source) {
    fs::remove_all(zeb / "dados");
    fs::remove_all(zeb / "log");
    fs::create_directories(zeb / "log");
    std::string lcm;
    for (int i = 0; i < kFiles; ++i) {
      lcm += "1;" + std::to_string(i + 1) + ";" + Name(i) + ";C:\\zeb\\dados\\" + Name(i) + ";" + source(i) +
             ";;;S;N;N;1;1;;\r\n";
    }
    WriteText(zeb / "log" / "vrVerify.lcm", lcm);
    WriteText(zeb / "log" / "vrExec.req", "");
    double seconds = 0;
    int code = 0;
    seconds = Seconds([&] { code = Run({(zeb / "vrExec.exe").string(), "C:\\zeb\\ZEBAPP.exe"}); });
    if (code != 0 || CountFiles(zeb / "dados") != kFiles) std::fprintf(stderr, "vrExec failed (%d)\n", code);
    return seconds;
  };
  // The curl command line fetching every file from `prefix` in one process;
  // with `head`, each GET after a HEAD of the same URL.
  const auto curl_from = [&](const std::string& prefix, bool head) {
    return Seconds([&] {
      fs::remove_all(dir / "curl");
      fs::create_directories(dir / "curl");
      std::vector<std::string> command = {"/usr/bin/curl"};
      for (int i = 0; i < kFiles; ++i) {
        if (head) command.insert(command.end(), {"-s", "-f", "-I", "-o", "/dev/null", prefix + Name(i), "--next"});
        command.insert(command.end(), {"-s", "-f", "-o", (dir / "curl" / Name(i)).string(), prefix + Name(i)});
        if (head && i + 1 < kFiles) command.push_back("--next");
      }
      Run(command);
    });
  };

  struct Pair {
    const char* what;
    const char* reference;
    std::vector<double> ours, ref, sameRequests;
  };
  Pair local{"vrExec from a local folder", "cp -r", {}, {}, {}};
  Pair http{"vrExec from the HTTP peer", "curl", {}, {}, {}};
  Pair httpKeepAlive{"  the same, keep-alive peer", "curl", {}, {}, {}};
  for (int round = 0; round < rounds; ++round) {
    local.ours.push_back(update_from([](int i) { return "C:\\update\\" + Name(i); }));
    local.ref.push_back(Seconds([&] {
      fs::remove_all(dir / "copia");
      Run({"/bin/cp", "-r", update.string(), (dir / "copia").string()});
    }));
    http.ours.push_back(update_from([&](int i) { return base + Name(i); }));
    http.ref.push_back(curl_from(base, false));
    http.sameRequests.push_back(curl_from(base, true));
    httpKeepAlive.ours.push_back(update_from([&](int i) { return baseKeepAlive + Name(i); }));
    httpKeepAlive.ref.push_back(curl_from(baseKeepAlive, false));
    httpKeepAlive.sameRequests.push_back(curl_from(baseKeepAlive, true));
  }
  const double mib = static_cast<double>(kFiles) * kFileSize / 1048576.0;
  std::printf("update of %d files, %.0f MiB, %d rounds (median time of each side; ratio of the times of a round:\n"
              "median, lowest-highest; goal at most 1.2)\n",
              kFiles, mib, rounds);
  const auto ratios_of = [](const std::vector<double>& ours, const std::vector<double>& ref) {
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / ref[i]);
    return ratios;
  };
  for (const Pair* pair : {&local, &http, &httpKeepAlive}) {
    const std::vector<double> ratios = ratios_of(pair->ours, pair->ref);
    const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%-28s %6.2f s %7.1f MiB/s   %6.2f x %-5s (%.2f s)   ratio %.2f-%.2f\n", pair->what,
                Median(pair->ours), mib / Median(pair->ours), Median(ratios), pair->reference, Median(pair->ref),
                *lowest, *highest);
    if (pair->sameRequests.empty()) continue;
    const std::vector<double> same = ratios_of(pair->ours, pair->sameRequests);
    const auto [sameLowest, sameHighest] = std::minmax_element(same.begin(), same.end());
    std::printf("%-28s %27.2f x curl HEAD+GET (%.2f s)   ratio %.2f-%.2f\n", "", Median(same),
                Median(pair->sameRequests), *sameLowest, *sameHighest);
  }
  keepAlive.Stop();
  server.Stop();
  fs::remove_all(dir);
  return 0;
}
