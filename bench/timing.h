#pragma once
// Timing helpers shared by the benchmarks that time whole runs themselves.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace vrbench {

// The wall-clock seconds that f() takes.
template <typename F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The middle value of the times (the upper of the two middle ones for an even count).
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// What one timed process cost.
struct ProcessCost {
  double seconds = 0;
  double userCpu = 0;
  double systemCpu = 0;
  double peakMiB = 0;     // the kernel's count for that process alone
  double writtenMiB = 0;  // bytes it sent towards the disk
  int exitCode = -1;
};

// Flushes the disk, then runs argv to its end (output to /dev/null, no
// shell), timing only the process.
inline ProcessCost Run(const std::vector<std::string>& argv) {
  ::sync();
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ProcessCost cost;
  cost.seconds = Seconds([&] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    cost.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    cost.userCpu = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
    cost.systemCpu = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
    cost.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    cost.writtenMiB = static_cast<double>(usage.ru_oublock) * 512.0 / 1048576.0;
  });
  return cost;
}

// The load averages of the machine over 1, 5 and 15 minutes.
inline std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace vrbench
