// A whole update by the real vrExec: 1,000 files of 200 KiB (200 MiB) named
// in the alteration list, from a local update location beside "cp -r" of
// the same files, and from the tests' HTTP peer beside the curl command line
// fetching the same URLs. Prints the ratio of the times of each pair
// (goal: at most 1.2).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "peers/PeerProcess.h"
#include "platform/host_processes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 1000;
constexpr std::size_t kFileSize = 200 * 1024;
constexpr int kRounds = 3;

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

template <typename F>
double Seconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int CountFiles(const fs::path& folder) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) n += entry.is_regular_file() && entry.path().extension() == ".bin";
  return n;
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / "vrupdate-exec-bench";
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
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";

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

  std::vector<double> execLocal, copy, execHttp, curl;
  for (int round = 0; round < kRounds; ++round) {
    execLocal.push_back(update_from([](int i) { return "C:\\update\\" + Name(i); }));
    copy.push_back(Seconds([&] {
      fs::remove_all(dir / "copia");
      Run({"/bin/cp", "-r", update.string(), (dir / "copia").string()});
    }));
    execHttp.push_back(update_from([&](int i) { return base + Name(i); }));
    curl.push_back(Seconds([&] {
      fs::remove_all(dir / "curl");
      fs::create_directories(dir / "curl");
      std::vector<std::string> argv = {"/usr/bin/curl", "-s", "-f"};
      for (int i = 0; i < kFiles; ++i) {
        argv.push_back("-o");
        argv.push_back((dir / "curl" / Name(i)).string());
        argv.push_back(base + Name(i));
      }
      Run(argv);
    }));
  }
  const double mib = static_cast<double>(kFiles) * kFileSize / 1048576.0;
  const auto line = [&](const char* what, double ours, const char* refName, double ref) {
    std::printf("%-28s %7.2f s %8.1f MiB/s   %5.2f x %s (%.2f s)\n", what, ours, mib / ours, ours / ref, refName, ref);
  };
  std::printf("update of %d files, %.0f MiB (median of %d rounds; ratio of times, goal at most 1.2)\n", kFiles, mib,
              kRounds);
  line("vrExec from a local folder", Median(execLocal), "cp -r", Median(copy));
  line("vrExec from the HTTP peer", Median(execHttp), "curl", Median(curl));
  server.Stop();
  fs::remove_all(dir);
  return 0;
}
