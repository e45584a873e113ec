#include "core/tables/uvrUpdDBFlatFile.h"

#include <algorithm>
#include <cerrno>

#include "core/tables/HandedOverLists.h"
#include "core/text/TextLines.h"
#include "core/text/uvrFuncoes.h"
#include "core/text/uvrFuncoesString.h"
#include "core/system/Exception.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/system/uvrUpdTranslator.h"
#include "core/system/uvrUpdUtil.h"
#include "core/system/HostPath.h"
#include "platform/host_file_identity.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_replace.h"
#include "platform/host_file_streams.h"
#include "platform/host_paths.h"
#include "platform/host_text.h"

namespace vr {

std::string_view LineFields::NextField() {
  if (ended_) return std::string_view();
  // (The fields are short: a plain loop beats a search call for each.)
  std::size_t fim = 0;
  while (fim < rest_.size() && rest_[fim] != separator_) ++fim;
  const std::string_view campo = rest_.substr(0, fim);
  if (fim == rest_.size()) {
    ended_ = true;
  } else {
    rest_.remove_prefix(fim + 1);
  }
  return Trimmed(campo);
}

TvrUpdDBFlatFile::TvrUpdDBFlatFile() : separador_(';') { Limpar(); }

void TvrUpdDBFlatFile::AdicionarCampo(std::string_view Nome) {
  campos_.push_back(NormalizarNomeCampo(Nome));
  valores_.emplace_back();
}

void TvrUpdDBFlatFile::AddFields(std::initializer_list<std::string_view> Nomes) {
  for (const std::string_view nome : Nomes) AdicionarCampo(nome);
}

std::string TvrUpdDBFlatFile::NormalizarNomeCampo(std::string_view Nome) const { return Maiusculas(Nome); }

int TvrUpdDBFlatFile::FieldPosition(std::string_view Nome) const {
  // Every field is read by name, many times per record: a short plain ASCII
  // name is upper-cased (its normal form) on the stack instead of into a new
  // text.
  char maiusculo[64];
  bool ascii = Nome.size() <= sizeof maiusculo;
  for (size_t k = 0; ascii && k < Nome.size(); ++k) {
    ascii = static_cast<unsigned char>(Nome[k]) < 0x80;
    maiusculo[k] = platform::AsciiUpper(Nome[k]);
  }
  const std::string normal = ascii ? std::string() : NormalizarNomeCampo(Nome);
  const std::string_view nome = ascii ? std::string_view(maiusculo, Nome.size()) : std::string_view(normal);
  for (size_t i = 0; i < campos_.size(); ++i) {
    if (campos_[i] == nome) return static_cast<int>(i);
  }
  return -1;
}

int TvrUpdDBFlatFile::IndiceCampo(std::string_view Nome) const {
  const int posicao = FieldPosition(Nome);
  if (posicao < 0) throw Exception("O campo \"" + std::string(Nome) + "\" não existe.");
  return posicao;
}

bool TvrUpdDBFlatFile::CampoExiste(std::string_view Nome) const { return FieldPosition(Nome) >= 0; }

void TvrUpdDBFlatFile::DefinirEstrutura(std::string_view Texto) {
  qtdeCamposTexto_ = ContarCampos(Texto);
  DispararDefinirCampos();
}

int TvrUpdDBFlatFile::ContarCampos(std::string_view Texto) {
  std::string_view primeira;
  if (!TextLineCursor(Texto).Next(primeira)) return 0;
  // The field count of a text is always counted with ";", whatever the
  // table's separator.
  return ContarTokens(primeira, ";");
}

void TvrUpdDBFlatFile::DispararDefinirCampos() {
  if (!OnDefinirCampos) return;
  campos_.clear();
  valores_.clear();
  OnDefinirCampos(*this);
}

void TvrUpdDBFlatFile::ValidarQtdeCampos() const {
  if (campos_.size() > valores_.size()) {
    throw Exception(Traduzir(1, static_cast<int>(campos_.size()), static_cast<int>(valores_.size())));
  }
}

std::string TvrUpdDBFlatFile::FormatarValor(std::string_view Valor) const {
  // Neither the separator nor a line break may enter a value: either would
  // split its record when the table is read again.
  // (Every value of every record passes here: one pass over its bytes, not
  // a search of the three characters for each.)
  if (std::none_of(Valor.begin(), Valor.end(), [this](char c) { return c == separador_ || c == '\r' || c == '\n'; })) {
    return Trim(Valor);
  }
  return Trim(RemoverCaractere(RemoverCaractere(RemoverCaractere(Valor, separador_), '\r'), '\n'));
}

std::string TvrUpdDBFlatFile::TextoCampo(int N) const {
  if (Bof() || Eof() || N < 0) return std::string();
  return std::string(ValueInRecord(posicao_, N));
}

std::string TvrUpdDBFlatFile::ValorCampo(std::string_view Nome) const {
  return FormatarValor(valores_[static_cast<size_t>(IndiceCampo(Nome))]);
}

void TvrUpdDBFlatFile::DefinirValorCampo(std::string_view Nome, std::string_view Valor) {
  valores_[static_cast<size_t>(IndiceCampo(Nome))] = FormatarValor(Valor);
}

bool TvrUpdDBFlatFile::CampoVazio(std::string_view Nome) const { return ValorCampo(Nome).empty(); }

bool TvrUpdDBFlatFile::Bof() const { return posicao_ < 0 || Linhas.Empty(); }

bool TvrUpdDBFlatFile::Eof() const { return posicao_ >= QtdeRegistros() || Linhas.Empty(); }

bool TvrUpdDBFlatFile::IrPara(int Indice) {
  ValidarQtdeCampos();
  if (Linhas.Empty() || Indice < -1 || Indice > QtdeRegistros()) return false;
  posicao_ = Indice;
  // Every value is TextoCampo of its field; the line is read once, field by
  // field, instead of once from its start for every field.
  LineFields campos(!Bof() && !Eof() ? Linhas.At(posicao_) : std::string_view(), separador_);
  for (std::string& valor : valores_) valor.assign(campos.NextField());
  return true;
}

bool TvrUpdDBFlatFile::Primeiro() { return IrPara(0); }

bool TvrUpdDBFlatFile::Ultimo() { return IrPara(QtdeRegistros() - 1); }

bool TvrUpdDBFlatFile::Proximo() { return !Eof() && IrPara(posicao_ + 1); }

bool TvrUpdDBFlatFile::Anterior() { return !Bof() && IrPara(posicao_ - 1); }

std::string_view TvrUpdDBFlatFile::ValueInRecord(int Registro, int Campo) const {
  // The fields of the line as IrPara reads them: a line never holds a line
  // break, nor a field the separator, so FormatarValor keeps the value as it
  // is.
  LineFields campos(Linhas.At(Registro), separador_);
  for (int k = 0; k < Campo; ++k) campos.NextField();
  return campos.NextField();
}

bool TvrUpdDBFlatFile::Localizar(std::string_view Campo1, std::string_view Campo2, std::string_view Valor1,
                                 std::string_view Valor2) {
  const std::string valor1 = Maiusculas(Valor1);
  const std::string valor2 = Maiusculas(Valor2);
  // The records are read from their lines; the cursor ends where a walk
  // from the first record with ValorCampo would leave it.
  Primeiro();
  if (Eof()) return false;
  const int campo1 = IndiceCampo(Campo1);
  int campo2 = -1;
  for (int registro = 0; registro < QtdeRegistros(); ++registro) {
    if (!EqualsIgnoringCase(ValueInRecord(registro, campo1), valor1)) continue;
    if (campo2 < 0) {
      IrPara(registro);
      campo2 = IndiceCampo(Campo2);
    }
    if (EqualsIgnoringCase(ValueInRecord(registro, campo2), valor2)) {
      IrPara(registro);
      return true;
    }
  }
  IrPara(QtdeRegistros());
  return false;
}

void TvrUpdDBFlatFile::LimparBuffer() {
  buffer_.clear();
  valuesInBuffer_ = 0;
}

void TvrUpdDBFlatFile::AdicionarValor(std::string_view Valor) {
  if (valuesInBuffer_ > 0) buffer_ += separador_;
  buffer_ += FormatarValor(Valor);
  ++valuesInBuffer_;
}

std::size_t TvrUpdDBFlatFile::CurrentRecordIndex() const {
  if (posicao_ < 0 || posicao_ >= QtdeRegistros()) {
    throw Exception("Índice da lista fora dos limites (" + std::to_string(posicao_) + ")");
  }
  return static_cast<size_t>(posicao_);
}

void TvrUpdDBFlatFile::Gravar() {
  ValidarQtdeCampos();
  size_t registro;
  try {
    registro = CurrentRecordIndex();
  } catch (...) {
    LimparBuffer();
    throw;
  }
  for (const std::string& valor : valores_) AdicionarValor(valor);
  Linhas.Set(static_cast<int>(registro), buffer_);
  ++changeCount_;
  LimparBuffer();
}

void TvrUpdDBFlatFile::Adicionar() {
  Linhas.PushBack(std::string_view());
  ++changeCount_;
  Ultimo();
}

void TvrUpdDBFlatFile::Excluir() {
  const int registro = static_cast<int>(CurrentRecordIndex());
  Linhas.Erase(registro);
  ++changeCount_;
  CompactIfWorthIt();
  Anterior();
}

void TvrUpdDBFlatFile::AppendLine(std::string_view Linha) {
  Linhas.PushBack(Linha);
  ++changeCount_;
}

void TvrUpdDBFlatFile::CompactIfWorthIt() {
  if (Linhas.WorthCompacting()) Linhas.Compact();
}

void TvrUpdDBFlatFile::Limpar() {
  Linhas.Clear();
  ++changeCount_;
  posicao_ = -1;
  LimparBuffer();
}

std::string TvrUpdDBFlatFile::GetTexto() {
  std::string texto;
  Linhas.AppendCRLF(texto);
  if (!Linhas.Empty()) IrPara(0);
  return texto;
}

void TvrUpdDBFlatFile::SetTexto(std::string_view Texto) {
  DefinirEstrutura(Texto);
  Linhas.Assign(Texto);
  ++changeCount_;
}

bool TvrUpdDBFlatFile::CarregarArquivo(const std::string& Arquivo) {
  platform::ReentrantGuard guarda(trava_);
  const std::string caminho = HostPath(Arquivo);
  const bool repassado = PrivateFile && HasHandedOverList(caminho);
  // A list no program wrote for this one (which was started by hand) is
  // not even read when it may count as absent.
  if (PrivateFile && !repassado && AbsentUnlessHandedOver) return false;
  std::string texto;
  platform::ReadFileInfo dono;
  const int erro = platform::ReadFileNoFollow(caminho, texto, &dono, kMaxArquivoTabela);
  const auto recusar = [&](const std::string& motivo) { throw Exception(UnreadFileText(Arquivo, motivo)); };
  if (erro == ENOENT || erro == ENOTDIR) {
    // A list written for this run must be there: without it the step that
    // needs it does not happen.
    if (repassado) recusar("não existe mais");
    return false;
  }
  if (erro == ELOOP || erro == EINVAL) {
    if (PrivateFile) recusar(erro == ELOOP ? "é um link" : "não é um arquivo comum");
    return false;
  }
  if (erro != 0 && erro != EFBIG) {
    throw Exception("Erro ao ler o arquivo \"" + Arquivo + "\": " + MensagemErroSistema(erro));
  }
  if (PrivateFile && !dono.ownedByUser) recusar("pertence a outro usuário");
  if (PrivateFile && dono.writableByOthers) recusar("outros usuários podem alterá-lo");
  if (erro == EFBIG) recusar(TooLargeReason(static_cast<std::uint64_t>(dono.identity.size), kMaxArquivoTabela));
  if (PrivateFile && !IsHandedOverList(caminho, texto)) {
    recusar("não foi gravado pelo vrLoader deste usuário para esta execução");
  }
  Linhas.Assign(texto);
  ++changeCount_;
  DefinirEstrutura(texto);
  readIdentity_ = dono.identity;
  OnLoaded(texto);
  if (!Linhas.Empty()) IrPara(0);
  return true;
}

void TvrUpdDBFlatFile::SalvarArquivo(const std::string& Arquivo) { SalvarArquivo(Arquivo, true); }

void TvrUpdDBFlatFile::SalvarArquivo(const std::string& Arquivo, bool EsperarDisco) {
  platform::ReentrantGuard guarda(trava_);
  std::string texto;
  WriteWholeFile(Arquivo, EsperarDisco, texto);
}

platform::FileIdentity TvrUpdDBFlatFile::WriteWholeFile(const std::string& Arquivo, bool EsperarDisco,
                                                       std::string& Texto) {
  // Best effort: the new content takes the name by a rename, which a mark
  // that stays does not stop.
  (void)RemoverSomenteLeitura(Arquivo);
  platform::ReplaceOptions opcoes;
  opcoes.sync = EsperarDisco;
  opcoes.role = PrivateFile ? platform::FileRole::PrivateList : platform::FileRole::SharedLogFile;
  platform::ReplaceResult resultado;
  Texto.clear();
  Linhas.AppendCRLF(Texto);
  const std::string caminho = HostPath(Arquivo);
  const int erro = platform::ReplaceFileContents(caminho, Texto, opcoes, &resultado);
  replacedLink_ = erro == 0 && resultado.linkReplaced;
  if (erro != 0) throw Exception("Erro ao gravar o arquivo \"" + Arquivo + "\": " + MensagemErroSistema(erro));
  if (PrivateFile) RegisterHandedOverList(caminho, Texto);
  return resultado.identity;
}

}  // namespace vr
