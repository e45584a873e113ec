#include "core/config/uvrUpdConfig.h"

#include "core/files/uvrUpdFileUtil.h"
#include "core/system/uvrUpdUtil.h"
#include "core/system/HostPath.h"
#include "platform/host_file_status.h"
#include "platform/host_paths.h"

namespace vr {

namespace {
RunningProgram runningProgram = RunningProgram::Loader;
}  // namespace

std::unique_ptr<TvrUpdConfig> oUpdConfig;

void SetRunningProgram(RunningProgram program) { runningProgram = program; }
RunningProgram CurrentProgram() { return runningProgram; }

TvrUpdConfig::TvrUpdConfig() : diretorioLog_(DiretorioAplicacao() + "log\\") {}

std::string TvrUpdConfig::DiretorioLog() const {
  bool ausente = false;
  platform::FileStatus visto;
  const std::string pasta = HostPath(diretorioLog_, ausente, visto);
  // Best effort: a folder that cannot be created is not reported here; the
  // write of the first working file reports it.
  if (!visto.isDirectory) (void)platform::CreateFolders(pasta);
  return diretorioLog_;
}

std::string TvrUpdConfig::ArquivoConfiguracao() const {
  const std::string pasta = DiretorioAplicacao();
  if (NomeExecutavel().find("RADEVIVIRARAZIDAVAV") != std::string::npos) {
    return pasta + "RadeviviRarazIdavav.ini";
  }
  const std::string arquivo = pasta + "vrCFG.ini";
  if (!FileExistsOnHost(arquivo)) {
    // Best effort: with no parked file, or no right to move it, the
    // configuration stays missing and reads as a file without keys.
    (void)platform::MoveFileNoReplace(HostPath(pasta + "_vrCFG.ini"), HostPath(arquivo));
  }
  return arquivo;
}

std::string TvrUpdConfig::ArquivoAlteracoes() const { return DiretorioLog() + "vrVerify.lcm"; }
std::string TvrUpdConfig::ArquivoHistorico() const { return DiretorioLog() + "vrExec.hst"; }
std::string TvrUpdConfig::ArquivoRequisitos() const { return DiretorioLog() + "vrExec.req"; }

std::string TvrUpdConfig::ArquivoLog() const {
  return DiretorioLog() + (runningProgram == RunningProgram::Executor ? "vrExec.log" : "vrVerify.log");
}

std::string TvrUpdConfig::ArquivoResultado() const { return DiretorioLog() + "RESULTUPDATE.TXT"; }
std::string TvrUpdConfig::NomeExecutor() const { return "vrExec.exe"; }
std::string TvrUpdConfig::CaminhoExecutor() const { return DiretorioAplicacao() + NomeExecutor(); }

}  // namespace vr
