#pragma once
// Waits until no running process has a given program file as its image (or
// runs it as a script), so that the files of that program can be replaced.
#include <cstdint>
#include <functional>
#include <string>

namespace vr {

// The status event: one text, shown as the task of a status window.
using TvrUpdEventoStatus = std::function<void(const std::string&)>;

class TvrUpdEsperaChamador {
 public:
  explicit TvrUpdEsperaChamador(std::string nomeAplicacao);

  // Polls every Intervalo milliseconds, at most Tentativas times, until no
  // process runs from NomeAplicacao. Each poll that finds it running calls
  // OnStatus with "Aguardando o encerramento da aplicação" (and "..." when
  // Reticencias is set), pauses and lets the windows handle their events.
  // Throws vr::Exception naming the program's file when it still runs after
  // the last poll.
  void Aguardar();

  // Full path of the program file to wait for (the system's form or a host
  // path).
  std::string NomeAplicacao;
  std::int32_t Intervalo = 300;
  std::int32_t Tentativas = 400;
  TvrUpdEventoStatus OnStatus;
  bool Reticencias = false;
};

// True when some running process of the running user has the image file
// Caminho (the paths compared with the letters a to z folded), or, when
// Caminho is a script, runs it: its image is the interpreter the script's
// "#!" line names and it runs that file, by whatever name
// (platform::ProcessRunsScript). Another user's process never matches, nor
// does one whose image cannot be read.
bool AplicacaoEmExecucao(const std::string& Caminho);

// The full host path of the image file of process Processo; the empty text
// when it cannot be read.
std::string CaminhoProcesso(int Processo);

}  // namespace vr
