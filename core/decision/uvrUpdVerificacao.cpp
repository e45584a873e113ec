/*
 * Decides, requirement by requirement, which operations the updater must run, by comparing each
 * record of the requirements text with the installed files and the update history, and writes the
 * chosen operations to the alterations file. The constructor loads the history.
 * VerifiqueNecessidadeAtualizacao sets the requirements text and walks every record with
 * CompareArquivos or its legacy variant. It saves the alterations and requirements files only when
 * at least one alteration was inserted. Each record is read into working_, and DecideOperation
 * picks a case by operation code. ConstaNoHistorico looks the record up through HistoryKeyIndex, a
 * hash table of the first history position of each key, which is rebuilt after the history
 * changes. When the record names the executor itself, the executor is copied at once before the
 * decision goes on.
 */
#include "core/decision/uvrUpdVerificacao.h"

#include <functional>

#include "core/config/DriveFolders.h"
#include "core/config/IniFile.h"
#include "core/text/TextLines.h"
#include "core/system/uvrFuncoesAPI.h"
#include "core/config/uvrUpdConfig.h"
#include "core/system/uvrUpdConstante.h"
#include "core/config/uvrUpdCriptografia.h"
#include "core/log/uvrUpdException.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/config/uvrUpdIni.h"
#include "core/log/uvrUpdLog.h"
#include "core/system/uvrUpdTranslator.h"
#include "core/system/uvrUpdUtil.h"
#include "core/tables/uvrUpdVersao.h"
#include "core/system/HostPath.h"
#include "platform/host_file_status.h"
#include "platform/host_paths.h"
#include "platform/host_text.h"

namespace vr {

namespace {

// True for the two codes that install a file by version. DecideOperation handles both as one
// update, and only these codes get the CRC or size-and-time check in ConstaNoHistorico.
bool IsFileUpdateOperation(int Operacao) {
  return Operacao == opUpdateIfVersionDiffers || Operacao == opUpdateIfVersionLower;
}

// True only when the status call succeeds and reports a directory. A missing path or a plain file
// gives false, so a folder removal for it is skipped.
bool FolderExistsOnHost(const std::string& Diretorio) {
  platform::FileStatus estado;
  return platform::StatFile(HostPath(Diretorio), estado) == 0 && estado.isDirectory;
}

// Texto without its last Quantos characters (not bytes: a name may carry
// accented letters); empty when it has no more than that.
std::string WithoutLastCharacters(std::string_view Texto, int Quantos) {
  // Walks back from the end one character at a time: each step drops one byte, then any UTF-8
  // continuation bytes (10xxxxxx) before it, so a two-byte "ç" counts as one. Example:
  // "PACOTE.DLL.ZIP" with 4 gives "PACOTE.DLL"; "ab" with 4 stops at 0 and gives "".
  size_t fim = Texto.size();
  for (int n = 0; n < Quantos && fim > 0; ++n) {
    --fim;
    while (fim > 0 && (static_cast<unsigned char>(Texto[fim]) & 0xC0) == 0x80) --fim;
  }
  return std::string(Texto.substr(0, fim));
}

// The value of the first "name=value" line of Linhas whose name is Nome
// without regard to case; empty when there is none.
std::string NamedLineValue(const std::vector<std::string>& Linhas, std::string_view Nome) {
  // The wanted name is upper-cased once. The part of each line before its first '=' is upper-cased
  // and compared, so lines without '=' are skipped and a value keeps any later '=' characters.
  const std::string nome = Maiusculas(Nome);
  for (const std::string& linha : Linhas) {
    const size_t igual = linha.find('=');
    if (igual == std::string::npos) continue;
    if (Maiusculas(std::string_view(linha).substr(0, igual)) == nome) return linha.substr(igual + 1);
  }
  return std::string();
}

// Transfers of the second and third update locations never go through the
// proxy; the switch is back on when the attempt ends, whatever its outcome.
class ProxyOffDuringAttempt {
 public:
  // The constructor turns the global switch off and the destructor turns it on, so an exception
  // thrown during the attempt still restores it. The restored value is always true, not whatever
  // the switch held before.
  ProxyOffDuringAttempt() { UsarProxy = false; }
  ~ProxyOffDuringAttempt() { UsarProxy = true; }
  ProxyOffDuringAttempt(const ProxyOffDuringAttempt&) = delete;
  ProxyOffDuringAttempt& operator=(const ProxyOffDuringAttempt&) = delete;
};

}  // namespace

// ---------------------------------------------------------------------------
// HistoryKeyIndex

void HistoryKeyIndex::Key(std::string& Texto, std::string_view CdSistema, std::string_view ObjetoMaiusculo,
                          int Operacao) {
  // The system code is length-prefixed and the operation is a number after
  // the last "|", so no two keys can join to the same text.
  Texto.assign(std::to_string(CdSistema.size()));
  // Example: system "12", object "VREXEC.EXE" and operation 1 give "2:12VREXEC.EXE|1". The length
  // before ':' tells where the system code ends.
  Texto += ':';
  Texto += CdSistema;
  Texto += ObjetoMaiusculo;
  Texto += '|';
  Texto += std::to_string(Operacao);
}

bool HistoryKeyIndex::SameKey(TvrUpdDadosHistorico& Historico, int Posicao, const std::string& Texto) {
  // Moves the current history record to Posicao, so callers cannot count on the earlier position
  // afterwards. The stored key is built in otherKey_, which leaves key_ (the key being searched,
  // passed as Texto) intact.
  Historico.IrPara(Posicao);
  // Only records whose numbers are integers are in the table.
  Key(otherKey_, Historico.ValorCampo("cdSistema"), Maiusculas(Historico.ValorCampo("nmObjeto")),
      ToInteger(Historico.ValorCampo("cdTipoOperacao")));
  return otherKey_ == Texto;
}

void HistoryKeyIndex::Rebuild(TvrUpdDadosHistorico& Historico) {
  // Forgets the unreadable record of the previous build; the scan below finds it again if it is
  // still there.
  firstBad_ = -1;
  firstBadError_.clear();
  const int quantidade = Historico.QtdeRegistros();
  // The slot count is a power of two, never under 16 and at least twice the record count, so the
  // mask (size - 1) picks a slot and at most half the slots are used. Example: 100 records give
  // 256 slots (128 is below 200).
  std::size_t tamanho = 16;
  while (tamanho < 2 * static_cast<std::size_t>(quantidade)) tamanho *= 2;
  slots_.assign(tamanho, Slot());
  // Field positions are looked up once, so the loop reads each record's raw values by index.
  const auto sistema = static_cast<size_t>(Historico.IndiceCampo("cdSistema"));
  const auto objeto = static_cast<size_t>(Historico.IndiceCampo("nmObjeto"));
  const auto controle = static_cast<size_t>(Historico.IndiceCampo("nuControle"));
  const auto operacao = static_cast<size_t>(Historico.IndiceCampo("cdTipoOperacao"));
  for (int i = 0; i < quantidade; ++i) {
    Historico.IrPara(i);
    const std::vector<std::string>& valores = Historico.Valores();
    int tipo = 0;
    // A record whose control number or operation is not an integer stays out of the table. Only
    // the first such record and its error text are kept, for FindFirst to raise.
    try {
      // The scan converts the control number before the operation.
      ToInteger(valores[controle]);
      tipo = ToInteger(valores[operacao]);
    } catch (const Exception& erro) {
      if (firstBad_ < 0) {
        firstBad_ = i;
        firstBadError_ = erro.what();
      }
      continue;
    }
    // The object name is upper-cased here and by callers, so lookups ignore its case; the system
    // code is compared exactly.
    Key(key_, valores[sistema], Maiusculas(valores[objeto]), tipo);
    const std::uint64_t hash = std::hash<std::string_view>()(key_);
    // Linear probing: starts at the slot given by the low bits of the hash and steps to the next
    // one, wrapping around, until it finds a slot with a negative position (empty) or the same
    // key. The sizing above keeps free slots, so the loop ends.
    for (std::size_t k = hash & (slots_.size() - 1);; k = (k + 1) & (slots_.size() - 1)) {
      if (slots_[k].position < 0) {
        slots_[k] = Slot{hash, i};
        break;
      }
      // An earlier record of the same key is the one that counts.
      if (slots_[k].hash == hash && SameKey(Historico, slots_[k].position, key_)) break;
    }
  }
  // The table serves every lookup until Invalidate clears this; FindFirst then rebuilds it first.
  valid_ = true;
}

int HistoryKeyIndex::FindFirst(TvrUpdDadosHistorico& Historico, const std::string& CdSistema,
                               const std::string& ObjetoMaiusculo, int Operacao) {
  // Built on first use, and again after any change that moved history records.
  if (!valid_) Rebuild(Historico);
  Key(key_, CdSistema, ObjetoMaiusculo, Operacao);
  const std::uint64_t hash = std::hash<std::string_view>()(key_);
  int posicao = -1;
  // The same probe as Rebuild. Reaching a slot with a negative position means the key has no
  // record.
  for (std::size_t k = hash & (slots_.size() - 1); slots_[k].position >= 0; k = (k + 1) & (slots_.size() - 1)) {
    if (slots_[k].hash == hash && SameKey(Historico, slots_[k].position, key_)) {
      posicao = slots_[k].position;
      break;
    }
  }
  // The records a scan from the first one would read before it stops.
  const int lidos = posicao < 0 ? Historico.QtdeRegistros() : posicao + 1;
  // Raises the error a plain top-to-bottom scan would have met. Example: bad record at 3 and match
  // at 7 gives lidos 8, so it throws; a match at 2 gives lidos 3, and 3 < 3 is false, so 2 is
  // returned.
  if (firstBad_ >= 0 && firstBad_ < lidos) throw Exception(firstBadError_);
  return posicao;
}

// ---------------------------------------------------------------------------
// Creation and destruction

TvrUpdVerificacao::TvrUpdVerificacao(TvrUpdLog& Log_, TvrUpdLog* LogAuxiliar_, std::int32_t CdSistema_, TvrUpdIni* Ini_)
    : TvrUpdClasseBasica(Log_, LogAuxiliar_, CdSistema_, "TvrUpdVerificacao"), Ini(nullptr) {
  Log.AdicionarItem("Criando definição do arquivo de requisitos...");
  Requisitos = std::make_unique<TvrUpdDadosRequisitos>();
  Log.AdicionarItem("Arquivos de requisitos definido com sucesso");
  Log.AdicionarItem("Criando definição do arquivo de alterações...");
  Alteracoes = std::make_unique<TvrUpdDadosAlteracoes>();
  Log.AdicionarItem("Arquivos de alterações definido com sucesso");
  Log.AdicionarItem("Criando definição do arquivo de histórico...");
  Historico = std::make_unique<TvrUpdDadosHistorico>();
  Log.AdicionarItem("Arquivos de histórico definido com sucesso");
  Log.AdicionarItem("Lendo histórico de atualizações (HST)...");
  // The history is read once, here, from the configured file; later checks and writes all use this
  // in-memory copy.
  Historico->CarregarArquivo(oUpdConfig->ArquivoHistorico());
  if (!Historico->DiscardedIncompleteLine().empty()) {
    Log.AdicionarItem("Registro incompleto no fim do histórico descartado: " + Historico->DiscardedIncompleteLine());
  }
  Log.AdicionarItem(std::to_string(Historico->QtdeRegistros()) + " registro(s) lido(s)");
  Log.AdicionarItem("Histórico de atualizações lido com sucesso");
  // May stay null; CompareNomeComputador then always compares computer names.
  Ini = Ini_;
  Log.Adicionar("FIM - Create");
}

TvrUpdVerificacao::~TvrUpdVerificacao() {
  Log.Adicionar("INICIO - Destroy...");
  Log.AdicionarItem("Destruindo componentes de dados...");
  // The data components are released between the opening and closing lines, so their destruction
  // falls inside that span of the log.
  Requisitos.reset();
  Alteracoes.reset();
  Historico.reset();
  Log.AdicionarItem("Componentes destruídos com sucesso");
  LogDestruction();
  Log.Adicionar("FIM - Destroy...");
}

int TvrUpdVerificacao::LoaderVersion() {
  // Each getter computes its value on the first call and keeps it for the life of the object.
  if (!loaderVersion_) loaderVersion_ = VersaoNumerica();
  return *loaderVersion_;
}

const std::string& TvrUpdVerificacao::UpperComputerName() {
  if (!computerName_) computerName_ = Maiusculas(NomeCompletoComputador());
  return *computerName_;
}

// ---------------------------------------------------------------------------
// The decision

bool TvrUpdVerificacao::VerifiqueNecessidadeAtualizacao(const std::string& TextoRequisitos, bool VerificarCRC,
                                                        bool AtualizacaoVersionada) {
  Log.Adicionar("INICIO - VerifiqueNecessidadeAtualizacao");
  Log.AdicionarItem("Atribuindo os dados dos requisitos...");
  // Replaces the requirement records; every comparison below walks this text from its first
  // record.
  Requisitos->SetTexto(TextoRequisitos);
  Log.AdicionarItem("Dados atribuídos com sucesso.");
  // Drives are noted only when DataDrives was set.
  if (DataDrives != nullptr) NoteRequirementDrives();
  Log.AdicionarItem("INICIO - CompareArquivos...");
  // A loader below 3300 takes the legacy path: one location, no versioned source, and no history
  // check for removals.
  if (LoaderVersion() < 3300) {
    CompareArquivosLegado(VerificarCRC);
  } else {
    CompareArquivos(VerificarCRC, AtualizacaoVersionada);
  }
  Log.AdicionarItem("FIM - CompareArquivos");
  Log.AdicionarItem("Verificando a necessidade de atualização...");
  bool resultado = false;
  // With no alteration nothing is saved, and the files from an earlier run stay as they were.
  if (Alteracoes->Vazio()) {
    Log.AdicionarItem("Não é necessário executar a atualização");
  } else {
    Log.AdicionarItem("Detectada a necessidade de atualização.");
    Log.AdicionarItem("Salvando as alterações a serem executadas pelo atualizador...");
    const std::string arquivoAlteracoes = oUpdConfig->ArquivoAlteracoes();
    // The alterations are written before the requirements. Both are written only on this branch.
    Alteracoes->SalvarArquivo(arquivoAlteracoes);
    if (Alteracoes->ReplacedLink()) Log.AdicionarItem(ReplacedLinkText(arquivoAlteracoes));
    Log.AdicionarItem("Dados salvos em : " + arquivoAlteracoes);
    Log.AdicionarItem("Salvando requisitos para vrExec...");
    Requisitos->SalvarArquivo(oUpdConfig->ArquivoRequisitos());
    if (Requisitos->ReplacedLink()) Log.AdicionarItem(ReplacedLinkText(oUpdConfig->ArquivoRequisitos()));
    Log.AdicionarItem("Requisitos salvos com sucesso.");
    resultado = true;
  }
  Log.Adicionar("FIM - VerifiqueNecessidadeAtualizacao");
  return resultado;
}

void TvrUpdVerificacao::NoteRequirementDrives() {
  std::vector<int> locais;
  // Only the location fields the requirements layout actually has are collected, so layouts with
  // fewer locations work.
  for (const char* campo : {"deLocalUpdate", "deLocalUpdate2", "deLocalUpdate3"}) {
    if (Requisitos->CampoExiste(campo)) locais.push_back(Requisitos->IndiceCampo(campo));
  }
  const int destino = Requisitos->IndiceCampo("nmLocalDestino");
  for (int registro = 0; registro < Requisitos->QtdeRegistros(); ++registro) {
    // Only a destination with a drive ("D:\...") stands on one once
    // resolved: the others lie below the program's or the Windows folder.
    const std::string_view pasta = Requisitos->ValueInRecord(registro, destino);
    if (pasta.find(':') != std::string_view::npos) DataDrives->Note(ResolverDiretorio(pasta));
    // The update locations are noted as they stand, without resolving.
    for (const int campo : locais) DataDrives->Note(Requisitos->ValueInRecord(registro, campo));
  }
  DataDrives->LogNoted(Log);
}

void TvrUpdVerificacao::ReadCurrentRequirement(bool VerificarCRC, bool AtualizacaoVersionada) {
  // Resets working_ for each record, so the second and third sources of an earlier record never
  // carry over to one whose flag is not "S".
  working_ = WorkingValues();
  working_.cdSistema = Requisitos->ValorCampo("cdSistema");
  working_.nmObjeto = Requisitos->ValorCampo("nmObjeto");
  // ToInteger throws vr::Exception on a value that is not an integer, which ends the whole
  // comparison.
  working_.requiredControl = ToInteger(Requisitos->ValorCampo("nuControle"));
  working_.operationCode = ToInteger(Requisitos->ValorCampo("cdTipoOperacao"));
  working_.verificarCRC = VerificarCRC;
  working_.atualizacaoVersionada = AtualizacaoVersionada;
  // The first source is always built, whatever "flDisponivel1" says; availability is judged when
  // the alteration is inserted.
  working_.source1 =
      MontarEndereco(Requisitos->ValorCampo("deLocalUpdate"), Requisitos->ValorCampo("nmLocalOrigem"), working_.nmObjeto);
}

void TvrUpdVerificacao::CompareArquivos(bool VerificarCRC, bool AtualizacaoVersionada) {
  Log.Adicionar("INICIO - CompareArquivos....");
  Log.AdicionarItem("Iniciando a verificação de versão...");
  Requisitos->Primeiro();
  while (!Requisitos->Eof()) {
    ReadCurrentRequirement(VerificarCRC, AtualizacaoVersionada);
    const std::string origemLocal = Requisitos->ValorCampo("nmLocalOrigem");
    // A source address only for a flag of exactly "S"; the availability
    // below reads the flags upper-cased.
    if (LoaderVersion() >= 3300 && Requisitos->ValorCampo("flDisponivel2") == "S") {
      working_.source2 = MontarEndereco(Requisitos->ValorCampo("deLocalUpdate2"), origemLocal, working_.nmObjeto);
    }
    // The third location needs a loader of at least 4030 and the field in the layout.
    if (LoaderVersion() >= 4030 && Requisitos->CampoExiste("flDisponivel3") &&
        Requisitos->ValorCampo("flDisponivel3") == "S") {
      working_.source3 = MontarEndereco(Requisitos->ValorCampo("deLocalUpdate3"), origemLocal, working_.nmObjeto);
    }
    working_.destinationPath = MontarCaminhoDestino(Requisitos->ValorCampo("nmLocalDestino"), working_.nmObjeto);

    Log.Adicionar("");
    Log.AdicionarTitulo("Verificando a situação de \"" + working_.nmObjeto + "\"...");
    // DecideOperation may change working_.operationCode, turning a version-lower code into
    // opUpdateIfVersionDiffers, before the insert reads it.
    if (DecideOperation(false)) InsertAlterationOfRequirement();

    // Advances only after the insert, which reads fields of the current record.
    Requisitos->Proximo();
    Log.AdicionarItem("FIM - Verificando requisito");
  }
  Log.AdicionarItem("Fim da verificação");
  Log.Adicionar("FIM - CompareArquivos");
}

void TvrUpdVerificacao::CompareArquivosLegado(bool VerificarCRC) {
  Log.Adicionar("INICIO - CompareArquivos....");
  Log.AdicionarItem("Iniciando a verificação de versão...");
  Requisitos->Primeiro();
  while (!Requisitos->Eof()) {
    ReadCurrentRequirement(VerificarCRC, false);
    working_.destinationPath = MontarCaminhoDestino(Requisitos->ValorCampo("nmLocalDestino"), working_.nmObjeto);

    Log.Adicionar("");
    Log.AdicionarTitulo("Verificando a situação de \"" + working_.nmObjeto + "\"...");
    // The legacy insert passes only the first location and no availability flags.
    if (DecideOperation(true)) {
      InsiraAlteracaoLegado(working_.cdSistema, Requisitos->ValorCampo("nuSeqObjeto"), working_.nmObjeto,
                            working_.destinationPath, working_.source1, Requisitos->ValorCampo("nuControle"),
                            Requisitos->ValorCampo("deUsuario"), Requisitos->ValorCampo("deSenha"),
                            working_.operationCode);
    }

    Requisitos->Proximo();
    Log.AdicionarItem("FIM - Verificando requisito");
  }
  Log.AdicionarItem("Fim da verificação");
  Log.Adicionar("FIM - CompareArquivos");
}

bool TvrUpdVerificacao::DecideOperation(bool Legado) {
  const std::string& destino = working_.destinationPath;
  switch (working_.operationCode) {
    case opUpdateIfVersionDiffers:
    case opUpdateIfVersionLower: {
      // When the record is the executor, its check and copy happen here. A current or freshly
      // copied executor returns false, so no alteration is written for it; any other object goes
      // on.
      if (Legado ? AtualizeExecutorSeNecessarioLegado() : AtualizeExecutorSeNecessario()) return false;
      // From here on both codes are an update of operation 1: the history
      // is searched under 1 and the executor receives 1.
      const bool podeDowngrade = working_.operationCode == opUpdateIfVersionDiffers;
      working_.operationCode = opUpdateIfVersionDiffers;
      bool atualizado = false;
      // A missing destination is updated without looking at the history.
      if (FileExistsOnHost(destino)) {
        atualizado = ConstaNoHistorico(podeDowngrade);
      } else {
        Log.AdicionarItem(destino + " não foi encontrado.");
      }
      if (atualizado) return false;
      Log.AdicionarItem("Ação : Atualizar");
      return true;
    }
    case opRemoveFile:
    case opRemoveFolder: {
      const bool arquivo = working_.operationCode == opRemoveFile;
      // The current flow skips a removal that is already in the history; the legacy flow looks
      // only at whether the target is there.
      if (!Legado && ConstaNoHistorico(false)) return false;
      if (arquivo ? FileExistsOnHost(destino) : FolderExistsOnHost(destino)) {
        Log.AdicionarItem(arquivo ? "Ação : Remover" : "Ação : Remover Dir");
        return true;
      }
      Log.AdicionarItem(arquivo ? "Ação : Remover (Arquivo " + destino + " não existe)"
                                : "Ação : Remover Dir (Diretório " + destino + " não existe)");
      return false;
    }
    case opCopyAndUnzip:
      // Skipped only when the history holds the exact control and the unpacked file is present, so
      // deleting the unpacked file brings the operation back.
      if (ConstaNoHistorico(true) && !PrecisaDescompactar(destino)) return false;
      Log.AdicionarItem("Ação : Copiar e descompactar");
      return true;
    case opRun:
    case opShutdown:
    case opRunRemotely:
    case opRegisterDll:
    case opApplyUpdateFile: {
      // These operations need the exact control in the history, except applying an update file,
      // which accepts any installed control at or above the required one.
      if (ConstaNoHistorico(working_.operationCode != opApplyUpdateFile)) return false;
      const char* acao = working_.operationCode == opRun           ? "Ação : Executar"
                         : working_.operationCode == opShutdown    ? "Ação : Shutdown"
                         : working_.operationCode == opRunRemotely ? "Ação : Executar remoto"
                         : working_.operationCode == opRegisterDll ? "Ação : Registar DLL"
                                                                   : "Ação : Aplicar patch de correção";
      Log.AdicionarItem(acao);
      return true;
    }
    default:
      // An unknown operation code produces no alteration.
      return false;
  }
}

void TvrUpdVerificacao::InsertAlterationOfRequirement() {
  // A missing field or an empty value gives the default; anything else is upper-cased, so "s"
  // reads as "S". The first location defaults to available, the others to unavailable, so a
  // single-location layout still works.
  const auto flag = [this](std::string_view campo, const char* vazio) {
    if (!Requisitos->CampoExiste(campo)) return std::string(vazio);
    const std::string valor = Requisitos->ValorCampo(campo);
    return valor.empty() ? std::string(vazio) : Maiusculas(valor);
  };
  const std::string disponivel1 = flag("flDisponivel1", "S");
  const std::string disponivel2 = flag("flDisponivel2", "N");
  const std::string disponivel3 = flag("flDisponivel3", "N");
  // No available location ends the whole check with this exception, before either file is saved.
  if (disponivel1 != "S" && disponivel2 != "S" && disponivel3 != "S") {
    throw EvrLocalUpdateIndisponivel(
        "O servidor de atualização não está disponível. \r\n"
        "Por favor espere alguns minutos e tente novamente mais tarde.",
        Log);
  }
  InsiraAlteracao(working_.cdSistema, Requisitos->ValorCampo("nuSeqObjeto"), working_.nmObjeto,
                  working_.destinationPath, working_.source1, working_.source2, working_.source3, disponivel1,
                  disponivel2, disponivel3, Requisitos->ValorCampo("nuControle"), Requisitos->ValorCampo("deUsuario"),
                  Requisitos->ValorCampo("deSenha"), working_.operationCode);
}

namespace {

// The fields every alteration layout has, after a new record.
void BeginAlterationRecord(TvrUpdDadosAlteracoes& a, TvrUpdLog& Log, const std::string& cdSistema,
                      const std::string& nuSeqObjeto, const std::string& nmObjeto, const std::string& Destino,
                      const std::string& Origem1) {
  // Adicionar opens a new record, which takes field values until Gravar in FinishAlterationRecord
  // stores it; the two helpers are always called in this order.
  Log.AdicionarItem("Inserindo no cache...");
  a.Adicionar();
  a.DefinirValorCampo("cdSistema", cdSistema);
  a.DefinirValorCampo("nuSeqObjeto", nuSeqObjeto);
  a.DefinirValorCampo("nmObjeto", nmObjeto);
  a.DefinirValorCampo("nmLocalDestino", Destino);
  a.DefinirValorCampo("nmLocalOrigem", Origem1);
}

void FinishAlterationRecord(TvrUpdDadosAlteracoes& a, TvrUpdLog& Log, const std::string& nuControle,
                       const std::string& deUsuario, const std::string& deSenha, int Tipo) {
  a.DefinirValorCampo("nuControle", nuControle);
  a.DefinirValorCampo("deUsuario", deUsuario);
  a.DefinirValorCampo("deSenha", deSenha);
  // The operation is stored as decimal text, after any conversion done by DecideOperation.
  a.DefinirValorCampo("cdTipoOperacao", std::to_string(Tipo));
  a.Gravar();
  Log.AdicionarItem("Inserção OK");
}

}  // namespace

void TvrUpdVerificacao::InsiraAlteracao(const std::string& cdSistema, const std::string& nuSeqObjeto,
                                        const std::string& nmObjeto, const std::string& Destino,
                                        const std::string& Origem1, const std::string& Origem2,
                                        const std::string& Origem3, const std::string& Disponivel1,
                                        const std::string& Disponivel2, const std::string& Disponivel3,
                                        const std::string& nuControle, const std::string& deUsuario,
                                        const std::string& deSenha, int Tipo) {
  TvrUpdDadosAlteracoes& a = *Alteracoes;
  BeginAlterationRecord(a, Log, cdSistema, nuSeqObjeto, nmObjeto, Destino, Origem1);
  // The second location is written without a look at the layout, unlike the third location and its
  // flag below.
  a.DefinirValorCampo("nmLocalOrigem2", Origem2);
  // The 12-field list of a second-generation loader has no third location.
  if (a.CampoExiste("nmLocalOrigem3")) a.DefinirValorCampo("nmLocalOrigem3", Origem3);
  a.DefinirValorCampo("flDisponivel1", Disponivel1);
  a.DefinirValorCampo("flDisponivel2", Disponivel2);
  if (a.CampoExiste("flDisponivel3")) a.DefinirValorCampo("flDisponivel3", Disponivel3);
  FinishAlterationRecord(a, Log, nuControle, deUsuario, deSenha, Tipo);
}

void TvrUpdVerificacao::InsiraAlteracaoLegado(const std::string& cdSistema, const std::string& nuSeqObjeto,
                                              const std::string& nmObjeto, const std::string& Destino,
                                              const std::string& Origem1, const std::string& nuControle,
                                              const std::string& deUsuario, const std::string& deSenha, int Tipo) {
  // Only the fields shared by every layout are set; the location and flag fields are left as the
  // new record holds them.
  BeginAlterationRecord(*Alteracoes, Log, cdSistema, nuSeqObjeto, nmObjeto, Destino, Origem1);
  FinishAlterationRecord(*Alteracoes, Log, nuControle, deUsuario, deSenha, Tipo);
}

// ---------------------------------------------------------------------------
// The tests of one requirement

bool TvrUpdVerificacao::ConstaNoHistorico(bool PodeDowngrade) {
  const std::string& computador = UpperComputerName();
  // Searched by system code, upper-cased object name and current operation code, which is already
  // opUpdateIfVersionDiffers for both file-update codes.
  const int registro =
      historyIndex_.FindFirst(*Historico, working_.cdSistema, Maiusculas(working_.nmObjeto), working_.operationCode);
  // With no record the object counts as outdated, so the caller updates, removes or runs it.
  if (registro < 0) {
    Log.AdicionarItem("Objeto não existente no histórico (HST)");
    return false;
  }

  TvrUpdDadosHistorico& h = *Historico;
  h.IrPara(registro);
  // Records in the index were all converted during Rebuild, so this control parses.
  const std::int32_t instalado = ToInteger(h.ValorCampo("nuControle"));
  bool resultado = CompareNroControle(PodeDowngrade, working_.requiredControl, instalado);
  // The computer name is compared only after the control numbers agree; both must pass.
  if (resultado) resultado = CompareNomeComputador(computador, Maiusculas(h.ValorCampo("nmComputador")));

  // The file check applies to file updates only; other operations are settled by control and
  // computer.
  if (resultado && IsFileUpdateOperation(working_.operationCode)) {
    // With verificarCRC the file on disk is checked against the requirement's CRC. Otherwise, and
    // only when the requirement carries a CRC, the stored size and time are compared with the
    // file.
    if (working_.verificarCRC) {
      resultado = CompareCRC(working_.destinationPath, Requisitos->ValorCampo("nuCRC"));
    } else if (Requisitos->PossuiCRC()) {
      const std::string tamanho = h.ValorCampo("tmArquivo");
      const std::string dataHora = h.ValorCampo("dtHrArquivo");
      if (!tamanho.empty() && !dataHora.empty()) {
        resultado = CompareTamanhoDataHora(working_.destinationPath, tamanho, dataHora);
      } else {
        // A record written before sizes and times were kept: it is trusted
        // and completed from the installed file, so that the next runs can
        // compare them.
        Log.AdicionarItem("Arquivo sem \"Tamanho\" e \"Data e hora\".");
        Log.AdicionarItem("Pegando dados do arquivo...");
        std::string tamanhoArquivo, dataHoraArquivo;
        ObterInfoArquivo(working_.destinationPath, tamanhoArquivo, dataHoraArquivo);
        Log.AdicionarItem("Tamanho: \"" + tamanhoArquivo + "\" - Data e hora: \"" + dataHoraArquivo + "\"");
        Log.AdicionarItem("Gravando dados do arquivo no HST...");
        // The record stays in place under the same key: the index holds.
        h.LimparBuffer();
        h.DefinirValorCampo("tmArquivo", tamanhoArquivo);
        h.DefinirValorCampo("dtHrArquivo", dataHoraArquivo);
        h.Gravar();
        // Saved at once, so the completed record stays even if a later step of the run fails.
        h.SalvarArquivo(oUpdConfig->ArquivoHistorico());
        if (h.ReplacedLink()) Log.AdicionarItem(ReplacedLinkText(oUpdConfig->ArquivoHistorico()));
        Log.AdicionarItem("Dados gravados com sucesso.");
        resultado = true;
      }
    }
  }
  Log.AdicionarItem(resultado ? "Objeto já atualizado" : "Objeto desatualizado");
  return resultado;
}

bool TvrUpdVerificacao::CompareNroControle(bool PodeDowngrade, std::int32_t Requerido, std::int32_t Instalado) {
  Log.AdicionarItem("Verificando \"NroControle\" requerido e local...");
  Log.AdicionarItem("Nro controle requerido / local: \"" + std::to_string(Requerido) + "\" / \"" +
                    std::to_string(Instalado) + "\"");
  // TextoBooleano is indexed by the flag: 1 for true, 0 for false.
  Log.AdicionarItem("Pode fazer downgrade: \"" + std::string(TextoBooleano[PodeDowngrade ? 1 : 0]) + "\"");
  // Example: required 410, installed 412: with downgrade allowed it is false (not equal); without
  // it, true (412 >= 410).
  const bool resultado = PodeDowngrade ? Instalado == Requerido : Instalado >= Requerido;
  Log.AdicionarItem(resultado ? "NrosControle iguais" : "NrosControle diferentes");
  return resultado;
}

bool TvrUpdVerificacao::CompareNomeComputador(const std::string& Local, const std::string& Registrado) {
  // Only the loader passes a configuration; the executor always compares.
  const bool ignorar = Ini != nullptr && !Ini->UsaNomeComputador();
  Log.AdicionarItem("Verificando \"Nome do computador\" requerido e local...");
  Log.AdicionarItem("Nome do computador requerido / local: \"" + Local + "\" / \"" + Registrado);
  // Workstation names are compared ignoring the case of the letters A to Z only.
  const bool resultado = ignorar || platform::SameAsciiIgnoringCase(Local, Registrado);
  Log.AdicionarItem(resultado ? "Nomes dos computadores iguais" : "Nomes dos computadores diferentes");
  return resultado;
}

bool TvrUpdVerificacao::CompareCRC(const std::string& Arquivo, const std::string& CRC) {
  // The running program is the file it is: inside the executor its own
  // file always matches.
  if (!NaoEhProprioExecutavel(Arquivo)) return true;
  Log.AdicionarItem("Verificando \"CRC\" requerido e local...");
  // A blank required CRC counts as a match.
  if (!EstaPreenchido(CRC)) return true;
  // A missing file counts as a different CRC.
  if (!FileExistsOnHost(Arquivo)) {
    Log.AdicionarItem("CRCs diferentes.");
    return false;
  }
  Log.AdicionarItem("Pegando CRC local...");
  // Only a regular file of that name is read: a link (to a file only the
  // running user may read, whose CRC the log would show) or a pipe (which
  // would hold the run) is not the required file.
  const auto regular = RegularFileCrc(Arquivo);
  if (!regular) {
    Log.AdicionarItem("CRCs diferentes.");
    return false;
  }
  // The file's CRC is narrowed to a signed 32-bit value and compared with the required text
  // converted by ToInteger, which throws when that text is not an integer.
  const auto local = static_cast<std::int32_t>(*regular);
  Log.AdicionarItem("CRC pego com sucesso.");
  Log.AdicionarItem("CRC requerido / local : \"" + CRC + "\" / \"" + std::to_string(local));
  const bool resultado = local == ToInteger(CRC);
  Log.AdicionarItem(resultado ? "CRCs iguais." : "CRCs diferentes.");
  return resultado;
}

bool TvrUpdVerificacao::CompareTamanhoDataHora(const std::string& Arquivo, const std::string& Tamanho,
                                               const std::string& DataHora) {
  Log.AdicionarItem("Verificando \"Tamanho\" e \"Data e hora\" do arquivo...");
  Log.AdicionarItem("Pegando dados do arquivo local...");
  std::string tamanhoArquivo, horaArquivo;
  ObterInfoArquivo(Arquivo, tamanhoArquivo, horaArquivo);
  Log.AdicionarItem("Dados pegos com sucesso.");
  Log.AdicionarItem("Tamanho requerido / local: \"" + Tamanho + "\" / \"" + tamanhoArquivo + "\"");
  Log.AdicionarItem("Data e hora requerido / local: \"" + DataHora + "\" / \"" + horaArquivo + "\"");
  // Both values are compared as exact text, in the form ObterInfoArquivo writes, which is also the
  // form stored in the history.
  const bool resultado = Tamanho == tamanhoArquivo && DataHora == horaArquivo;
  Log.AdicionarItem(resultado ? "Dados dos arquivos iguais." : "Dados dos arquivos diferentes.");
  return resultado;
}

bool TvrUpdVerificacao::PrecisaDescompactar(const std::string& Destino) {
  // PACOTE.DLL.ZIP stands for PACOTE.DLL, which the unpacking puts in the
  // program's folder.
  const std::string nome = WithoutLastCharacters(platform::NamePart(Destino), 4);
  // Example: "PACOTE.DLL.ZIP" becomes "PACOTE.DLL", which is looked for in the program folder;
  // "PACOTE.ZIP" becomes "PACOTE", which has no dot, so it gives false and the history alone
  // decides.
  if (nome.find('.') == std::string::npos) return false;
  return !FileExistsOnHost(DiretorioAplicacao() + nome);
}

void TvrUpdVerificacao::VerifiqueIntegridade(const std::string& Arquivo, const std::string& CRC) {
  // With no required CRC there is nothing to check.
  if (!EstaPreenchido(CRC)) return;
  Log.AdicionarItem("Verificando integridade do arquivo \"" + Arquivo + "\"...");
  if (FileExistsOnHost(Arquivo) && CompareCRC(Arquivo, CRC)) {
    Log.AdicionarItem("Integridade OK.");
    return;
  }
  Log.AdicionarItem("ERRO: Arquivo NÃO está íntegro.");
  // A missing or different file ends the run with the translated message naming Arquivo.
  throw Exception(Traduzir(33, Arquivo));
}

void TvrUpdVerificacao::VerifiqueIntegridadeSistema() {
  Log.AdicionarItem("Verificando integridade do sistema...");
  Requisitos->Primeiro();
  while (!Requisitos->Eof()) {
    // ToInteger throws on an operation that is not an integer, which stops the check.
    const int operacao = ToInteger(Requisitos->ValorCampo("cdTipoOperacao"));
    const std::string destino =
        MontarCaminhoDestino(Requisitos->ValorCampo("nmLocalDestino"), Requisitos->ValorCampo("nmObjeto"));
    // Checks every file-update record except the program's own file; the first failure throws.
    if (NaoEhProprioExecutavel(destino) && IsFileUpdateOperation(operacao)) {
      VerifiqueIntegridade(destino, Requisitos->ValorCampo("nuCRC"));
    }
    Requisitos->Proximo();
  }
  Log.AdicionarItem("Verificação OK");
}

// ---------------------------------------------------------------------------
// The executor self-update

std::string TvrUpdVerificacao::AttemptSource(const std::string& Origem) const {
  // A location without an address stays without one, so that its attempt
  // fails in the transfer routine: "_412" alone would name a file of the
  // current folder.
  if (Origem.empty() || !working_.atualizacaoVersionada) return Origem;
  // Example: versioned update, source "X\vrExec.exe", control 412 gives "X\vrExec.exe_412".
  return Origem + "_" + std::to_string(working_.requiredControl);
}

TvrUpdVerificacao::ExecutorState TvrUpdVerificacao::CheckExecutor() {
  // Compared upper-cased with the configured executor name; any other object returns NotExecutor
  // and gets the normal decision.
  if (Maiusculas(working_.nmObjeto) != Maiusculas(oUpdConfig->NomeExecutor())) return ExecutorState::NotExecutor;
  // Searched under the requirement's own operation (1 or 5), a downgrade
  // allowed in both cases; compared by CRC whenever one is required.
  if (ConstaNoHistorico(true) && FileExistsOnHost(working_.destinationPath) &&
      CompareCRC(working_.destinationPath, Requisitos->ValorCampo("nuCRC"))) {
    return ExecutorState::Current;
  }
  Log.AdicionarItem(oUpdConfig->CaminhoExecutor() + " desatualizado. Copiando a versão nova...");
  return ExecutorState::Outdated;
}

bool TvrUpdVerificacao::AtualizeExecutorSeNecessario() {
  const ExecutorState estado = CheckExecutor();
  // NotExecutor returns false and Current returns true; only Outdated goes on to copy.
  if (estado != ExecutorState::Outdated) return estado == ExecutorState::Current;
  const bool temTerceiro = Requisitos->CampoExiste("flDisponivel3");
  const bool segundoN = Requisitos->ValorCampo("flDisponivel2") == "N";
  // A location is refused only for exactly "N"; a layout with no third flag counts the third
  // location as refused.
  const bool terceiroN = !temTerceiro || Requisitos->ValorCampo("flDisponivel3") == "N";
  const std::string usuario = Requisitos->ValorCampo("deUsuario");
  const std::string senha = Requisitos->ValorCampo("deSenha");

  // Each location is tried after the one before it failed or was refused;
  // the errors of the system are caught, anything else passes through.
  try {
    // Refusing the first location is thrown as an ordinary exception, so the handler below goes on
    // to the second.
    if (LoaderVersion() >= 3300 && Requisitos->ValorCampo("flDisponivel1") == "N") {
      throw Exception(
          "Não foi possível tentar a atualização no local update principal, pois está configurado para "
          "fldisponivel1 = N");
    }
    // The first location is tried with the proxy on.
    UsarProxy = true;
    AtualizeExecutor(working_.nmObjeto, working_.destinationPath, AttemptSource(working_.source1), usuario, senha,
                     working_.source2, working_.source3);
  } catch (const Exception& primeiro) {
    try {
      Log.Adicionar(primeiro.what());
      std::string mensagem;
      // When the first error came from FTP and neither other location may be tried, the FTP
      // message is raised with notes on the refused locations.
      if (InterpreteErroFTP(primeiro.what(), "primeiro", mensagem) && segundoN && terceiroN) {
        mensagem += "\rO segundo local update não está disponível.";
        if (temTerceiro) mensagem += "\rO terceiro local update não está disponível.";
        throw Exception(mensagem);
      }
      if (segundoN) {
        throw Exception(
            "Não foi possível tentar a atualização no segundo local update, pois está configurado para "
            "fldisponivel2 = N");
      }
      ProxyOffDuringAttempt semProxy;
      // The second attempt offers no second location to the copy and still offers the third.
      AtualizeExecutor(working_.nmObjeto, working_.destinationPath, AttemptSource(working_.source2), usuario, senha, "",
                       working_.source3);
    } catch (const Exception& segundo) {
      Log.Adicionar(segundo.what());
      std::string mensagem;
      if (InterpreteErroFTP(segundo.what(), "segundo", mensagem) && terceiroN) {
        throw Exception(mensagem + "\rO terceiro local update não está disponível.");
      }
      if (terceiroN) {
        Log.Adicionar(
            "Não foi possível tentar a atualização no terceiro local update, pois está configurado para "
            "fldisponivel3 = N");
        throw;  // class and text kept: a failed copy reaches the caller as TvrUpdException
      }
      try {
        // The proxy stays off for the third attempt as well.
        ProxyOffDuringAttempt semProxy;
        AtualizeExecutor(working_.nmObjeto, working_.destinationPath, AttemptSource(working_.source3), usuario, senha,
                         "", working_.source3);
      } catch (const Exception& terceiro) {
        // Both outcomes raise a plain Exception, so the class of a failed copy is not kept here,
        // unlike the rethrow for a refused third location.
        if (InterpreteErroFTP(terceiro.what(), "terceiro", mensagem)) throw Exception(mensagem);
        throw Exception(terceiro.what());
      }
    }
  }
  // Whichever attempt succeeded, the copied file must match the required CRC, or this throws.
  VerifiqueIntegridade(working_.destinationPath, Requisitos->ValorCampo("nuCRC"));
  return true;
}

bool TvrUpdVerificacao::AtualizeExecutorSeNecessarioLegado() {
  const ExecutorState estado = CheckExecutor();
  if (estado != ExecutorState::Outdated) return estado == ExecutorState::Current;
  // The legacy copy uses one location, the proxy switch as it is, and no versioned source name.
  AtualizeExecutor(working_.nmObjeto, working_.destinationPath, working_.source1, Requisitos->ValorCampo("deUsuario"),
                   Requisitos->ValorCampo("deSenha"), "", "");
  VerifiqueIntegridade(working_.destinationPath, Requisitos->ValorCampo("nuCRC"));
  return true;
}

void TvrUpdVerificacao::AtualizeExecutor(const std::string& Objeto, const std::string& Destino,
                                         const std::string& Origem, const std::string& Usuario,
                                         const std::string& Senha, const std::string& Origem2,
                                         const std::string& Origem3) {
  Log.AdicionarItem("Atualizando vrExec...");
  // Decrypted only when the password is not blank; a blank one is passed as it stands.
  const std::string senha = Trim(Senha).empty() ? Senha : Descriptografar(Senha);
  Log.AdicionarItem("Atualizar " + Objeto + "...");
  // The source is logged through HidePassword.
  Log.AdicionarItem(" - De : " + HidePassword(Origem));
  Log.AdicionarItem(" - Para : " + Destino);
  // The other locations are offered to the distribution service only.
  FileOrigin outras[] = {{Origem2, !Origem2.empty()}, {Origem3, !Origem3.empty()}};
  if (!CopiarArquivo(Origem, Destino, Usuario, senha, true, &Log, outras, kNotInstalled)) {
    // A failed copy ends the attempt with the last error; the caller may move on to the next
    // location.
    throw TvrUpdException(Traduzir(32, Objeto, UltimoErro), Log);
  }

  historyIndex_.Invalidate();  // the record of the key moves to the end
  // This runs before DecideOperation converts a version-lower code, so the record carries the
  // requirement's own operation code.
  Historico->RegistrarAtualizacao(working_.cdSistema, working_.nmObjeto, Requisitos->ValorCampo("nuControle"),
                                  working_.operationCode, Destino, Log);
  // The history file is rewritten at once, so the new executor is recorded even if the run stops
  // later.
  Historico->SalvarArquivo(oUpdConfig->ArquivoHistorico());
  if (Historico->ReplacedLink()) Log.AdicionarItem(ReplacedLinkText(oUpdConfig->ArquivoHistorico()));
  Log.AdicionarItem(" - Atualização OK");
  Log.AdicionarItem("Atualização do vrExec OK");
}

bool TvrUpdVerificacao::InterpreteErroFTP(const std::string& Texto, const std::string& Ordinal, std::string& Mensagem) {
  std::string texto = Texto;
  for (char& c : texto) {
    // Turns "Name: value" lines of the error text into name=value lines that NamedLineValue reads.
    // Every colon is replaced, so the returned server message shows '=' where the text had ':'.
    if (c == ':') c = '=';
  }
  const std::vector<std::string> linhas = SplitLines(texto);
  // A text without a non-empty "ExceptionClass" line is not an FTP error; Mensagem is left as it
  // was and false is returned.
  if (NamedLineValue(linhas, "ExceptionClass").empty()) return false;
  Mensagem = "Não foi possível tentar a atualização no " + Ordinal + " local update. " +
             "Retorno do FTP: " + Trim(NamedLineValue(linhas, "Mensagem original do servidor"));
  return true;
}

}  // namespace vr
