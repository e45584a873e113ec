/*
 * Keeps a table as text lines, one record per line with values split by the separator (';' by
 * default). A cursor posicao_ runs from -1 (before the first record) to QtdeRegistros() (after the
 * last). Upper-cased field names and the current record's values are parallel vectors: IrPara
 * copies the line's tokens into the values, DefinirValorCampo edits them, and Gravar joins them
 * back into that line. Loading and saving go through the host file layer under a reentrant lock,
 * with lines joined by CRLF.
 */
#include "core/uvrUpdDBFlatFile.h"

#include "core/TextLines.h"
#include "core/uvrFuncoes.h"
#include "core/uvrFuncoesString.h"
#include "core/uvrUpdException.h"
#include "core/uvrUpdFileUtil.h"
#include "core/uvrUpdTranslator.h"
#include "core/uvrUpdUtil.h"
#include "platform/host_files.h"
#include "platform/host_paths.h"

namespace vr {

TvrUpdDBFlatFile::TvrUpdDBFlatFile() : separador_(';') { Limpar(); }

void TvrUpdDBFlatFile::AdicionarCampo(std::string_view Nome) {
  campos_.push_back(NormalizarNomeCampo(Nome));
  valores_.emplace_back();
}

void TvrUpdDBFlatFile::AdicionarCampos(std::initializer_list<std::string_view> Nomes) {
  for (const std::string_view nome : Nomes) AdicionarCampo(nome);
}

std::string TvrUpdDBFlatFile::NormalizarNomeCampo(std::string_view Nome) const { return Maiusculas(Nome); }

int TvrUpdDBFlatFile::IndiceCampo(std::string_view Nome) const {
  const std::string nome = NormalizarNomeCampo(Nome);
  for (size_t i = 0; i < campos_.size(); ++i) {
    if (campos_[i] == nome) return static_cast<int>(i);
  }
  throw Exception("O campo \"" + std::string(Nome) + "\" não existe.");
}

bool TvrUpdDBFlatFile::CampoExiste(std::string_view Nome) const {
  const std::string nome = NormalizarNomeCampo(Nome);
  for (const std::string& campo : campos_) {
    if (campo == nome) return true;
  }
  return false;
}

// Stores the field count of the text's first line, then, if OnDefinirCampos is set, clears the
// field list and lets that handler rebuild it.
void TvrUpdDBFlatFile::DefinirEstrutura(std::string_view Texto) {
  qtdeCamposTexto_ = ContarCampos(Texto);
  DispararDefinirCampos();
}

int TvrUpdDBFlatFile::ContarCampos(std::string_view Texto) {
  if (Texto.empty()) return 0;
  const size_t fimLinha = Texto.find_first_of("\r\n");
  // The field count of a text is always counted with ";", whatever the
  // table's separator.
  return ContarTokens(Texto.substr(0, fimLinha), ";");
}

void TvrUpdDBFlatFile::DispararDefinirCampos() {
  if (!OnDefinirCampos) return;
  campos_.clear();
  valores_.clear();
  OnDefinirCampos(*this);
}

// Values are read and written by field index, so there must be at least one value per field.
void TvrUpdDBFlatFile::ValidarQtdeCampos() const {
  if (campos_.size() > valores_.size()) {
    throw Exception(Traduzir(1, static_cast<int>(campos_.size()), static_cast<int>(valores_.size())));
  }
}

std::string TvrUpdDBFlatFile::FormatarValor(std::string_view Valor) const {
  // Neither the separator nor a line break may enter a value: either would
  // split its record when the table is read again.
  return Aparar(RemoverCaractere(RemoverCaractere(RemoverCaractere(Valor, separador_), '\r'), '\n'));
}

// Returns empty before the first or after the last record; the 0-based field number is passed to
// GetToken as N + 1.
std::string TvrUpdDBFlatFile::TextoCampo(int N) const {
  if (Bof() || Eof()) return std::string();
  return Aparar(GetToken(Linhas[static_cast<size_t>(posicao_)], std::string_view(&separador_, 1), N + 1));
}

std::string TvrUpdDBFlatFile::ValorCampo(std::string_view Nome) const {
  return FormatarValor(valores_[static_cast<size_t>(IndiceCampo(Nome))]);
}

void TvrUpdDBFlatFile::DefinirValorCampo(std::string_view Nome, std::string_view Valor) {
  valores_[static_cast<size_t>(IndiceCampo(Nome))] = FormatarValor(Valor);
}

bool TvrUpdDBFlatFile::CampoVazio(std::string_view Nome) const { return ValorCampo(Nome).empty(); }

bool TvrUpdDBFlatFile::Bof() const { return posicao_ < 0 || Linhas.empty(); }

bool TvrUpdDBFlatFile::Eof() const { return posicao_ >= QtdeRegistros() || Linhas.empty(); }

bool TvrUpdDBFlatFile::IrPara(int Indice) {
  ValidarQtdeCampos();
  // Accepts -1 and QtdeRegistros() so the cursor can rest before or after the records, where every
  // value reads empty. An empty table returns false and leaves the cursor as it was.
  if (Linhas.empty() || Indice < -1 || Indice > QtdeRegistros()) return false;
  posicao_ = Indice;
  for (size_t n = 0; n < campos_.size(); ++n) valores_[n] = TextoCampo(static_cast<int>(n));
  return true;
}

bool TvrUpdDBFlatFile::Primeiro() { return IrPara(0); }

bool TvrUpdDBFlatFile::Ultimo() { return IrPara(QtdeRegistros() - 1); }

bool TvrUpdDBFlatFile::Proximo() { return !Eof() && IrPara(posicao_ + 1); }

bool TvrUpdDBFlatFile::Anterior() { return !Bof() && IrPara(posicao_ - 1); }

bool TvrUpdDBFlatFile::Localizar(std::string_view Campo1, std::string_view Campo2, std::string_view Valor1,
                                 std::string_view Valor2) {
  // Compares both pairs case-insensitively; without a match the cursor is left after the last
  // record.
  const std::string valor1 = Maiusculas(Valor1);
  const std::string valor2 = Maiusculas(Valor2);
  Primeiro();
  while (!Eof()) {
    if (Maiusculas(ValorCampo(Campo1)) == valor1 && Maiusculas(ValorCampo(Campo2)) == valor2) return true;
    Proximo();
  }
  return false;
}

void TvrUpdDBFlatFile::LimparBuffer() {
  buffer_.clear();
  valoresNoBuffer_ = 0;
}

void TvrUpdDBFlatFile::AdicionarValor(std::string_view Valor) {
  if (valoresNoBuffer_ > 0) buffer_ += separador_;
  buffer_ += FormatarValor(Valor);
  ++valoresNoBuffer_;
}

std::size_t TvrUpdDBFlatFile::RegistroAtual() const {
  if (posicao_ < 0 || posicao_ >= QtdeRegistros()) {
    throw Exception("Índice da lista fora dos limites (" + std::to_string(posicao_) + ")");
  }
  return static_cast<size_t>(posicao_);
}

// Values added earlier through AdicionarValor and not cleared come first in the line. A cursor
// outside the records clears the buffer and throws, leaving the lines untouched. Example: values
// "1" and "X" with ';' give "1;X".
void TvrUpdDBFlatFile::Gravar() {
  ValidarQtdeCampos();
  size_t registro;
  try {
    registro = RegistroAtual();
  } catch (...) {
    LimparBuffer();
    throw;
  }
  for (const std::string& valor : valores_) AdicionarValor(valor);
  Linhas[registro] = buffer_;
  LimparBuffer();
}

void TvrUpdDBFlatFile::Adicionar() {
  // The new line is empty, so moving onto it leaves every value empty until they are set and
  // written.
  Linhas.emplace_back();
  Ultimo();
}

void TvrUpdDBFlatFile::Excluir() {
  Linhas.erase(Linhas.begin() + static_cast<std::ptrdiff_t>(RegistroAtual()));
  // Moves the cursor back to the previous record, or to -1 when the first record was deleted. If
  // the table is now empty, the cursor stays where it was.
  Anterior();
}

void TvrUpdDBFlatFile::Limpar() {
  Linhas.clear();
  posicao_ = -1;
  LimparBuffer();
}

std::string TvrUpdDBFlatFile::GetTexto() {
  std::string texto = JuntarLinhasCRLF(Linhas);
  // Reading the text also moves the cursor to the first record.
  if (!Linhas.empty()) IrPara(0);
  return texto;
}

void TvrUpdDBFlatFile::SetTexto(std::string_view Texto) {
  // Takes the structure from the text before its lines replace the old ones; the cursor is not
  // moved.
  DefinirEstrutura(Texto);
  Linhas = DividirLinhas(Texto);
}

bool TvrUpdDBFlatFile::CarregarArquivo(const std::string& Arquivo) {
  platform::ReentrantGuard guarda(trava_);
  const std::string caminho = platform::ToHostPath(Arquivo);
  platform::FileStatus estado;
  // Returns false for a missing path or anything but a regular file; a read failure throws.
  if (platform::StatFile(caminho, estado) != 0 || !estado.isRegular) return false;
  std::string texto;
  if (const int erro = platform::ReadWholeFile(caminho, texto); erro != 0) {
    throw Exception("Erro ao ler o arquivo \"" + Arquivo + "\": " + MensagemErroSistema(erro));
  }
  Linhas = DividirLinhas(texto);
  DefinirEstrutura(texto);
  if (!Linhas.empty()) IrPara(0);
  return true;
}

void TvrUpdDBFlatFile::SalvarArquivo(const std::string& Arquivo) {
  platform::ReentrantGuard guarda(trava_);
  RemoverSomenteLeitura(Arquivo);
  const int erro = platform::ReplaceFileContents(platform::ToHostPath(Arquivo), JuntarLinhasCRLF(Linhas));
  if (erro != 0) {
    throw Exception("Erro ao gravar o arquivo \"" + Arquivo + "\": " + MensagemErroSistema(erro));
  }
}

}  // namespace vr
