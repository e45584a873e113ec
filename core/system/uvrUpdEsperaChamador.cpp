#include "core/system/uvrUpdEsperaChamador.h"

#include <utility>

#include "core/system/Exception.h"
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
  const std::string arquivo = platform::CanonicalPath(platform::ToHostPath(Caminho));
  const std::string procurado = platform::AsciiUpperCase(arquivo);
  if (procurado.empty()) return false;
  // A program that is a script runs as the interpreter its "#!" line names,
  // running the script's file. A program that only shows or reads the file
  // (tail -f, a viewer, an editor) is not the program.
  const platform::ScriptStart script = platform::HowScriptStarts(arquivo);
  for (const int processo : platform::RunningProcesses()) {
    // An unreadable image (empty path) never matches.
    const std::string caminho = CaminhoProcesso(processo);
    if (caminho.empty()) continue;
    const bool imagem = platform::AsciiUpperCase(caminho) == procurado;
    const bool interpretador = !script.interpreter.empty() && caminho == script.interpreter;
    if (!imagem && !interpretador) continue;
    // Only the running user's processes count: another user's process cannot
    // hold this user's update, and a file replaced by a rename leaves another
    // user's running program as it is.
    if (!platform::ProcessOfOurUser(processo)) continue;
    if (imagem) return true;
    if (platform::ProcessRunsScript(processo, arquivo, script.scriptArgument)) return true;
  }
  return false;
}

std::string CaminhoProcesso(int Processo) { return platform::ProcessImagePath(Processo); }

}  // namespace vr
