#pragma once
// What the kernel counts of the test process's own memory.
#include <fstream>
#include <string>

namespace vrtest {

// The value of a "Name:   123 kB" line of /proc/self/status (VmRSS, VmHWM),
// in kB; -1 when there is no such line.
inline long StatusKilobytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

}  // namespace vrtest
