// A whole update by the real vrExec beside the tools an administrator would
// use instead, each side a separate process timed alone:
// - from a local update location: vrExec installing N new files of S KiB
//   named in the alteration list (history empty at the start), beside
//   "cp -r" and "rsync -a" copying the same folder to a fresh one;
// - the same run of vrExec with a history that already holds 10,000 records
//   of other objects, beside the run with an empty history (the cost of
//   reading and rewriting a large history around new records);
// - version updates: vrExec replacing N installed files whose records the
//   history holds (control 1 to control 2), beside "rsync -a" copying the
//   new versions onto a copy of the old ones;
// - the same at a smaller scale inside a large history: 100 of the 10,000
//   files the history records are replaced, beside the same 100 files
//   installed new next to a history of 10,000 records of other objects
//   (what replacing costs on top of adding);
// - from the tests' HTTP peer keeping connections open (HTTP/1.1): vrExec
//   beside one curl process sending the same requests (a HEAD, then the GET,
//   for each file) and beside one curl process sending only the GETs.
// Every reset (removing the copies, the installed files, the log and the
// history, writing the lists) happens outside the timed span; the disk is
// flushed ("sync") before each timed run, so no side pays for the writes of
// another; the order of the sides alternates round by round. Prints per pair
// the median time of each side and the median, lowest and highest ratio of
// the rounds, and for vrExec its user CPU, its peak memory and the bytes it
// had written to disk (median of the rounds), with the load of the machine.
//
//   vr_bench_exec_update [rounds] [case...]   (default: 5 rounds, every case)
//   cases: local-1000-20 local-10000-20 local-1000-200 local-10000-200
//          history-10000 replace-1000 replace-10000 replace-100-of-10000
//          http-1000 http-10000 http-big
// VRUPDATE_BENCH_EXEC=<path> times another build of vrExec.
#include <algorithm>
#include <chrono>
#include <cctype>
#include <functional>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/tables/HandedOverLists.h"
#include "platform/host_text.h"
#include "peers/PeerProcess.h"
#include "timing.h"

namespace {

using vrbench::Median;

namespace fs = std::filesystem;

constexpr int kRounds = 5;

std::string Name(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "arquivo%05d.bin", i);
  return text;
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

using Cost = vrbench::ProcessCost;
using vrbench::Load;
using vrbench::Run;

struct Side {
  std::string what;
  std::vector<Cost> costs;
  std::vector<double> Of(double Cost::*field) const {
    std::vector<double> v;
    for (const Cost& c : costs) v.push_back(c.*field);
    return v;
  }
};

void PrintRatio(const Side& ours, const Side& ref, double mib) {
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.costs.size() && i < ref.costs.size(); ++i) {
    ratios.push_back(ours.costs[i].seconds / ref.costs[i].seconds);
  }
  const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
  const double a = Median(ours.Of(&Cost::seconds));
  const double b = Median(ref.Of(&Cost::seconds));
  std::printf("  %-24s %7.2f s  %-22s %7.2f s  ratio %5.2f (%.2f-%.2f)   %.0f MiB/s beside %.0f MiB/s\n",
              ours.what.c_str(), a, ref.what.c_str(), b, Median(ratios), *lowest, *highest, mib / a, mib / b);
}

void PrintCosts(const Side& side) {
  const std::vector<double> user = side.Of(&Cost::userCpu);
  const auto [lowest, highest] = std::minmax_element(user.begin(), user.end());
  std::printf("  %-24s user CPU %.2f s (%.2f-%.2f), system %.2f s, peak %.1f MiB, written %.0f MiB\n",
              side.what.c_str(), Median(user), *lowest, *highest, Median(side.Of(&Cost::systemCpu)),
              Median(side.Of(&Cost::peakMiB)), Median(side.Of(&Cost::writtenMiB)));
}

class Bench {
 public:
  Bench() {
    const char* other = std::getenv("VRUPDATE_BENCH_EXEC");
    program_ = other != nullptr && *other != '\0' ? other : VRUPDATE_EXEC_PROGRAM;
    dir_ = fs::temp_directory_path() / ("vrupdate-exec-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    drive_ = dir_ / "c";
    zeb_ = drive_ / "zeb";
    fs::create_directories(zeb_ / "log");
    fs::create_directories(dir_ / "session");
    fs::permissions(dir_ / "session", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(dir_ / "temp");
    fs::copy_file(program_, zeb_ / "vrExec.exe");
    fs::copy_file(program_, zeb_ / "ZEB.exe");
    fs::copy_file("/bin/true", zeb_ / "ZEBAPP.exe");
    WriteText(zeb_ / "vrCFG.ini",
              "[VRUPDATE]\r\nCdSistema=1\r\nMaximoTentativasDownload=1\r\nTempoEsperaSegundosNovaTentativaDownload=0\r\n");
    // The settings of the runs of vrExec, which inherit them; no display:
    // the console view.
    ::setenv("VRUPDATE_DRIVE_C", drive_.c_str(), 1);
    ::setenv("VRUPDATE_SESSION_DIR", (dir_ / "session").c_str(), 1);
    ::setenv("TEMP", (dir_ / "temp").c_str(), 1);
    ::unsetenv("DISPLAY");
  }
  ~Bench() {
    for (auto& [root, peer] : peers_) peer->Stop();
    fs::remove_all(dir_);
  }

  const std::string& Program() const { return program_; }

  // The folder "<prefix>-<n>-<size>" of n files of `bytes` random bytes
  // (made once); its name under C:\. The "old" folder holds other content,
  // one day older, as the versions a version update replaces.
  std::string Files(int n, std::size_t bytes, const std::string& prefix = "update") {
    const std::string name = prefix + "-" + std::to_string(n) + "-" + std::to_string(bytes);
    const fs::path folder = drive_ / name;
    if (fs::exists(folder)) return name;
    fs::create_directories(folder);
    std::mt19937_64 gen(static_cast<unsigned long>(n) * 131 + bytes + (prefix == "update" ? 0 : 7));
    std::vector<std::uint64_t> content((bytes + 7) / 8);
    for (int i = 0; i < n; ++i) {
      for (auto& v : content) v = gen();
      std::ofstream out(folder / Name(i), std::ios::binary);
      out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(bytes));
      out.close();
      if (prefix != "update") {
        fs::last_write_time(folder / Name(i), fs::last_write_time(folder / Name(i)) - std::chrono::hours(24));
      }
    }
    return name;
  }
  fs::path Folder(const std::string& name) const { return drive_ / name; }

  // Resets the workstation for a run of vrExec installing n files from
  // source(i) into C:\zeb\dados\, the history holding `history` records of
  // other objects. With `installed` (a folder under C:\), the files are there
  // in their old versions, copied from it, the history records them as
  // control 1 (before the others) and the run installs control 2.
  template <typename Source>
  void ResetExec(int n, int history, const Source& source, const std::string& installed = "") {
    fs::remove_all(zeb_ / "dados");
    fs::remove_all(zeb_ / "log");
    fs::create_directories(zeb_ / "log");
    const std::string control = installed.empty() ? "1" : "2";
    std::string lcm;
    for (int i = 0; i < n; ++i) {
      lcm += "1;" + std::to_string(i + 1) + ";" + Name(i) + ";C:\\zeb\\dados\\" + Name(i) + ";" + source(i) +
             ";;;S;N;N;" + control + ";1;;\r\n";
    }
    WriteText(zeb_ / "log" / "vrVerify.lcm", lcm);
    WriteText(zeb_ / "log" / "vrExec.req", "");
    // Handed over as the loader hands them: with the digests of what it wrote.
    const std::string log = fs::canonical(zeb_ / "log").string();
    const std::string handedOver = vr::FormatHandedOverLists(
        {{log + "/vrVerify.lcm", vr::Sha256Hex(lcm)}, {log + "/vrExec.req", vr::Sha256Hex("")}});
    ::setenv(std::string(vr::kHandedOverListsSetting).c_str(), handedOver.c_str(), 1);
    std::string hst;
    if (!installed.empty()) {
      fs::copy(drive_ / installed, zeb_ / "dados", fs::copy_options::recursive);
      for (int i = 0; i < n; ++i) {
        const std::string upper = platform::AsciiUpperCase(Name(i));
        hst += "1;PC;" + upper + ";1;1;C:\\zeb\\dados\\" + Name(i) + ";20480;01/02/2024 10:00:00\r\n";
      }
    }
    for (int i = 0; i < history; ++i) {
      const std::string other = "OUTRO" + std::to_string(i) + ".DLL";
      hst += "1;PC;" + other + ";1;1;C:\\zeb\\outros\\" + other + ";20480;01/02/2024 10:00:00\r\n";
    }
    if (!hst.empty()) WriteText(zeb_ / "log" / "vrExec.hst", hst);
  }
  Cost RunExec(int n) {
    Cost cost = Run({(zeb_ / "vrExec.exe").string(), "C:\\zeb\\ZEBAPP.exe"});
    int installed = 0;
    if (fs::exists(zeb_ / "dados")) {
      for (const auto& entry : fs::directory_iterator(zeb_ / "dados")) installed += entry.is_regular_file();
    }
    if (cost.exitCode != 0 || installed != n) {
      std::fprintf(stderr, "vrExec failed (exit %d, %d of %d files)\n", cost.exitCode, installed, n);
    }
    return cost;
  }

  // The HTTP peer (keep-alive) serving C:\<name>\; its URL prefix.
  std::string Served(const std::string& name) {
    auto& peer = peers_[name];
    if (!peer) {
      peer = std::make_unique<vrtest::PeerProcess>(std::vector<std::string>{
          vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", Folder(name).string(), "--keep-alive"});
    }
    return "http://127.0.0.1:" + std::to_string(peer->Port()) + "/";
  }
  // A curl configuration fetching the n files from prefix into a fresh
  // folder, with `head` a HEAD of each URL before its GET.
  std::string CurlConfig(int n, const std::string& prefix, bool head) {
    fs::remove_all(dir_ / "curl");
    fs::create_directories(dir_ / "curl");
    std::string config;
    for (int i = 0; i < n; ++i) {
      if (i > 0) config += "next\n";
      if (head) config += "silent\nfail\nhead\noutput = \"/dev/null\"\nurl = \"" + prefix + Name(i) + "\"\nnext\n";
      config += "silent\nfail\noutput = \"" + (dir_ / "curl" / Name(i)).string() + "\"\nurl = \"" + prefix +
                Name(i) + "\"\n";
    }
    const fs::path path = dir_ / (head ? "curl-head.cfg" : "curl.cfg");
    WriteText(path, config);
    return path.string();
  }
  fs::path Dir() const { return dir_; }

 private:
  std::string program_;
  fs::path dir_, drive_, zeb_;
  std::map<std::string, std::unique_ptr<vrtest::PeerProcess>> peers_;
};

// One round: the sides in order, or in reverse order on odd rounds.
template <typename F>
void Alternate(int round, std::vector<F>& steps) {
  if (round % 2 == 0) {
    for (auto& s : steps) s();
  } else {
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) (*it)();
  }
}

void LocalCase(Bench& bench, int rounds, int n, std::size_t kib, std::map<std::string, double>& userCpu) {
  const std::string name = bench.Files(n, kib * 1024);
  const fs::path source = bench.Folder(name);
  const double mib = static_cast<double>(n) * kib / 1024.0;
  Side exec{"vrExec", {}}, cp{"cp -r", {}}, rsync{"rsync -a", {}};
  const auto copy = [&](const std::vector<std::string>& command, Side& side) {
    fs::remove_all(bench.Dir() / "copia");
    side.costs.push_back(Run(command));
  };
  using Step = std::function<void()>;
  std::vector<Step> steps = {
      [&] {
        bench.ResetExec(n, 0, [&](int i) { return "C:\\" + name + "\\" + Name(i); });
        exec.costs.push_back(bench.RunExec(n));
      },
      [&] { copy({"/bin/cp", "-r", source.string(), (bench.Dir() / "copia").string()}, cp); },
      [&] { copy({"/usr/bin/rsync", "-a", source.string() + "/", (bench.Dir() / "copia").string() + "/"}, rsync); },
  };
  for (int round = 0; round < rounds; ++round) Alternate(round, steps);
  std::printf("local update location, %d new files of %zu KiB (%.0f MiB), history empty; load %s\n", n, kib, mib,
              Load().c_str());
  PrintRatio(exec, cp, mib);
  PrintRatio(exec, rsync, mib);
  PrintCosts(exec);
  PrintCosts(rsync);
  std::printf("  written by vrExec / bytes of the files: %.2f\n", Median(exec.Of(&Cost::writtenMiB)) / mib);
  userCpu["vrExec " + std::to_string(n) + " " + std::to_string(kib)] = Median(exec.Of(&Cost::userCpu));
  userCpu["rsync " + std::to_string(n) + " " + std::to_string(kib)] = Median(rsync.Of(&Cost::userCpu));
}

void HistoryCase(Bench& bench, int rounds, int n, int history) {
  const std::string name = bench.Files(n, 20 * 1024);
  const auto source = [&](int i) { return "C:\\" + name + "\\" + Name(i); };
  Side full{"vrExec, history " + std::to_string(history), {}}, empty{"vrExec, history empty", {}};
  std::vector<std::function<void()>> steps = {
      [&] {
        bench.ResetExec(n, history, source);
        full.costs.push_back(bench.RunExec(n));
      },
      [&] {
        bench.ResetExec(n, 0, source);
        empty.costs.push_back(bench.RunExec(n));
      },
  };
  for (int round = 0; round < rounds; ++round) Alternate(round, steps);
  std::printf("local update location, %d new files of 20 KiB, history of %d other records beside an empty one; "
              "load %s\n",
              n, history, Load().c_str());
  PrintRatio(full, empty, n * 20 / 1024.0);
  PrintCosts(full);
  PrintCosts(empty);
}

// Version updates: n installed files of 20 KiB replaced, their records in
// the history, beside rsync -a copying the new versions onto the old ones.
void ReplaceCase(Bench& bench, int rounds, int n, std::map<std::string, double>& cpu) {
  const std::string name = bench.Files(n, 20 * 1024);
  const std::string old = bench.Files(n, 20 * 1024, "old");
  const double mib = n * 20 / 1024.0;
  Side exec{"vrExec", {}}, rsync{"rsync -a", {}};
  std::vector<std::function<void()>> steps = {
      [&] {
        bench.ResetExec(n, 0, [&](int i) { return "C:\\" + name + "\\" + Name(i); }, old);
        exec.costs.push_back(bench.RunExec(n));
      },
      [&] {
        fs::remove_all(bench.Dir() / "copia");
        fs::copy(bench.Folder(old), bench.Dir() / "copia",
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        for (const auto& e : fs::directory_iterator(bench.Folder(old))) {
          fs::last_write_time(bench.Dir() / "copia" / e.path().filename(), fs::last_write_time(e.path()));
        }
        rsync.costs.push_back(
            Run({"/usr/bin/rsync", "-a", bench.Folder(name).string() + "/", (bench.Dir() / "copia").string() + "/"}));
      },
  };
  for (int round = 0; round < rounds; ++round) Alternate(round, steps);
  std::printf("local update location, %d installed files of 20 KiB replaced (%.0f MiB), the history recording "
              "each; load %s\n",
              n, mib, Load().c_str());
  PrintRatio(exec, rsync, mib);
  PrintCosts(exec);
  PrintCosts(rsync);
  std::printf("  written by vrExec / bytes of the files: %.2f\n", Median(exec.Of(&Cost::writtenMiB)) / mib);
  std::vector<double> total;
  for (const Cost& c : exec.costs) total.push_back(c.userCpu + c.systemCpu);
  std::vector<double> rtotal;
  for (const Cost& c : rsync.costs) rtotal.push_back(c.userCpu + c.systemCpu);
  cpu["vrExec replace " + std::to_string(n)] = Median(total);
  cpu["rsync replace " + std::to_string(n)] = Median(rtotal);
}

// 100 of the 10,000 files a history records replaced, beside the same 100
// files installed new next to 10,000 records of other objects.
void ReplaceInLargeHistoryCase(Bench& bench, int rounds) {
  constexpr int kFiles = 100;
  constexpr int kHistory = 10000;
  const std::string name = bench.Files(kFiles, 20 * 1024);
  const std::string old = bench.Files(kFiles, 20 * 1024, "old");
  const auto source = [&](int i) { return "C:\\" + name + "\\" + Name(i); };
  Side replacing{"vrExec, 100 replaced", {}}, adding{"vrExec, 100 new", {}};
  std::vector<std::function<void()>> steps = {
      [&] {
        bench.ResetExec(kFiles, kHistory - kFiles, source, old);
        replacing.costs.push_back(bench.RunExec(kFiles));
      },
      [&] {
        bench.ResetExec(kFiles, kHistory, source);
        adding.costs.push_back(bench.RunExec(kFiles));
      },
  };
  for (int round = 0; round < rounds; ++round) Alternate(round, steps);
  std::printf("history of 10,000 records: 100 of its files replaced, beside 100 new files next to 10,000 other "
              "records (goal: at most 1.5x); load %s\n",
              Load().c_str());
  PrintRatio(replacing, adding, kFiles * 20 / 1024.0);
  PrintCosts(replacing);
  PrintCosts(adding);
}

void HttpCase(Bench& bench, int rounds, int n, std::size_t kib) {
  const std::string name = bench.Files(n, kib * 1024);
  const std::string prefix = bench.Served(name);
  const double mib = static_cast<double>(n) * kib / 1024.0;
  Side exec{"vrExec", {}}, same{"curl HEAD+GET", {}}, get{"curl GET", {}};
  const std::string sameConfig = bench.CurlConfig(n, prefix, true);
  const std::string getConfig = bench.CurlConfig(n, prefix, false);
  std::vector<std::function<void()>> steps = {
      [&] {
        bench.ResetExec(n, 0, [&](int i) { return prefix + Name(i); });
        exec.costs.push_back(bench.RunExec(n));
      },
      [&] {
        bench.CurlConfig(n, prefix, true);
        same.costs.push_back(Run({"/usr/bin/curl", "--config", sameConfig}));
      },
      [&] {
        bench.CurlConfig(n, prefix, false);
        get.costs.push_back(Run({"/usr/bin/curl", "--config", getConfig}));
      },
  };
  for (int round = 0; round < rounds; ++round) Alternate(round, steps);
  std::printf("HTTP peer keeping connections open, %d files of %zu KiB (%.0f MiB); load %s\n", n, kib, mib,
              Load().c_str());
  PrintRatio(exec, same, mib);
  PrintRatio(exec, get, mib);
  PrintCosts(exec);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = kRounds;
  std::vector<std::string> cases;
  for (int i = 1; i < argc; ++i) {
    if (std::isdigit(static_cast<unsigned char>(argv[i][0]))) {
      rounds = std::max(1, std::atoi(argv[i]));
    } else {
      cases.emplace_back(argv[i]);
    }
  }
  if (cases.empty()) {
    cases = {"local-1000-20", "local-10000-20", "local-1000-200",       "local-10000-200", "history-10000",
             "replace-1000",  "replace-10000",  "replace-100-of-10000", "http-1000",       "http-10000",
             "http-big"};
  }
  Bench bench;
  std::printf("vrExec: %s; %d rounds; median of the times of each side, ratio of the times of a round: median "
              "(lowest-highest)\n",
              bench.Program().c_str(), rounds);
  std::map<std::string, double> userCpu;
  for (const std::string& c : cases) {
    if (c == "local-1000-20") LocalCase(bench, rounds, 1000, 20, userCpu);
    else if (c == "local-10000-20") LocalCase(bench, rounds, 10000, 20, userCpu);
    else if (c == "local-1000-200") LocalCase(bench, rounds, 1000, 200, userCpu);
    else if (c == "local-10000-200") LocalCase(bench, rounds, 10000, 200, userCpu);
    else if (c == "history-10000") HistoryCase(bench, rounds, 1000, 10000);
    else if (c == "replace-1000") ReplaceCase(bench, rounds, 1000, userCpu);
    else if (c == "replace-10000") ReplaceCase(bench, rounds, 10000, userCpu);
    else if (c == "replace-100-of-10000") ReplaceInLargeHistoryCase(bench, rounds);
    else if (c == "http-1000") HttpCase(bench, rounds, 1000, 20);
    else if (c == "http-10000") HttpCase(bench, rounds, 10000, 20);
    else if (c == "http-big") HttpCase(bench, rounds, 10, 100 * 1024);
    else std::fprintf(stderr, "unknown case %s\n", c.c_str());
    std::fflush(stdout);
  }
  for (const std::string size : {"20", "200"}) {
    const auto small = userCpu.find("vrExec 1000 " + size), large = userCpu.find("vrExec 10000 " + size);
    const auto rsmall = userCpu.find("rsync 1000 " + size), rlarge = userCpu.find("rsync 10000 " + size);
    if (small != userCpu.end() && large != userCpu.end() && small->second > 0) {
      std::printf("user CPU growth from 1,000 to 10,000 files of %s KiB: vrExec %.1fx, rsync %.1fx (goal: at most "
                  "12x)\n",
                  size.c_str(), large->second / small->second,
                  rsmall->second > 0 ? rlarge->second / rsmall->second : 0.0);
    }
  }
  const auto small = userCpu.find("vrExec replace 1000"), large = userCpu.find("vrExec replace 10000");
  const auto rsmall = userCpu.find("rsync replace 1000"), rlarge = userCpu.find("rsync replace 10000");
  if (small != userCpu.end() && large != userCpu.end() && small->second > 0) {
    std::printf("CPU (user + system) growth from 1,000 to 10,000 replaced files: vrExec %.1fx, rsync %.1fx (goal: at "
                "most 12x)\n",
                large->second / small->second, rsmall->second > 0 ? rlarge->second / rsmall->second : 0.0);
  }
  return 0;
}
