#include "core/SharedUnits.h"

#include "core/config/IniFile.h"
#include "core/system/uvrUpdConstante.h"
#include "core/config/uvrUpdCriptografia.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/config/uvrUpdIni.h"
#include "core/system/uvrUpdTranslator.h"
#include "platform/host_memory.h"

namespace vr {

void IniciarUnidadesCompartilhadas(RunningProgram Programa) {
  platform::KeepFreedMemoryForReuse();
  SetRunningProgram(Programa);
  SecaoCriticaArquivos();
  IniciarCriptografia();
  // The configuration is parsed once: the catalogue's read of it serves the
  // configuration object too.
  const IniFile configuracao = CarregarIdioma();
  // oUpdIni refers to oUpdConfig: the old one goes first.
  oUpdIni.reset();
  oUpdConfig = std::make_unique<TvrUpdConfig>();
  oUpdIni = std::make_unique<TvrUpdIni>(*oUpdConfig, nullptr, &configuracao);
  IniciarGlobaisTransferencia();
}

}  // namespace vr
