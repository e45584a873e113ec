/*
 * Keeps the run's log lines in memory, each stamped with the local time by Adicionar and its
 * prefixed variants, and writes them to a file on demand. Salvar puts the new entries in front of
 * what the file already holds, so the newest run is read first. It empties the log only once the
 * file was replaced.
 */
#include "core/uvrUpdLog.h"

#include <cstdio>

#include "core/TextLines.h"
#include "core/uvrUpdException.h"
#include "core/uvrUpdFileUtil.h"
#include "core/uvrUpdUtil.h"
#include "platform/host_files.h"
#include "platform/host_paths.h"
#include "platform/host_system.h"

namespace vr {

std::string DataHoraAtualTexto() { return TextoDataHora(platform::LocalNow()); }

// Every field is zero-padded to its width, so hour 9 and minute 7 give "09:07". A four-digit year
// gives 19 characters, within the 32-byte buffer, and snprintf cuts anything longer.
std::string TextoDataHora(const platform::CivilTime& t) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                t.minute, t.second);
  return texto;
}

void TvrUpdLog::Adicionar(std::string_view Mensagem) {
  std::string linha = DataHoraAtualTexto();
  linha += " : ";
  linha += Mensagem;
  Linhas.push_back(std::move(linha));
}

void TvrUpdLog::AdicionarItem(std::string_view Mensagem) { Adicionar(" - " + std::string(Mensagem)); }

void TvrUpdLog::AdicionarTitulo(std::string_view Mensagem) { Adicionar(" # " + std::string(Mensagem)); }

void TvrUpdLog::AdicionarErro(std::string_view Mensagem) { AdicionarItem("Erro: " + std::string(Mensagem)); }

void TvrUpdLog::AdicionarTexto(std::string_view Texto) {
  // Lines come as DividirLinhas splits them and get no time stamp, unlike the entries of
  // Adicionar.
  for (auto& linha : DividirLinhas(Texto)) Linhas.push_back(std::move(linha));
}

void TvrUpdLog::AdicionarLinhaSimples(std::string_view Linha) { Linhas.emplace_back(Linha); }

std::string TvrUpdLog::Texto() const { return JuntarLinhasCRLF(Linhas); }

void TvrUpdLog::Salvar(const std::string& Arquivo, bool Separador) {
  RemoverSomenteLeitura(Arquivo);  // its answer does not matter here
  const std::string caminho = platform::ToHostPath(Arquivo);

  // The entries are copied, not moved, so an exception below leaves Linhas whole for another try.
  std::vector<std::string> saida = Linhas;
  platform::FileStatus estado;
  // Only an existing file is read and gets the separator. A missing one is written with the new
  // entries alone.
  if (platform::StatFile(caminho, estado) == 0) {
    std::string antigo;
    if (const int erro = platform::ReadWholeFile(caminho, antigo); erro != 0) {
      throw Exception("Erro ao ler o arquivo de log \"" + Arquivo + "\": " + MensagemErroSistema(erro));
    }
    if (Separador) {
      saida.emplace_back();
      saida.emplace_back(54, '=');
      saida.emplace_back();
    }
    for (auto& linha : DividirLinhas(antigo)) saida.push_back(std::move(linha));
  }
  if (const int erro = platform::ReplaceFileContents(caminho, JuntarLinhasCRLF(saida)); erro != 0) {
    throw Exception("Erro ao gravar o arquivo de log \"" + Arquivo + "\": " + MensagemErroSistema(erro));
  }
  // Cleared only after the write succeeded, so a later Salvar does not write the same entries
  // twice.
  Linhas.clear();
}

}  // namespace vr
