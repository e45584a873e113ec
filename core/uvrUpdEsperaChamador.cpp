#include "core/uvrUpdEsperaChamador.h"

#include <utility>

#include "core/uvrUpdException.h"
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
  const std::string procurado = platform::AsciiUpperCase(platform::CanonicalPath(platform::ToHostPath(Caminho)));
  if (procurado.empty()) return false;
  const std::string_view nomeProcurado = platform::NamePart(procurado);
  for (const int processo : platform::RunningProcesses()) {
    // An unreadable image (empty path) never matches.
    const std::string caminho = CaminhoProcesso(processo);
    if (!caminho.empty() && platform::AsciiUpperCase(caminho) == procurado) return true;
    // A program that is a script (or a file that java or python runs) runs
    // with the interpreter as its image: the file it was handed is the
    // program. Only a name like the wanted one is resolved.
    const std::string script = platform::ProcessScriptPath(processo);
    if (!script.empty() && platform::AsciiUpperCase(std::string(platform::NamePart(script))) == nomeProcurado &&
        platform::AsciiUpperCase(platform::CanonicalPath(script)) == procurado) {
      return true;
    }
  }
  return false;
}

std::string CaminhoProcesso(int Processo) { return platform::ProcessImagePath(Processo); }

}  // namespace vr
