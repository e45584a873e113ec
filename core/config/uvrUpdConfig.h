#pragma once
// Names and paths of the configuration file and of the working files of both
// programs. Every path keeps the system's form: the program's folder with a
// trailing backslash (DiretorioAplicacao) followed by the file name.
#include <memory>
#include <string>

namespace vr {

// Which program links the core: the only thing the shared units need to know
// of it is the name of its run log. Each program's main says which it is
// when it starts the shared units; until then the core answers as the loader,
// the program the user starts.
enum class RunningProgram { Loader, Executor };
void SetRunningProgram(RunningProgram program);
RunningProgram CurrentProgram();

class TvrUpdConfig {
 public:
  // Takes the log folder as the program's folder + "log\".
  TvrUpdConfig();

  // The log folder with its trailing backslash; created with its missing
  // parents when it does not exist.
  std::string DiretorioLog() const;

  // "RadeviviRarazIdavav.ini" beside a program whose file name contains
  // "RADEVIVIRARAZIDAVAV" (upper-cased); otherwise "vrCFG.ini" beside the
  // program, which a parked "_vrCFG.ini" becomes (moved, never copied) when it
  // is missing. Asked at every use, so a configuration that disappears during
  // a run is restored at the next request.
  std::string ArquivoConfiguracao() const;

  std::string ArquivoAlteracoes() const;  // log folder + "vrVerify.lcm"
  std::string ArquivoHistorico() const;   // log folder + "vrExec.hst"
  std::string ArquivoRequisitos() const;  // log folder + "vrExec.req"
  // log folder + "vrVerify.log" in the loader, "vrExec.log" in the executor.
  std::string ArquivoLog() const;
  // log folder + "RESULTUPDATE.TXT" (the executor's result file).
  std::string ArquivoResultado() const;
  // The bare file name "vrExec.exe".
  std::string NomeExecutor() const;
  // The program's folder + NomeExecutor.
  std::string CaminhoExecutor() const;

 private:
  std::string diretorioLog_;
};

// Created by StartSharedUnits (core/SharedUnits.h).
extern std::unique_ptr<TvrUpdConfig> oUpdConfig;

}  // namespace vr
