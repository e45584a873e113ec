#include "core/SharedUnits.h"

#include "core/config/IniFile.h"
#include "core/system/Exception.h"
#include "core/system/uvrUpdConstante.h"
#include "core/config/uvrUpdCriptografia.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/config/uvrUpdIni.h"
#include "core/system/uvrUpdTranslator.h"
#include "core/text/TextLines.h"
#include "platform/host_memory.h"
#include "platform/host_system.h"

namespace vr {

void LoadLanguageFrom(const IniFile& Ini) {
  std::string valor;
  try {
    valor = Trim(Ini.ReadString("Geral", "Lingua"));
    if (valor.empty()) valor = Trim(Ini.ReadString("Geral", "Idioma"));
  } catch (const Exception&) {
    // A configuration refused unread (past its bound) leaves the catalogue
    // in Portuguese: the program's own first read of it, in its run, meets
    // the same refusal and reports it where the run's errors are shown.
  }
  IdiomaEspanhol = valor == "10";
}

void LoadLanguageFrom(const std::string& arquivoIni) { LoadLanguageFrom(IniFile(arquivoIni)); }

IniFile CarregarIdioma() {
  IniFile ini(platform::ExecutableFolder() + "/vrCFG.ini");
  LoadLanguageFrom(ini);
  return ini;
}

void StartSharedUnits(RunningProgram Programa) {
  platform::KeepFreedMemoryForReuse();
  SetRunningProgram(Programa);
  SecaoCriticaArquivos();
  StartPasswordCipher();
  // The configuration is parsed once: the catalogue's read of it serves the
  // configuration object too.
  const IniFile configuracao = CarregarIdioma();
  // oUpdIni refers to oUpdConfig: the old one goes first.
  oUpdIni.reset();
  oUpdConfig = std::make_unique<TvrUpdConfig>();
  oUpdIni = std::make_unique<TvrUpdIni>(*oUpdConfig, nullptr, &configuracao);
  StartTransferGlobals();
}

}  // namespace vr
