// A program of ours for the version tests: it links the core the way vrLoader
// and vrExec do, so it carries the same version block, and prints the
// version it reads from its own file.
#include <cstdio>

#include "core/text/uvrFuncoes.h"
#include "platform/host_system.h"

int main() {
  std::puts(vr::VersaoArquivo(platform::ExecutablePath()).c_str());
  return 0;
}
