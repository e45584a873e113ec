#include "core/tables/uvrUpdDadosHistorico.h"

#include <algorithm>
#include <cerrno>

#include "core/config/IniFile.h"
#include "core/text/TextLines.h"
#include "core/text/aCRC32.h"
#include "core/system/uvrFuncoesAPI.h"
#include "core/system/uvrUpdConstante.h"
#include "core/system/Exception.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/system/uvrUpdUtil.h"
#include "core/system/HostPath.h"
#include "platform/host_file_identity.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_replace.h"
#include "platform/host_file_status.h"
#include "platform/host_file_streams.h"
#include "platform/host_paths.h"

namespace vr {

TvrUpdDadosHistorico::TvrUpdDadosHistorico() {
  AddFields({"cdSistema", "nmComputador", "nmObjeto", "nuControle", "cdTipoOperacao", "lcArquivo",
                   "tmArquivo", "dtHrArquivo"});
}

bool TvrUpdDadosHistorico::RegistraTamanhoData(int Tipo) {
  return Tipo == opUpdateIfVersionDiffers || Tipo == opUpdateIfVersionLower;
}

std::string TvrUpdDadosHistorico::NewRecordsFile(const std::string& Arquivo) { return Arquivo + ".novos"; }

namespace {

// Marks the changes made while it lives as a registration's (or a reading's):
// they do not make the table count as changed otherwise. The mark is given
// back as it was found, so that one inside another leaves the outer one's.
class RegistrationScope {
 public:
  explicit RegistrationScope(bool& Marca) : flag_(Marca), flagBefore_(Marca) { flag_ = true; }
  ~RegistrationScope() { flag_ = flagBefore_; }
  RegistrationScope(const RegistrationScope&) = delete;
  RegistrationScope& operator=(const RegistrationScope&) = delete;

 private:
  bool& flag_;
  const bool flagBefore_;
};

constexpr int kSystemField = 0;
constexpr int kObjectField = 2;
constexpr int kOperationField = 4;

// The first line of the file of new records: the size and the CRC-32 of the
// history they follow.
std::string NewRecordsHeader(std::int64_t Tamanho, std::uint32_t Crc) {
  return std::to_string(Tamanho) + ";" + std::to_string(Crc) + "\r\n";
}

// The records of the file of new records beyond which the history is
// written whole, so that reading it stays a small part of reading the
// history.
std::size_t NewRecordsLimit(int Registros) { return std::max<std::size_t>(1024, static_cast<std::size_t>(Registros)); }

}  // namespace

void TvrUpdDadosHistorico::ReadKey(std::string_view Linha, RecordKey& Destino) const {
  std::string_view pecas[kOperationField + 1];
  LineFields campos(Linha, Separador());
  for (std::string_view& peca : pecas) peca = campos.NextField();
  Destino.systemKey.assign(pecas[kSystemField]);
  Destino.objectKey = Maiusculas(pecas[kObjectField]);
  Destino.operationText = Maiusculas(pecas[kOperationField]);
  std::int32_t tipo = 0;
  Destino.operationValid = ParseInteger(pecas[kOperationField], tipo);
  Destino.operationKey = tipo;
}

void TvrUpdDadosHistorico::OnLoaded(std::string_view Texto) {
  // The history is only ever written whole (through a rename): its last
  // line is a record, with its line break or without (written by hand).
  historySize_ = static_cast<std::int64_t>(Texto.size());
  historyCrc_ = CRC32Buffer(Texto.data(), Texto.size());
}

void TvrUpdDadosHistorico::MarkIndexCurrent() {
  indexVersion_ = Versao();
  indexGeneration_ = Linhas.Generation();
}

void TvrUpdDadosHistorico::EnsureIndex() {
  if (IndexCurrent()) return;
  const int slots = Linhas.Slots();
  keys_.assign(static_cast<size_t>(slots), RecordKey());
  byObject_.clear();
  byObject_.reserve(static_cast<size_t>(QtdeRegistros()));
  invalidSlots_.clear();
  for (int slot = 0; slot < slots; ++slot) {
    if (!Linhas.SlotLive(slot)) continue;
    ReadKey(Linhas.SlotText(slot), keys_[static_cast<size_t>(slot)]);
    IndexSlot(slot);
  }
  MarkIndexCurrent();
}

void TvrUpdDadosHistorico::IndexSlot(int Slot) {
  const RecordKey& chave = keys_[static_cast<size_t>(Slot)];
  std::vector<int>& slots = byObject_[chave.objectKey];
  slots.insert(std::upper_bound(slots.begin(), slots.end(), Slot), Slot);
  if (!chave.operationValid) invalidSlots_.insert(Slot);
}

void TvrUpdDadosHistorico::UnindexSlot(int Slot) {
  const RecordKey& chave = keys_[static_cast<size_t>(Slot)];
  const auto lista = byObject_.find(chave.objectKey);
  if (lista != byObject_.end()) {
    std::vector<int>& slots = lista->second;
    const auto it = std::lower_bound(slots.begin(), slots.end(), Slot);
    if (it != slots.end() && *it == Slot) slots.erase(it);
    if (slots.empty()) byObject_.erase(lista);
  }
  invalidSlots_.erase(Slot);
}

void TvrUpdDadosHistorico::Gravar() {
  const bool acompanhar = IndexCurrent();
  const int slot = Bof() || Eof() ? -1 : Linhas.SlotAt(Posicao());
  TvrUpdDBFlatFile::Gravar();
  MarkChanged();
  if (!acompanhar) return;
  UnindexSlot(slot);
  ReadKey(Linhas.SlotText(slot), keys_[static_cast<size_t>(slot)]);
  IndexSlot(slot);
  MarkIndexCurrent();
}

void TvrUpdDadosHistorico::Adicionar() {
  const bool acompanhar = IndexCurrent();
  TvrUpdDBFlatFile::Adicionar();
  MarkChanged();
  if (!acompanhar) return;
  const int slot = Linhas.Slots() - 1;
  keys_.resize(static_cast<size_t>(Linhas.Slots()));
  ReadKey(Linhas.SlotText(slot), keys_[static_cast<size_t>(slot)]);
  IndexSlot(slot);
  MarkIndexCurrent();
}

void TvrUpdDadosHistorico::Excluir() {
  const bool acompanhar = IndexCurrent();
  const int slot = Bof() || Eof() ? -1 : Linhas.SlotAt(Posicao());
  const std::uint64_t geracao = Linhas.Generation();
  TvrUpdDBFlatFile::Excluir();
  MarkChanged();
  // Renumbered slots: the index is built again when next needed.
  if (!acompanhar || Linhas.Generation() != geracao) return;
  UnindexSlot(slot);
  keys_.resize(static_cast<size_t>(Linhas.Slots()));
  MarkIndexCurrent();
}

void TvrUpdDadosHistorico::Limpar() {
  TvrUpdDBFlatFile::Limpar();
  changedOtherwise_ = true;
}

void TvrUpdDadosHistorico::SetTexto(std::string_view Texto) {
  TvrUpdDBFlatFile::SetTexto(Texto);
  changedOtherwise_ = true;
}

int TvrUpdDadosHistorico::SlotOfKey(const std::string& Sistema, const std::string& Objeto, int Tipo) {
  EnsureIndex();
  if (const auto lista = byObject_.find(Objeto); lista != byObject_.end()) {
    for (const int slot : lista->second) {
      const RecordKey& chave = keys_[static_cast<size_t>(slot)];
      if (chave.operationValid && chave.operationKey == Tipo && chave.systemKey == Sistema) return slot;
    }
  }
  return -1;
}

bool TvrUpdDadosHistorico::FindObjectRecord(const std::string& NmObjeto, int Operacao) {
  Primeiro();
  if (Eof()) return false;
  EnsureIndex();
  const std::string tipo = std::to_string(Operacao);
  if (const auto lista = byObject_.find(Maiusculas(NmObjeto)); lista != byObject_.end()) {
    for (const int slot : lista->second) {
      if (keys_[static_cast<size_t>(slot)].operationText == tipo) {
        IrPara(Linhas.PositionOfSlot(slot));
        return true;
      }
    }
  }
  IrPara(QtdeRegistros());
  return false;
}

void TvrUpdDadosHistorico::ApplyRegistration(std::string_view Linha) {
  RecordKey chave;
  ReadKey(Linha, chave);
  if (!chave.operationValid) return;  // never written by a registration
  const int anterior = SlotOfKey(chave.systemKey, chave.objectKey, chave.operationKey);
  // As RegistrarAtualizacao leaves the table: the new record last, the one
  // it replaces gone.
  AppendLine(Linha);
  const int slot = Linhas.Slots() - 1;
  keys_.resize(static_cast<size_t>(Linhas.Slots()));
  keys_[static_cast<size_t>(slot)] = std::move(chave);
  IndexSlot(slot);
  MarkIndexCurrent();
  if (anterior >= 0) {
    IrPara(Linhas.PositionOfSlot(anterior));
    Excluir();
  }
}

void TvrUpdDadosHistorico::RegistrarAtualizacao(const std::string& CdSistema, const std::string& NmObjeto,
                                                const std::string& NuControle, int Tipo,
                                                const std::string& Arquivo, TvrUpdLog& Log) {
  const std::string objeto = Maiusculas(NmObjeto);
  if (!computerNameRead_) {
    computerName_ = Maiusculas(NomeCompletoComputador());
    computerNameRead_ = true;
  }
  const std::string& computador = computerName_;

  // The record under the same key is found through the index; a record with
  // a bad operation code before it (or anywhere, when there is none) raises
  // its error, as a walk from the first record converting each code would.
  int achado = -1;  // the slot of the record under the same key
  Primeiro();
  if (!Eof()) {
    achado = SlotOfKey(CdSistema, objeto, Tipo);
    const int limite = achado >= 0 ? achado : Linhas.Slots();
    if (!invalidSlots_.empty() && *invalidSlots_.begin() < limite) {
      const int registro = Linhas.PositionOfSlot(*invalidSlots_.begin());
      IrPara(registro);
      ToInteger(ValueInRecord(registro, IndiceCampo("cdTipoOperacao")));
    }
  }

  std::string tamanho, dataHora;
  if (RegistraTamanhoData(Tipo)) ObterInfoArquivo(Arquivo, tamanho, dataHora);
  Log.AdicionarItem("Arquivo: " + Arquivo + " - Tamanho: " + tamanho + " - Data e hora: " + dataHora);

  // The new record goes to the end and the one it replaces goes: the table
  // the registration leaves. The cursor ends on the new record.
  try {
    const RegistrationScope registro(registering_);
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
    pendingLines_.emplace_back(Linha(QtdeRegistros() - 1));
    if (achado >= 0) {
      IrPara(Linhas.PositionOfSlot(achado));
      Excluir();
      Ultimo();
    }
  } catch (...) {
    changedOtherwise_ = true;  // half a registration: the next save writes the history whole
    throw;
  }
}

void TvrUpdDadosHistorico::AtualizarDadosArquivos(const std::vector<std::string>& Arquivos, TvrUpdLog& Log) {
  if (Arquivos.empty()) return;
  // A damaged operation code anywhere is an error, raised here (cursor on
  // that record) before any record has been refreshed.
  Primeiro();
  if (Eof()) return;
  EnsureIndex();
  if (!invalidSlots_.empty()) {
    IrPara(Linhas.PositionOfSlot(*invalidSlots_.begin()));
    ToInteger(ValorCampo("cdTipoOperacao"));
  }
  const int campoObjeto = IndiceCampo("nmObjeto");
  for (const std::string& arquivo : Arquivos) {
    const std::string nome = Maiusculas(platform::NamePart(arquivo));
    const auto lista = byObject_.find(nome);
    // A copy: writing a record keeps the slots but may touch the lists.
    const std::vector<int> slots = lista == byObject_.end() ? std::vector<int>() : lista->second;
    for (const int slot : slots) {
      const int registro = Linhas.PositionOfSlot(slot);
      if (ValueInRecord(registro, campoObjeto) != nome ||
          !RegistraTamanhoData(keys_[static_cast<size_t>(slot)].operationKey)) {
        continue;
      }
      IrPara(registro);
      std::string tamanho, dataHora;
      ObterInfoArquivo(arquivo, tamanho, dataHora);
      Log.AdicionarItem(" - Arquivo: " + arquivo + " - Tamanho: " + tamanho + " - Data e hora: " + dataHora);
      LimparBuffer();
      DefinirValorCampo("lcArquivo", arquivo);
      DefinirValorCampo("tmArquivo", tamanho);
      DefinirValorCampo("dtHrArquivo", dataHora);
      Gravar();
    }
    IrPara(QtdeRegistros());
  }
}

// ---------------------------------------------------------------------------
// Files

bool TvrUpdDadosHistorico::CarregarArquivo(const std::string& Arquivo) {
  platform::ReentrantGuard guarda(Trava());
  // Until this reading ends well the table does not hold the files, and is
  // never saved over them.
  readFailed_ = true;
  incompleteLine_.clear();
  historySize_ = 0;
  historyCrc_ = 0;
  bool existe = false;
  {
    const RegistrationScope leitura(registering_);
    existe = TvrUpdDBFlatFile::CarregarArquivo(Arquivo);
  }
  const std::string caminho = HostPath(Arquivo);
  pathText_ = Arquivo;
  historyIdentity_ = existe ? ReadIdentity() : platform::FileIdentity();
  const std::size_t antes = static_cast<std::size_t>(QtdeRegistros());
  ReadNewRecords(caminho, existe);
  historyPath_ = caminho;
  pendingLines_.clear();
  changedOtherwise_ = false;
  readFailed_ = false;
  if (!Linhas.Empty()) IrPara(0);
  return existe || static_cast<std::size_t>(QtdeRegistros()) != antes || newRecordsInFile_ > 0;
}

void TvrUpdDadosHistorico::ReadNewRecords(const std::string& Caminho, bool HistoricoExiste) {
  newRecordsInFile_ = 0;
  newRecordsIdentity_ = platform::FileIdentity();
  const std::string arquivoNovos = NewRecordsFile(Caminho);
  // Records of another version of the history (already written into it)
  // are not applied again. The first line is read alone first: a file that
  // follows another version costs no read of its records, whatever its size.
  const std::string cabecalho = NewRecordsHeader(historySize_, historyCrc_);
  const std::string_view linhaCabecalho = std::string_view(cabecalho).substr(0, cabecalho.size() - 2);
  const auto segueEsteHistorico = [&](std::string_view inicio) {
    return inicio.size() > linhaCabecalho.size() && inicio.substr(0, linhaCabecalho.size()) == linhaCabecalho &&
           (inicio[linhaCabecalho.size()] == '\r' || inicio[linhaCabecalho.size()] == '\n');
  };
  std::string texto;
  std::int64_t tamanho = 0;
  // Missing, a link or not a plain file: no records; the next save puts a
  // plain file in its place.
  if (platform::ReadFileStart(arquivoNovos, cabecalho.size(), texto, tamanho) != 0 || !segueEsteHistorico(texto)) {
    return;
  }
  platform::ReadFileInfo info;
  const int erro = platform::ReadFileNoFollow(arquivoNovos, texto, &info, kMaxArquivoTabela);
  // Only the records of the history's owner or of the running user count:
  // another user who may write the folder, but not replace the history (a
  // sticky folder), would otherwise claim versions never installed. Left
  // out, the file goes at the next whole write.
  if ((erro == 0 || erro == EFBIG) && !info.ownedByUser &&
      !(HistoricoExiste && info.identity.owner == historyIdentity_.owner)) {
    return;
  }
  if (erro == EFBIG) {
    throw Exception(UnreadFileText(NewRecordsFile(pathText_),
                                        TooLargeReason(static_cast<std::uint64_t>(info.identity.size),
                                                           kMaxArquivoTabela)));
  }
  // Read again whole, it may have changed since its first line was read.
  if (erro != 0 || !segueEsteHistorico(texto)) return;
  if (!HistoricoExiste) Limpar();
  // The file is only ever appended to, a whole line at a time: a last line
  // without its line break was cut short by a stop in the middle of an
  // append, and was never a record.
  TextLineCursor linhas(texto, UnterminatedLastLine::IsTorn);
  std::string_view linha;
  linhas.Next(linha);  // the first line, checked above
  {
    const RegistrationScope leitura(registering_);
    while (linhas.Next(linha)) {
      if (linha.empty()) continue;
      ApplyRegistration(linha);
      ++newRecordsInFile_;
    }
  }
  incompleteLine_.assign(linhas.Torn());
  // More can be appended only after a whole last line: the next record
  // would be glued onto the piece.
  if (incompleteLine_.empty()) newRecordsIdentity_ = info.identity;
  CompactIfWorthIt();
}

void TvrUpdDadosHistorico::SalvarArquivo(const std::string& Arquivo) { SalvarArquivo(Arquivo, true, true); }

void TvrUpdDadosHistorico::SalvarArquivo(const std::string& Arquivo, bool EsperarDisco) {
  SalvarArquivo(Arquivo, EsperarDisco, true);
}

std::string TvrUpdDadosHistorico::SalvarArquivo(const std::string& Arquivo, bool EsperarDisco, bool Consolidar) {
  platform::ReentrantGuard guarda(Trava());
  if (readFailed_) {
    throw Exception("O histórico \"" + Arquivo + "\" não foi gravado: a sua leitura falhou, e ele fica como está.");
  }
  // The name of the file last loaded or saved is not looked up again for
  // each record: AppendNewRecords checks that the history there is the same.
  const std::string caminho = Arquivo == pathText_ ? historyPath_ : HostPath(Arquivo);
  if (!changedOtherwise_ && caminho == historyPath_) {
    if (pendingLines_.empty() && !(Consolidar && newRecordsInFile_ > 0)) {
      SetReplacedLink(false);
      return std::string();  // the files already hold the table
    }
    if (!Consolidar && newRecordsInFile_ + pendingLines_.size() <= NewRecordsLimit(QtdeRegistros()) &&
        AppendNewRecords(caminho, EsperarDisco)) {
      return NewRecordsFile(Arquivo);
    }
  }
  std::string texto;
  historyIdentity_ = WriteWholeFile(Arquivo, EsperarDisco, texto);
  historySize_ = static_cast<std::int64_t>(texto.size());
  historyCrc_ = CRC32Buffer(texto.data(), texto.size());
  // The history holds every record now. Best effort: a file of new records
  // that cannot be removed names the version before, so it is not read
  // again.
  (void)platform::RemoveFile(NewRecordsFile(caminho));
  historyPath_ = caminho;
  pathText_ = Arquivo;
  newRecordsIdentity_ = platform::FileIdentity();
  newRecordsInFile_ = 0;
  pendingLines_.clear();
  changedOtherwise_ = false;
  return Arquivo;
}

bool TvrUpdDadosHistorico::AppendNewRecords(const std::string& Caminho, bool EsperarDisco) {
  // The records follow the version of the history that was read or written:
  // one changed by someone else since must be written again with them.
  platform::FileIdentity agora;
  const int erro = platform::IdentifyFile(Caminho, agora);
  if (erro == 0 ? !(agora == historyIdentity_) : (erro != ENOENT || historyIdentity_.Known())) return false;
  std::string novos;
  for (const std::string& linha : pendingLines_) {
    novos += linha;
    novos += "\r\n";
  }
  const std::string arquivoNovos = NewRecordsFile(Caminho);
  if (newRecordsInFile_ == 0) {
    // A new file (replacing whatever stood at its name), made whole.
    platform::ReplaceOptions opcoes;
    opcoes.sync = EsperarDisco;
    opcoes.role = platform::FileRole::SharedLogFile;
    platform::ReplaceResult resultado;
    if (platform::ReplaceFileContents(arquivoNovos, NewRecordsHeader(historySize_, historyCrc_) + novos, opcoes,
                                      &resultado) != 0) {
      return false;
    }
    newRecordsIdentity_ = resultado.identity;
    SetReplacedLink(resultado.linkReplaced);
  } else {
    platform::FileIdentity identidade;
    if (!newRecordsIdentity_.Known() ||
        platform::AppendFileContents(arquivoNovos, novos, newRecordsIdentity_, identidade, EsperarDisco) != 0) {
      return false;
    }
    newRecordsIdentity_ = identidade;
    SetReplacedLink(false);
  }
  newRecordsInFile_ += pendingLines_.size();
  pendingLines_.clear();
  return true;
}

}  // namespace vr
