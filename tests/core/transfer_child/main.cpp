// A program of ours that fetches one file the way the loader and the executor
// do, so that a test can kill it in the middle of the transfer and run it
// again.
//   vr_transfer_child <program folder> <origin> <destination> [<user> <password>]
// The program folder holds its vrCFG.ini. Exit code 0 when the file was
// fetched, 1 otherwise (the reason on standard error).
#include <cstdio>
#include <string>

#include "core/SharedUnits.h"
#include "core/system/uvrUpdConstante.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/log/uvrUpdLog.h"
#include "platform/host_system.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: vr_transfer_child <program folder> <origin> <destination> [<user> <password>]\n");
    return 64;
  }
  platform::OverrideExecutablePath(std::string(argv[1]) + "/vrExec.exe");
  vr::StartSharedUnits(vr::RunningProgram::Executor);
  vr::TvrUpdLog log;
  const std::string usuario = argc == 6 ? argv[4] : "";
  const std::string senha = argc == 6 ? argv[5] : "";
  if (vr::CopiarArquivo(argv[2], argv[3], usuario, senha, true, &log)) return 0;
  if (!vr::UltimoErro.empty()) std::fprintf(stderr, "%s\n", vr::UltimoErro.c_str());
  return 1;
}
