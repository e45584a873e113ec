#pragma once
// The start-up of the shared units, called first by each program's main.
#include <string>

#include "core/config/IniFile.h"
#include "core/config/uvrUpdConfig.h"

namespace vr {

// In this order: the lock of the file routines; the key of the password
// cipher; the catalogue's language, read from "vrCFG.ini" before anything can
// restore that file from "_vrCFG.ini"; oUpdConfig; oUpdIni on the
// configuration file (which restores a parked "_vrCFG.ini"); the defaults of
// the transfer unit. Programa names the run log (ArquivoLog).
void StartSharedUnits(RunningProgram Programa);

// Reads the catalogue's language from "vrCFG.ini" beside the program ([Geral]
// "Lingua", or "Idioma" when "Lingua" is empty; "10" is Spanish). Answers the
// file as it was read, so that the configuration objects take its parse
// instead of parsing the file again.
IniFile CarregarIdioma();
// The same, from the given configuration file (host path).
void LoadLanguageFrom(const std::string& arquivoIni);
void LoadLanguageFrom(const IniFile& Ini);

}  // namespace vr
