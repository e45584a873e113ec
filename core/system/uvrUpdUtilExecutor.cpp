// Routines that only the executor uses: running a program and waiting for
// it, the restart, environment variables, the temporary folder and the "-v"
// marker.
#include <algorithm>
#include <cerrno>

#include "core/text/TextLines.h"
#include "core/system/uvrUpdConstante.h"
#include "core/system/Exception.h"
#include "core/system/uvrUpdUtil.h"
#include "core/system/HostPath.h"
#include "platform/host_file_status.h"
#include "platform/host_forms.h"
#include "platform/host_machine.h"
#include "platform/host_paths.h"
#include "platform/host_processes.h"
#include "platform/host_settings.h"
#include "platform/host_system.h"
#include "platform/host_temporary.h"
#include "platform/host_waits.h"

namespace vr {

namespace {

// The command interpreter's prefix ("cmd /c " or "command /c "), as the
// destination texts write it; the length of the prefix, 0 when there is none.
size_t InterpreterPrefixLength(const std::string& programa) {
  const std::string maiusculo = Maiusculas(programa);
  for (const char* prefixo : {"CMD /C ", "COMMAND /C "}) {
    if (maiusculo.starts_with(prefixo)) return std::char_traits<char>::length(prefixo);
  }
  return 0;
}

bool IsLibraryRegistration(const std::string& programa) {
  std::string nome = Maiusculas(std::string(platform::NamePart(programa)));
  if (nome.ends_with(".EXE")) nome.resize(nome.size() - 4);
  return nome == "REGSVR32";
}

// A program named without its extension is found with the extensions a
// program of the system's data may have, as the original shell finds it.
std::string ProgramFileOf(const std::string& programa) {
  const std::string caminho = HostPath(programa);
  platform::FileStatus estado;
  if (platform::StatFile(caminho, estado) == 0) return caminho;
  for (const char* extensao : {".com", ".exe", ".bat", ".cmd"}) {
    const std::string outro = HostPath(programa + extensao);
    if (platform::StatFile(outro, estado) == 0 && !estado.isDirectory) return outro;
  }
  return caminho;
}

void PaintWhileWaiting() { platform::ProcessPaintOnly(); }

}  // namespace

bool ExecutarEAguardar(std::string Programa, std::string Parametros, int Exibicao) {
  if (Programa.find(' ') != std::string::npos && !Programa.starts_with('"')) {
    Programa.insert(0, 1, '"');
    if (!Programa.ends_with('"')) Programa += '"';
  }
  if (Programa.starts_with('"')) {
    Programa.erase(0, 1);
    const auto aspas = Programa.find('"');
    if (aspas != std::string::npos) {
      Parametros = Trim(std::string_view(Programa).substr(aspas + 1));
      Programa.resize(aspas);
    }
  }
  const std::string pasta(platform::FolderPart(Programa));
  const std::string parametros = Trim(Parametros);

  // The show state has no counterpart here: programs of this host open their
  // own windows, or none.
  if (Maiusculas(std::string(platform::NamePart(Programa))).ends_with(".BAT")) {
    Exibicao = SW_SHOW;
    Programa.resize(Programa.size() - 4);
  } else if (Maiusculas(Programa).find("SLEEP4") != std::string::npos) {
    Exibicao = SW_HIDE;
  }
  (void)Exibicao;

  if (IsLibraryRegistration(Programa)) {
    const auto argumentos = platform::SplitWindowsArguments(parametros);
    const std::string biblioteca = argumentos.empty() ? std::string() : HostPath(argumentos.front());
    return platform::Machine().RegisterLibrary(biblioteca, PaintWhileWaiting) == 0;
  }

  int codigoSaida = 0;
  if (const size_t prefixo = InterpreterPrefixLength(Programa); prefixo != 0) {
    std::string comando = Programa.substr(prefixo);
    if (!parametros.empty()) comando += " " + parametros;
    return platform::RunProgramAndWait("/bin/sh", {"/bin/sh", "-c", comando}, codigoSaida, PaintWhileWaiting) == 0;
  }

  const std::string arquivo = ProgramFileOf(Programa);
  std::vector<std::string> argumentos{arquivo};
  if (!parametros.empty()) {
    for (auto& argumento : platform::SplitWindowsArguments(parametros)) argumentos.push_back(std::move(argumento));
  }
  const std::string pastaHost = pasta.empty() ? std::string() : HostPath(pasta);
  return platform::RunProgramAndWait(arquivo, argumentos, codigoSaida, PaintWhileWaiting, pastaHost) == 0;
}

bool EncerrarWindows(unsigned Opcoes) {
  (void)Opcoes;  // the system only ever asks for a restart
  const int erro = platform::Machine().Restart();
  if (erro == 0) return true;
  const std::string comando = "\"" + platform::RestartCommand() + "\" (VRUPDATE_RESTART_COMMAND)";
  UltimoErro = erro == EPERM ? "O comando de reinício " + comando + " terminou com um código diferente de 0: o "
                                   "reinício foi recusado."
                             : "Não foi possível executar o comando de reinício " + comando + ": " +
                                   MensagemErroSistema(erro);
  return false;
}

std::string ExpandirVariaveisAmbiente(std::string_view Texto) {
  std::string resultado;
  size_t i = 0;
  while (i < Texto.size()) {
    const size_t inicio = Texto.find('%', i);
    if (inicio == std::string_view::npos) break;
    const size_t fim = Texto.find('%', inicio + 1);
    if (fim == std::string_view::npos) break;
    resultado.append(Texto.substr(i, inicio - i));
    std::string valor;
    if (fim > inicio + 1 && platform::EnvironmentValue(Texto.substr(inicio + 1, fim - inicio - 1), valor)) {
      resultado += valor;
      i = fim + 1;
    } else {
      // Not a variable: the "%" stays, and the search goes on from the next one.
      resultado.append(Texto.substr(inicio, fim - inicio));
      i = fim;
    }
  }
  resultado.append(Texto.substr(std::min(i, Texto.size())));
  return resultado;
}

std::string DiretorioTemporario() {
  std::string base = ExpandirVariaveisAmbiente("%TEMP%");
  if (base == "%TEMP%") base = ExpandirVariaveisAmbiente("%TMPDIR%");
  std::string pasta, onde;
  if (const int erro = platform::MakeRunTemporaryFolder(base.starts_with('/') ? base : std::string(), pasta, onde);
      erro != 0) {
    // Never a name outside the run's own folder: a bare name would be taken
    // relative to the working folder, often the user's own.
    throw Exception("Não foi possível criar a pasta temporária em \"" + onde + "\": " + MensagemErroSistema(erro));
  }
  return NormalizarDiretorio(pasta);
}

bool ParametroVersao() {
  const auto& parametros = platform::CommandLineParameters();
  return std::find(parametros.begin(), parametros.end(), "-v") != parametros.end();
}

}  // namespace vr
