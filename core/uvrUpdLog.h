#pragma once
// The in-memory run log. Each program keeps one for its whole run and at the
// end writes it on top of its log file, so the newest run is read first.
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_system.h"

namespace vr {

class TvrUpdLog {
 public:
  // The entries in the order they were added.
  std::vector<std::string> Linhas;

  // time + " : " + Mensagem
  void Adicionar(std::string_view Mensagem);
  // time + " : " + " - " + Mensagem
  void AdicionarItem(std::string_view Mensagem);
  // time + " : " + " # " + Mensagem
  void AdicionarTitulo(std::string_view Mensagem);
  // time + " : " + " - " + "Erro: " + Mensagem
  void AdicionarErro(std::string_view Mensagem);
  // Every line of Texto as an entry of its own, without time.
  void AdicionarTexto(std::string_view Texto);
  // Linha as one entry, unchanged.
  void AdicionarLinhaSimples(std::string_view Linha);

  // All entries, each followed by CR LF.
  std::string Texto() const;

  // Writes the entries on top of Arquivo (with an empty line, 54 "=" and an
  // empty line between them and the older content when Separador is True and
  // the file existed) and empties the log. The file is replaced through a
  // temporary name; on failure the exception reaches the caller, the file is
  // unchanged and the log keeps its entries.
  void Salvar(const std::string& Arquivo, bool Separador);
};

// "DD/MM/YYYY HH:MM:SS" of the current local time.
std::string DataHoraAtualTexto();
// "DD/MM/YYYY HH:MM:SS" of the given date and time.
std::string TextoDataHora(const platform::CivilTime& DataHora);

}  // namespace vr
