#include "core/SharedUnits.h"

#include "core/uvrUpdConstante.h"
#include "core/uvrUpdCriptografia.h"
#include "core/uvrUpdFileUtil.h"
#include "core/uvrUpdIni.h"
#include "core/uvrUpdTranslator.h"

namespace vr {

void IniciarUnidadesCompartilhadas(RunningProgram Programa) {
  SetRunningProgram(Programa);
  SecaoCriticaArquivos();
  IniciarCriptografia();
  CarregarIdioma();
  // oUpdIni refers to oUpdConfig: the old one goes first.
  oUpdIni.reset();
  oUpdConfig = std::make_unique<TvrUpdConfig>();
  oUpdIni = std::make_unique<TvrUpdIni>(*oUpdConfig);
  IniciarGlobaisTransferencia();
}

}  // namespace vr
