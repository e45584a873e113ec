#pragma once
// The start-up of the shared units, called first by each program's main.
#include "core/config/uvrUpdConfig.h"

namespace vr {

// In this order: the lock of the file routines; the key of the password
// cipher; the catalogue's language, read from "vrCFG.ini" before anything can
// restore that file from "_vrCFG.ini"; oUpdConfig; oUpdIni on the
// configuration file (which restores a parked "_vrCFG.ini"); the defaults of
// the transfer unit. Programa names the run log (ArquivoLog).
void IniciarUnidadesCompartilhadas(RunningProgram Programa);

}  // namespace vr
