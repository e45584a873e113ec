#include "core/system/uvrUpdEsperaChamador.h"

#include <utility>

#include "core/system/Exception.h"
#include "core/system/HostPath.h"
#include "platform/host_files.h"
#include "platform/host_paths.h"
#include "platform/host_processes.h"
#include "platform/host_text.h"

namespace vr {

TvrUpdEsperaChamador::TvrUpdEsperaChamador(std::string nomeAplicacao) : NomeAplicacao(std::move(nomeAplicacao)) {}

void TvrUpdEsperaChamador::Aguardar() {
  const std::string sufixo = Reticencias ? "..." : "";
  for (std::int32_t tentativa = 1; tentativa <= Tentativas; ++tentativa) {
    if (!AplicacaoEmExecucao(NomeAplicacao)) return;
    if (OnStatus) OnStatus("Aguardando o encerramento da aplicação" + sufixo);
    platform::Pause(Intervalo);
    platform::ProcessWaitingMessages();
  }
  throw Exception("A aplicação '" + std::string(platform::NamePart(NomeAplicacao)) + "'" +
                  " está em uso ou bloqueada por outra aplicação e não é possível " + "realizar a atualização.");
}

bool AplicacaoEmExecucao(const std::string& Caminho) {
  // The system reports a process's image with every link resolved, so the
  // wanted path is resolved the same way before the comparison.
  const std::string arquivo = platform::CanonicalPath(HostPath(Caminho));
  const std::string procurado = platform::AsciiUpperCase(arquivo);
  if (procurado.empty()) return false;
  // A program that is a script runs as the interpreter its "#!" line names,
  // handed the script among its arguments. A program that only shows or
  // reads the file (tail -f, a viewer, an editor) is not the program.
  const std::string interpretador = platform::ScriptInterpreter(arquivo);
  for (const int processo : platform::RunningProcesses()) {
    // An unreadable image (empty path) never matches.
    const std::string caminho = CaminhoProcesso(processo);
    if (caminho.empty()) continue;
    if (platform::AsciiUpperCase(caminho) == procurado) return true;
    if (!interpretador.empty() && caminho == interpretador && platform::ProcessArgumentNamesFile(processo, arquivo)) {
      return true;
    }
  }
  return false;
}

std::string CaminhoProcesso(int Processo) { return platform::ProcessImagePath(Processo); }

}  // namespace vr
