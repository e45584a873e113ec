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
  AdicionarCampos({"cdSistema", "nmComputador", "nmObjeto", "nuControle", "cdTipoOperacao", "lcArquivo",
                   "tmArquivo", "dtHrArquivo"});
}

bool TvrUpdDadosHistorico::RegistraTamanhoData(int Tipo) {
  return Tipo == opAtualizarSeVersaoDiferente || Tipo == opAtualizarSeVersaoMenor;
}

std::string TvrUpdDadosHistorico::ArquivoDeNovos(const std::string& Arquivo) { return Arquivo + ".novos"; }

namespace {

// Marks the changes made while it lives as a registration's (or a reading's):
// they do not make the table count as changed otherwise. The mark is given
// back as it was found, so that one inside another leaves the outer one's.
class Registrando {
 public:
  explicit Registrando(bool& Marca) : marca_(Marca), antes_(Marca) { marca_ = true; }
  ~Registrando() { marca_ = antes_; }
  Registrando(const Registrando&) = delete;
  Registrando& operator=(const Registrando&) = delete;

 private:
  bool& marca_;
  const bool antes_;
};

constexpr int kCampoSistema = 0;
constexpr int kCampoObjeto = 2;
constexpr int kCampoTipo = 4;

// The first line of the file of new records: the size and the CRC-32 of the
// history they follow.
std::string Cabecalho(std::int64_t Tamanho, std::uint32_t Crc) {
  return std::to_string(Tamanho) + ";" + std::to_string(Crc) + "\r\n";
}

// The records of the file of new records beyond which the history is
// written whole, so that reading it stays a small part of reading the
// history.
std::size_t LimiteNovos(int Registros) { return std::max<std::size_t>(1024, static_cast<std::size_t>(Registros)); }

}  // namespace

void TvrUpdDadosHistorico::LerChave(std::string_view Linha, Chave& Destino) const {
  std::string_view pecas[kCampoTipo + 1];
  LineFields campos(Linha, Separador());
  for (std::string_view& peca : pecas) peca = campos.Proximo();
  Destino.sistema.assign(pecas[kCampoSistema]);
  Destino.objeto = Maiusculas(pecas[kCampoObjeto]);
  Destino.tipoTexto = Maiusculas(pecas[kCampoTipo]);
  std::int32_t tipo = 0;
  Destino.tipoValido = ParseInteger(pecas[kCampoTipo], tipo);
  Destino.tipo = tipo;
}

void TvrUpdDadosHistorico::AoCarregar(std::string_view Texto) {
  // The history is only ever written whole (through a rename): its last
  // line is a record, with its line break or without (written by hand).
  tamanhoHistorico_ = static_cast<std::int64_t>(Texto.size());
  crcHistorico_ = CRC32Buffer(Texto.data(), Texto.size());
}

void TvrUpdDadosHistorico::MarcarIndiceAtual() {
  versaoIndice_ = Versao();
  geracaoIndice_ = Linhas.Generation();
}

void TvrUpdDadosHistorico::GarantirIndice() {
  if (IndiceAtual()) return;
  const int slots = Linhas.Slots();
  chaves_.assign(static_cast<size_t>(slots), Chave());
  porObjeto_.clear();
  porObjeto_.reserve(static_cast<size_t>(QtdeRegistros()));
  invalidos_.clear();
  for (int slot = 0; slot < slots; ++slot) {
    if (!Linhas.SlotLive(slot)) continue;
    LerChave(Linhas.SlotText(slot), chaves_[static_cast<size_t>(slot)]);
    Indexar(slot);
  }
  MarcarIndiceAtual();
}

void TvrUpdDadosHistorico::Indexar(int Slot) {
  const Chave& chave = chaves_[static_cast<size_t>(Slot)];
  std::vector<int>& slots = porObjeto_[chave.objeto];
  slots.insert(std::upper_bound(slots.begin(), slots.end(), Slot), Slot);
  if (!chave.tipoValido) invalidos_.insert(Slot);
}

void TvrUpdDadosHistorico::Desindexar(int Slot) {
  const Chave& chave = chaves_[static_cast<size_t>(Slot)];
  const auto lista = porObjeto_.find(chave.objeto);
  if (lista != porObjeto_.end()) {
    std::vector<int>& slots = lista->second;
    const auto it = std::lower_bound(slots.begin(), slots.end(), Slot);
    if (it != slots.end() && *it == Slot) slots.erase(it);
    if (slots.empty()) porObjeto_.erase(lista);
  }
  invalidos_.erase(Slot);
}

void TvrUpdDadosHistorico::Gravar() {
  const bool acompanhar = IndiceAtual();
  const int slot = Bof() || Eof() ? -1 : Linhas.SlotAt(Posicao());
  TvrUpdDBFlatFile::Gravar();
  MarcarAlterado();
  if (!acompanhar) return;
  Desindexar(slot);
  LerChave(Linhas.SlotText(slot), chaves_[static_cast<size_t>(slot)]);
  Indexar(slot);
  MarcarIndiceAtual();
}

void TvrUpdDadosHistorico::Adicionar() {
  const bool acompanhar = IndiceAtual();
  TvrUpdDBFlatFile::Adicionar();
  MarcarAlterado();
  if (!acompanhar) return;
  const int slot = Linhas.Slots() - 1;
  chaves_.resize(static_cast<size_t>(Linhas.Slots()));
  LerChave(Linhas.SlotText(slot), chaves_[static_cast<size_t>(slot)]);
  Indexar(slot);
  MarcarIndiceAtual();
}

void TvrUpdDadosHistorico::Excluir() {
  const bool acompanhar = IndiceAtual();
  const int slot = Bof() || Eof() ? -1 : Linhas.SlotAt(Posicao());
  const std::uint64_t geracao = Linhas.Generation();
  TvrUpdDBFlatFile::Excluir();
  MarcarAlterado();
  // Renumbered slots: the index is built again when next needed.
  if (!acompanhar || Linhas.Generation() != geracao) return;
  Desindexar(slot);
  chaves_.resize(static_cast<size_t>(Linhas.Slots()));
  MarcarIndiceAtual();
}

void TvrUpdDadosHistorico::Limpar() {
  TvrUpdDBFlatFile::Limpar();
  alterado_ = true;
}

void TvrUpdDadosHistorico::SetTexto(std::string_view Texto) {
  TvrUpdDBFlatFile::SetTexto(Texto);
  alterado_ = true;
}

int TvrUpdDadosHistorico::SlotDaChave(const std::string& Sistema, const std::string& Objeto, int Tipo) {
  GarantirIndice();
  if (const auto lista = porObjeto_.find(Objeto); lista != porObjeto_.end()) {
    for (const int slot : lista->second) {
      const Chave& chave = chaves_[static_cast<size_t>(slot)];
      if (chave.tipoValido && chave.tipo == Tipo && chave.sistema == Sistema) return slot;
    }
  }
  return -1;
}

bool TvrUpdDadosHistorico::LocalizarObjeto(const std::string& NmObjeto, int Operacao) {
  Primeiro();
  if (Eof()) return false;
  GarantirIndice();
  const std::string tipo = std::to_string(Operacao);
  if (const auto lista = porObjeto_.find(Maiusculas(NmObjeto)); lista != porObjeto_.end()) {
    for (const int slot : lista->second) {
      if (chaves_[static_cast<size_t>(slot)].tipoTexto == tipo) {
        IrPara(Linhas.PositionOfSlot(slot));
        return true;
      }
    }
  }
  IrPara(QtdeRegistros());
  return false;
}

void TvrUpdDadosHistorico::AplicarRegistro(std::string_view Linha) {
  Chave chave;
  LerChave(Linha, chave);
  if (!chave.tipoValido) return;  // never written by a registration
  const int anterior = SlotDaChave(chave.sistema, chave.objeto, chave.tipo);
  // As RegistrarAtualizacao leaves the table: the new record last, the one
  // it replaces gone.
  AcrescentarLinha(Linha);
  const int slot = Linhas.Slots() - 1;
  chaves_.resize(static_cast<size_t>(Linhas.Slots()));
  chaves_[static_cast<size_t>(slot)] = std::move(chave);
  Indexar(slot);
  MarcarIndiceAtual();
  if (anterior >= 0) {
    IrPara(Linhas.PositionOfSlot(anterior));
    Excluir();
  }
}

void TvrUpdDadosHistorico::RegistrarAtualizacao(const std::string& CdSistema, const std::string& NmObjeto,
                                                const std::string& NuControle, int Tipo,
                                                const std::string& Arquivo, TvrUpdLog& Log) {
  const std::string objeto = Maiusculas(NmObjeto);
  if (!computadorLido_) {
    computador_ = Maiusculas(NomeCompletoComputador());
    computadorLido_ = true;
  }
  const std::string& computador = computador_;

  // The record under the same key is found through the index; a record with
  // a bad operation code before it (or anywhere, when there is none) raises
  // its error, as a walk from the first record converting each code would.
  int achado = -1;  // the slot of the record under the same key
  Primeiro();
  if (!Eof()) {
    achado = SlotDaChave(CdSistema, objeto, Tipo);
    const int limite = achado >= 0 ? achado : Linhas.Slots();
    if (!invalidos_.empty() && *invalidos_.begin() < limite) {
      const int registro = Linhas.PositionOfSlot(*invalidos_.begin());
      IrPara(registro);
      ToInteger(ValorNoRegistro(registro, IndiceCampo("cdTipoOperacao")));
    }
  }

  std::string tamanho, dataHora;
  if (RegistraTamanhoData(Tipo)) ObterInfoArquivo(Arquivo, tamanho, dataHora);
  Log.AdicionarItem("Arquivo: " + Arquivo + " - Tamanho: " + tamanho + " - Data e hora: " + dataHora);

  // The new record goes to the end and the one it replaces goes: the table
  // the registration leaves. The cursor ends on the new record.
  try {
    const Registrando registro(registrando_);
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
    pendentes_.emplace_back(Linha(QtdeRegistros() - 1));
    if (achado >= 0) {
      IrPara(Linhas.PositionOfSlot(achado));
      Excluir();
      Ultimo();
    }
  } catch (...) {
    alterado_ = true;  // half a registration: the next save writes the history whole
    throw;
  }
}

void TvrUpdDadosHistorico::AtualizarDadosArquivos(const std::vector<std::string>& Arquivos, TvrUpdLog& Log) {
  if (Arquivos.empty()) return;
  // A damaged operation code anywhere is an error, raised here (cursor on
  // that record) before any record has been refreshed.
  Primeiro();
  if (Eof()) return;
  GarantirIndice();
  if (!invalidos_.empty()) {
    IrPara(Linhas.PositionOfSlot(*invalidos_.begin()));
    ToInteger(ValorCampo("cdTipoOperacao"));
  }
  const int campoObjeto = IndiceCampo("nmObjeto");
  for (const std::string& arquivo : Arquivos) {
    const std::string nome = Maiusculas(platform::NamePart(arquivo));
    const auto lista = porObjeto_.find(nome);
    // A copy: writing a record keeps the slots but may touch the lists.
    const std::vector<int> slots = lista == porObjeto_.end() ? std::vector<int>() : lista->second;
    for (const int slot : slots) {
      const int registro = Linhas.PositionOfSlot(slot);
      if (ValorNoRegistro(registro, campoObjeto) != nome ||
          !RegistraTamanhoData(chaves_[static_cast<size_t>(slot)].tipo)) {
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
  leituraFalhou_ = true;
  linhaIncompleta_.clear();
  tamanhoHistorico_ = 0;
  crcHistorico_ = 0;
  bool existe = false;
  {
    const Registrando leitura(registrando_);
    existe = TvrUpdDBFlatFile::CarregarArquivo(Arquivo);
  }
  const std::string caminho = HostPath(Arquivo);
  textoArquivo_ = Arquivo;
  identidadeHistorico_ = existe ? IdentidadeLida() : platform::FileIdentity();
  const std::size_t antes = static_cast<std::size_t>(QtdeRegistros());
  LerNovos(caminho, existe);
  arquivo_ = caminho;
  pendentes_.clear();
  alterado_ = false;
  leituraFalhou_ = false;
  if (!Linhas.Empty()) IrPara(0);
  return existe || static_cast<std::size_t>(QtdeRegistros()) != antes || novosNoArquivo_ > 0;
}

void TvrUpdDadosHistorico::LerNovos(const std::string& Caminho, bool HistoricoExiste) {
  novosNoArquivo_ = 0;
  identidadeNovos_ = platform::FileIdentity();
  const std::string arquivoNovos = ArquivoDeNovos(Caminho);
  // Records of another version of the history (already written into it)
  // are not applied again. The first line is read alone first: a file that
  // follows another version costs no read of its records, whatever its size.
  const std::string cabecalho = Cabecalho(tamanhoHistorico_, crcHistorico_);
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
      !(HistoricoExiste && info.identity.owner == identidadeHistorico_.owner)) {
    return;
  }
  if (erro == EFBIG) {
    throw Exception(TextoArquivoNaoLido(ArquivoDeNovos(textoArquivo_),
                                        MotivoGrandeDemais(static_cast<std::uint64_t>(info.identity.size),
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
    const Registrando leitura(registrando_);
    while (linhas.Next(linha)) {
      if (linha.empty()) continue;
      AplicarRegistro(linha);
      ++novosNoArquivo_;
    }
  }
  linhaIncompleta_.assign(linhas.Torn());
  // More can be appended only after a whole last line: the next record
  // would be glued onto the piece.
  if (linhaIncompleta_.empty()) identidadeNovos_ = info.identity;
  CompactarSeValer();
}

void TvrUpdDadosHistorico::SalvarArquivo(const std::string& Arquivo) { SalvarArquivo(Arquivo, true, true); }

void TvrUpdDadosHistorico::SalvarArquivo(const std::string& Arquivo, bool EsperarDisco) {
  SalvarArquivo(Arquivo, EsperarDisco, true);
}

std::string TvrUpdDadosHistorico::SalvarArquivo(const std::string& Arquivo, bool EsperarDisco, bool Consolidar) {
  platform::ReentrantGuard guarda(Trava());
  if (leituraFalhou_) {
    throw Exception("O histórico \"" + Arquivo + "\" não foi gravado: a sua leitura falhou, e ele fica como está.");
  }
  // The name of the file last loaded or saved is not looked up again for
  // each record: AnexarNovos checks that the history there is the same.
  const std::string caminho = Arquivo == textoArquivo_ ? arquivo_ : HostPath(Arquivo);
  if (!alterado_ && caminho == arquivo_) {
    if (pendentes_.empty() && !(Consolidar && novosNoArquivo_ > 0)) {
      DefinirLinkSubstituido(false);
      return std::string();  // the files already hold the table
    }
    if (!Consolidar && novosNoArquivo_ + pendentes_.size() <= LimiteNovos(QtdeRegistros()) &&
        AnexarNovos(caminho, EsperarDisco)) {
      return ArquivoDeNovos(Arquivo);
    }
  }
  std::string texto;
  identidadeHistorico_ = GravarInteiro(Arquivo, EsperarDisco, texto);
  tamanhoHistorico_ = static_cast<std::int64_t>(texto.size());
  crcHistorico_ = CRC32Buffer(texto.data(), texto.size());
  // The history holds every record now. Best effort: a file of new records
  // that cannot be removed names the version before, so it is not read
  // again.
  (void)platform::RemoveFile(ArquivoDeNovos(caminho));
  arquivo_ = caminho;
  textoArquivo_ = Arquivo;
  identidadeNovos_ = platform::FileIdentity();
  novosNoArquivo_ = 0;
  pendentes_.clear();
  alterado_ = false;
  return Arquivo;
}

bool TvrUpdDadosHistorico::AnexarNovos(const std::string& Caminho, bool EsperarDisco) {
  // The records follow the version of the history that was read or written:
  // one changed by someone else since must be written again with them.
  platform::FileIdentity agora;
  const int erro = platform::IdentifyFile(Caminho, agora);
  if (erro == 0 ? !(agora == identidadeHistorico_) : (erro != ENOENT || identidadeHistorico_.Known())) return false;
  std::string novos;
  for (const std::string& linha : pendentes_) {
    novos += linha;
    novos += "\r\n";
  }
  const std::string arquivoNovos = ArquivoDeNovos(Caminho);
  if (novosNoArquivo_ == 0) {
    // A new file (replacing whatever stood at its name), made whole.
    platform::ReplaceOptions opcoes;
    opcoes.sync = EsperarDisco;
    opcoes.role = platform::FileRole::SharedLogFile;
    platform::ReplaceResult resultado;
    if (platform::ReplaceFileContents(arquivoNovos, Cabecalho(tamanhoHistorico_, crcHistorico_) + novos, opcoes,
                                      &resultado) != 0) {
      return false;
    }
    identidadeNovos_ = resultado.identity;
    DefinirLinkSubstituido(resultado.linkReplaced);
  } else {
    platform::FileIdentity identidade;
    if (!identidadeNovos_.Known() ||
        platform::AppendFileContents(arquivoNovos, novos, identidadeNovos_, identidade, EsperarDisco) != 0) {
      return false;
    }
    identidadeNovos_ = identidade;
    DefinirLinkSubstituido(false);
  }
  novosNoArquivo_ += pendentes_.size();
  pendentes_.clear();
  return true;
}

}  // namespace vr
