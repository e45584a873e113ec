// The executor program vrExec: started by the loader with the client
// program's full path, the marker "-v" when the update is versioned, and the
// loader's own arguments.
#include "core/tables/HandedOverLists.h"
#include "core/SharedUnits.h"
#include "exec/uvrUpdExecStatus.h"
#include "platform/host_forms.h"
#include "platform/host_system.h"
#include "platform/host_temporary.h"

int main(int argc, char** argv) {
  platform::SetCommandLine(argc, argv);
  // The digests of the lists the loader wrote for this run, taken before
  // anything else runs and kept from the programs started from here.
  vr::TakeHandedOverLists();
  vr::StartSharedUnits(vr::RunningProgram::Executor);
  if (!vr::VerifiqueParametros()) return 0;
  int codigo = 0;
  {
    vr::TfvrUpdExecStatus janela;
    janela.Show();
    platform::RunEventLoop();
    codigo = vr::ExecutorExitCode;
  }
  platform::RemoveRunTemporaryFolder();
  return codigo;
}
