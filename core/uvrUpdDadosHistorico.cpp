/*
 * Keeps the installation history as a flat-file table of eight fixed fields, with an index over
 * it. For each record, the key fields (system, upper-cased object, operation code) are read once
 * into chaves_. Positions are grouped by object in ascending order, and a set holds records whose
 * code is not an integer. The index is tagged with Versao(): Gravar, Adicionar and Excluir update
 * it in place when current, and any other change makes GarantirIndice rebuild it.
 */
#include "core/uvrUpdDadosHistorico.h"

#include <algorithm>

#include "core/IniFile.h"
#include "core/uvrFuncoesAPI.h"
#include "core/uvrUpdConstante.h"
#include "core/uvrUpdFileUtil.h"
#include "core/uvrUpdUtil.h"
#include "platform/host_paths.h"

namespace vr {

TvrUpdDadosHistorico::TvrUpdDadosHistorico() {
  AdicionarCampos({"cdSistema", "nmComputador", "nmObjeto", "nuControle", "cdTipoOperacao", "lcArquivo",
                   "tmArquivo", "dtHrArquivo"});
}

bool TvrUpdDadosHistorico::RegistraTamanhoData(int Tipo) {
  return Tipo == opAtualizarSeVersaoDiferente || Tipo == opAtualizarSeVersaoMenor;
}

namespace {

// Maiusculas, without the locale for plain ASCII (the same result).
std::string MaiusculasRapido(std::string_view Texto) {
  std::string texto(Texto);
  for (char& c : texto) {
    // A single byte of 0x80 or above sends the whole text to Maiusculas, so only pure ASCII takes
    // the quick path.
    if (static_cast<unsigned char>(c) >= 0x80) return Maiusculas(Texto);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return texto;
}

// Texto trimmed as the table trims its values.
std::string_view Aparado(std::string_view Texto) {
  while (!Texto.empty() && static_cast<unsigned char>(Texto.front()) <= ' ') Texto.remove_prefix(1);
  while (!Texto.empty() && static_cast<unsigned char>(Texto.back()) <= ' ') Texto.remove_suffix(1);
  return Texto;
}

// These are positions in the constructor's field order: cdSistema is 0, nmObjeto 2, cdTipoOperacao
// 4.
constexpr int kCampoSistema = 0;
constexpr int kCampoObjeto = 2;
constexpr int kCampoTipo = 4;

}  // namespace

void TvrUpdDadosHistorico::AoCarregar(std::string_view Texto) {
  linhaIncompleta_.clear();
  // Only a text ending without a line break can have a cut last line. Example: with eight fields,
  // a last line "S;PC;A.EXE" counts three, so it is removed and kept aside.
  if (Linhas.empty() || Texto.empty() || Texto.back() == '\n' || Texto.back() == '\r') return;
  const std::string& ultima = Linhas.back();
  const auto campos = static_cast<size_t>(std::count(ultima.begin(), ultima.end(), Separador())) + 1;
  if (campos >= Campos().size()) return;
  linhaIncompleta_ = ultima;
  Linhas.pop_back();
}

void TvrUpdDadosHistorico::LerChave(int Registro, Chave& Destino) const {
  // The line is cut once, up to the operation code.
  std::string_view pecas[kCampoTipo + 1];
  std::string_view resto = Linhas[static_cast<size_t>(Registro)];
  // A line with fewer separators leaves the later pieces empty; a full line is cut only up to
  // field 4.
  for (int k = 0; k <= kCampoTipo; ++k) {
    const size_t fim = resto.find(Separador());
    pecas[k] = Aparado(resto.substr(0, fim));
    if (fim == std::string_view::npos) break;
    resto.remove_prefix(fim + 1);
  }
  Destino.sistema.assign(pecas[kCampoSistema]);
  Destino.objeto = MaiusculasRapido(pecas[kCampoObjeto]);
  Destino.tipoTexto = MaiusculasRapido(pecas[kCampoTipo]);
  std::int32_t tipo = 0;
  // tipoTexto keeps the text for LocalizarObjeto's comparison. tipo is taken only when the text
  // converts; otherwise it stays 0 and Indexar puts the record in invalidos_.
  Destino.tipoValido = LerInteiro(pecas[kCampoTipo], tipo);
  Destino.tipo = tipo;
}

void TvrUpdDadosHistorico::GarantirIndice() {
  if (IndiceAtual()) return;
  const int quantidade = QtdeRegistros();
  chaves_.assign(static_cast<size_t>(quantidade), Chave());
  porObjeto_.clear();
  porObjeto_.reserve(static_cast<size_t>(quantidade));
  invalidos_.clear();
  for (int registro = 0; registro < quantidade; ++registro) {
    LerChave(registro, chaves_[static_cast<size_t>(registro)]);
    Indexar(registro);
  }
  // Tagging the index with the current version lets later calls reuse it until the table changes.
  versaoIndice_ = Versao();
}

void TvrUpdDadosHistorico::Indexar(int Registro) {
  const Chave& chave = chaves_[static_cast<size_t>(Registro)];
  std::vector<int>& posicoes = porObjeto_[chave.objeto];
  // upper_bound keeps each list ascending, so the first match found while scanning a list is the
  // earliest record.
  posicoes.insert(std::upper_bound(posicoes.begin(), posicoes.end(), Registro), Registro);
  if (!chave.tipoValido) invalidos_.insert(Registro);
}

void TvrUpdDadosHistorico::Desindexar(int Registro) {
  const Chave& chave = chaves_[static_cast<size_t>(Registro)];
  const auto lista = porObjeto_.find(chave.objeto);
  if (lista != porObjeto_.end()) {
    std::vector<int>& posicoes = lista->second;
    const auto it = std::lower_bound(posicoes.begin(), posicoes.end(), Registro);
    if (it != posicoes.end() && *it == Registro) posicoes.erase(it);
    // An object with no records left loses its list, so lookups treat it as absent.
    if (posicoes.empty()) porObjeto_.erase(lista);
  }
  invalidos_.erase(Registro);
}

void TvrUpdDadosHistorico::Gravar() {
  // Keeps the index in step only when it matched the table before the write; otherwise the next
  // search rebuilds it.
  const bool acompanhar = IndiceAtual();
  const int registro = Posicao();
  TvrUpdDBFlatFile::Gravar();
  if (!acompanhar) return;
  Desindexar(registro);
  LerChave(registro, chaves_[static_cast<size_t>(registro)]);
  Indexar(registro);
  versaoIndice_ = Versao();
}

void TvrUpdDadosHistorico::Adicionar() {
  const bool acompanhar = IndiceAtual();
  TvrUpdDBFlatFile::Adicionar();
  if (!acompanhar) return;
  const int registro = QtdeRegistros() - 1;
  chaves_.emplace_back();
  LerChave(registro, chaves_.back());
  Indexar(registro);
  versaoIndice_ = Versao();
}

void TvrUpdDadosHistorico::Excluir() {
  const bool acompanhar = IndiceAtual();
  const int registro = Posicao();
  TvrUpdDBFlatFile::Excluir();
  if (!acompanhar) return;
  Desindexar(registro);
  chaves_.erase(chaves_.begin() + registro);
  // The records after it move one place up.
  for (auto& [objeto, posicoes] : porObjeto_) {
    // Example: deleting record 3 turns positions [1, 4, 7] into [1, 3, 6]; Desindexar has already
    // removed the deleted one.
    for (auto it = std::upper_bound(posicoes.begin(), posicoes.end(), registro); it != posicoes.end(); ++it) --*it;
  }
  std::set<int> invalidos;
  // Renumbers the invalid set the same way, rebuilding it because set keys cannot be changed in
  // place.
  for (const int r : invalidos_) invalidos.insert(r > registro ? r - 1 : r);
  invalidos_.swap(invalidos);
  versaoIndice_ = Versao();
}

bool TvrUpdDadosHistorico::LocalizarObjeto(const std::string& NmObjeto, int Operacao) {
  Primeiro();
  if (Eof()) return false;
  GarantirIndice();
  // Matches against the upper-cased text of the code, so a stored "01" does not match operation 1.
  const std::string tipo = std::to_string(Operacao);
  if (const auto lista = porObjeto_.find(Maiusculas(NmObjeto)); lista != porObjeto_.end()) {
    for (const int registro : lista->second) {
      if (chaves_[static_cast<size_t>(registro)].tipoTexto == tipo) {
        IrPara(registro);
        return true;
      }
    }
  }
  IrPara(QtdeRegistros());
  return false;
}

void TvrUpdDadosHistorico::RegistrarAtualizacao(const std::string& CdSistema, const std::string& NmObjeto,
                                                const std::string& NuControle, int Tipo,
                                                const std::string& Arquivo, TvrUpdLog& Log) {
  const std::string objeto = Maiusculas(NmObjeto);
  // Looks the name up once and reuses it for every later record.
  if (!computadorLido_) {
    computador_ = Maiusculas(NomeCompletoComputador());
    computadorLido_ = true;
  }
  const std::string& computador = computador_;

  // The record under the same key is found through the index; the cursor is
  // left, and a record with a bad operation code before it (or anywhere,
  // when there is none) raises its error, as a walk from the first record
  // converting each code would.
  Primeiro();
  if (!Eof()) {
    GarantirIndice();
    int achado = -1;
    if (const auto lista = porObjeto_.find(objeto); lista != porObjeto_.end()) {
      for (const int registro : lista->second) {
        const Chave& chave = chaves_[static_cast<size_t>(registro)];
        if (chave.tipoValido && chave.tipo == Tipo && chave.sistema == CdSistema) {
          achado = registro;
          break;
        }
      }
    }
    // Only bad codes before the found record count; without a match the whole table is checked.
    const int limite = achado >= 0 ? achado : QtdeRegistros();
    if (!invalidos_.empty() && *invalidos_.begin() < limite) {
      const int registro = *invalidos_.begin();
      IrPara(registro);
      ConverterInteiro(ValorNoRegistro(registro, IndiceCampo("cdTipoOperacao")));
    }
    if (achado >= 0) {
      IrPara(achado);
      // Deletes the old record so the new one is appended at the end rather than rewritten in
      // place.
      Excluir();
    } else {
      IrPara(QtdeRegistros());
    }
  }

  std::string tamanho, dataHora;
  // For other operations, size and time stay empty, and the log line is still written with them
  // empty.
  if (RegistraTamanhoData(Tipo)) ObterInfoArquivo(Arquivo, tamanho, dataHora);
  Log.AdicionarItem("Arquivo: " + Arquivo + " - Tamanho: " + tamanho + " - Data e hora: " + dataHora);

  // Adicionar puts the cursor on the new empty line, so the values set next fill it and Gravar
  // writes them there.
  Adicionar();
  DefinirValorCampo("cdSistema", CdSistema);
  DefinirValorCampo("nmComputador", computador);
  DefinirValorCampo("nmObjeto", objeto);
  DefinirValorCampo("nuControle", NuControle);
  DefinirValorCampo("cdTipoOperacao", std::to_string(Tipo));
  DefinirValorCampo("lcArquivo", Arquivo);
  DefinirValorCampo("tmArquivo", tamanho);
  DefinirValorCampo("dtHrArquivo", dataHora);
  Gravar();
}

void TvrUpdDadosHistorico::AtualizarDadosArquivos(const std::vector<std::string>& Arquivos, TvrUpdLog& Log) {
  if (Arquivos.empty()) return;
  // A damaged operation code anywhere is an error, raised here (cursor on
  // that record) before any record has been refreshed.
  Primeiro();
  if (Eof()) return;
  GarantirIndice();
  if (!invalidos_.empty()) {
    const int registro = *invalidos_.begin();
    IrPara(registro);
    ConverterInteiro(ValorCampo("cdTipoOperacao"));
  }
  const int campoObjeto = IndiceCampo("nmObjeto");
  for (const std::string& arquivo : Arquivos) {
    const std::string nome = Maiusculas(platform::NamePart(arquivo));
    const auto lista = porObjeto_.find(nome);
    // A copy: writing a record keeps the positions but may touch the lists.
    const std::vector<int> registros = lista == porObjeto_.end() ? std::vector<int>() : lista->second;
    for (const int registro : registros) {
      // Checks the stored object against the file name again and skips operations that keep no
      // size and time.
      if (ValorNoRegistro(registro, campoObjeto) != nome ||
          !RegistraTamanhoData(chaves_[static_cast<size_t>(registro)].tipo)) {
        continue;
      }
      IrPara(registro);
      std::string tamanho, dataHora;
      ObterInfoArquivo(arquivo, tamanho, dataHora);
      Log.AdicionarItem(" - Arquivo: " + arquivo + " - Tamanho: " + tamanho + " - Data e hora: " + dataHora);
      // Clears the buffer so the written line holds only this record's values.
      LimparBuffer();
      DefinirValorCampo("lcArquivo", arquivo);
      DefinirValorCampo("tmArquivo", tamanho);
      DefinirValorCampo("dtHrArquivo", dataHora);
      Gravar();
    }
    // After each file, the cursor is left after the last record.
    IrPara(QtdeRegistros());
  }
}

}  // namespace vr
