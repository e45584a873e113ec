/*
 * Drives one run of the executor: TvrUpdExec waits for the client program to end, then walks the
 * alteration list one record at a time and performs each record's operation. It records what was
 * performed into the history, checks the requirement CRCs (possibly running a second pass) and
 * then starts the client again. ReadRecord, PrepareRecord and PerformRecord form the path of each
 * record, and the Perform methods throw to end the pass; RunPass then consolidates the history and
 * ExecuteAtualizacao turns the error into exit code 1 and a message. The run log, the three
 * tables, the flags AtualizacaoCancelada and ReinicioPendente, and the unit's transfer globals
 * (UsarProxy and the UsarLocalUpdate flags) are shared by every step, so a source switched off on
 * one record stays off for the records after it. The constructor builds the tables, InitializeRun
 * reads the settings, ExecuteAtualizacao does the work, and the destructor saves the run log and
 * the result line.
 */
#include "exec/uvrUpdExec.h"

#include <array>
#include <span>

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "core/config/IniFile.h"
#include "core/text/TextLines.h"
#include "core/transfer/MovedAsideFiles.h"
#include "core/transfer/uvrBinaryPatch.h"
#include "core/text/uvrFuncoes.h"
#include "core/files/uvrFuncoesFile.h"
#include "core/config/uvrUpdConfig.h"
#include "core/system/uvrUpdConstante.h"
#include "core/config/uvrUpdCriptografia.h"
#include "core/system/uvrUpdEsperaChamador.h"
#include "core/log/uvrUpdException.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/config/uvrUpdIni.h"
#include "core/system/uvrUpdTranslator.h"
#include "core/system/uvrUpdUtil.h"
#include "core/decision/uvrUpdVerificacao.h"
#include "core/tables/uvrUpdVersao.h"
#include "exec/uvrUpdExecStatusBase.h"
#include "exec/uvrUpdReiniciar.h"
#include "exec/uvrUpdZipUtil.h"
#include "core/system/HostPath.h"
#include "platform/host_datetime.h"
#include "platform/host_file_replace.h"
#include "platform/host_file_status.h"
#include "platform/host_forms.h"
#include "platform/host_machine.h"
#include "platform/host_paths.h"
#include "platform/host_processes.h"
#include "updatefile/DoUpdate.h"
#include "updatefile/Progress.h"
#include "updatefile/UpdateGlobals.h"

namespace vr {

namespace {

// The log line of a step that ended with the cancel flag set; the step still answers success.
constexpr const char* kCancelledText = " - ERRO : Atualização cancelada pelo usuário.";

// Lower-cases only the ASCII letters A to Z; accented letters stay as they are, unlike Maiusculas,
// which follows the locale.
std::string LowerCaseCopy(std::string texto) {
  std::transform(texto.begin(), texto.end(), texto.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return texto;
}

// An index past the end gives the empty text instead of failing. PerformRestartRequest takes index
// 0 as the client program.
std::string CommandLineParameter(size_t indice) {
  const auto& parametros = platform::CommandLineParameters();
  return indice < parametros.size() ? parametros[indice] : std::string();
}

}  // namespace

// Only "s" or "S" exactly counts; " s" or "sim" answer False.
bool TextoEhSim(const std::string& Texto) { return LowerCaseCopy(Texto) == "s"; }

// A text holding "FTP:" anywhere (compared upper-cased), not only at its start, keeps just the
// token numbered 1 when split on backslashes. Any other text is split on slashes and tokens 1 to 3
// are joined again with slashes, so everything after the third slash is dropped.
std::string ExtraiaServidor(const std::string& Origem) {
  if (Maiusculas(Origem).find("FTP:") != std::string::npos) return GetToken(Origem, "\\", 1);
  return GetToken(Origem, "/", 1) + "/" + GetToken(Origem, "/", 2) + "/" + GetToken(Origem, "/", 3);
}

// One row of the alteration list. ReadRecord fills it, PrepareRecord deciphers its password, and
// PerformRecord dispatches on its operation.
struct TvrUpdExec::AlterationRecord {
  bool legacy = false;  // a record of the legacy pass: one source, the literal texts
  std::string cdSistema;
  std::string nmObjeto;
  std::string nmLocalDestino;
  std::string nuControle;  // as the list writes it, for the history
  // The three sources of the file (only the first in the legacy pass), with
  // the "-v" suffix.
  std::array<FileOrigin, 3> fileOrigins;
  int cdTipoOperacao = 0;  // modulo 256
  std::string deUsuario;
  std::string deSenha;  // deciphered once the record is prepared
  // The address that legacy records use alone and that the log and error texts show.
  const std::string& FirstSource() const { return fileOrigins[0].OriginAddress; }
};

// Start and end times begin equal, so a result line written early still has both. Each table is
// created with a log line before and after it, so a failure shows which one it was in.
TvrUpdExec::TvrUpdExec(TfvrUpdExecStatusBase* Janela)
    : TvrUpdClasseBasica(ExecutionLog, &ResultLog, -1, "TvrUpdExec"), statusWindow_(Janela) {
  InicioExecucao = platform::LocalNow();
  FimExecucao = InicioExecucao;
  Log.AdicionarItem("Inicio da execução");
  Log.Adicionar("#Create#");
  CaminhoAplicacao.clear();
  Log.AdicionarItem("Criando definição do arquivo de alterações");
  Alteracoes = std::make_unique<TvrUpdDadosAlteracoes>();
  Log.AdicionarItem("Arquivos de alterações definido com sucesso");
  Log.AdicionarItem("Criando definição do arquivo de histórico");
  Historico = std::make_unique<TvrUpdDadosHistorico>();
  Log.AdicionarItem("Arquivos de histórico definido com sucesso");
  Log.AdicionarItem("Criando definição do arquivo de requisitos...");
  Requisitos = std::make_unique<TvrUpdDadosRequisitos>();
  Log.AdicionarItem("Arquivos de requisitos definido com sucesso");
  // Lends the run log to the configuration while this object lives; the destructor takes it back.
  if (oUpdIni) oUpdIni->Log = &Log;
}

// Reads the system code, logs the transfer and drive settings and extracts the patch tool. Every
// refusal throws TvrUpdException, which also puts its reason in the run log.
void TvrUpdExec::InitializeRun() {
  Log.AdicionarItem("Carregando \"CdSistema\" do vrCFG.ini...");
  std::string texto;
  try {
    texto = oUpdIni ? oUpdIni->CdSistema() : std::string();
  } catch (const Exception& recusa) {
    // A configuration refused unread (past its bound) ends the run as an
    // invalid one does, its reason in the run log.
    throw TvrUpdException(recusa.what(), Log);
  }
  std::int32_t codigo = 0;
  // A text that ParseInteger refuses ends the run with message 34, which shows that text.
  if (!ParseInteger(texto, codigo)) throw TvrUpdException(Traduzir(34, texto), Log);
  CdSistema = codigo;
  Log.AdicionarItem("CdSistema = " + texto);
  LogTransferSettings(*oUpdIni, Log);
  drives_.LogSettings(Log);
  // A failure here is only logged; the run goes on.
  ExtraiaAplicadorPatch();
  ExitCode = 0;
  NomeAplicacao.clear();
}

// Each save is wrapped, because an exception escaping a destructor would end the program.
TvrUpdExec::~TvrUpdExec() {
  if (oUpdIni && oUpdIni->Log == &Log) oUpdIni->Log = nullptr;
  Log.AdicionarItem("Código de saída = " + std::to_string(ExitCode));
  Log.AdicionarItem("Fim da execução");
  Log.Adicionar("#Destroy#");
  try {
    // Salvar empties the log, so lines added after this go into a later save as a block of their
    // own.
    SalveLog();
  } catch (const std::exception&) {
    // A log that cannot be written must not end the program here; the run's
    // result is already on the screen.
  }
  Alteracoes.reset();
  Historico.reset();
  Requisitos.reset();
  // Taken after the run log was saved, so the result line's end time covers that save.
  FimExecucao = platform::LocalNow();
  try {
    SalveResultado();
  } catch (const std::exception&) {
  }
}

// Without a window this does nothing, and the run goes on without a display.
void TvrUpdExec::MostreTarefa(const std::string& Texto) {
  if (statusWindow_ != nullptr) statusWindow_->MostreTarefa(Texto);
}

// Works out the program to wait for from CaminhoPrograma. A path whose upper-cased text holds
// "APP.EXE" loses its last 7 characters: "C:\p\vrApp.exe" gives "C:\p\vr.exe". Any other path
// loses its last 4 and gets ".exe" again. Every std::exception ends here with exit code 1, a log
// entry and a dialog, and is not thrown on.
int TvrUpdExec::ExecuteAtualizacao(const std::string& CaminhoPrograma) {
  Log.Adicionar("Executando a atualizacao...");
  ExitCode = 0;
  try {
    std::string chamador;
    if (Maiusculas(CaminhoPrograma).find("APP.EXE") != std::string::npos) {
      chamador = CaminhoPrograma.substr(0, CaminhoPrograma.size() >= 7 ? CaminhoPrograma.size() - 7 : 0) + ".exe";
    } else {
      chamador = CaminhoPrograma.substr(0, CaminhoPrograma.size() >= 4 ? CaminhoPrograma.size() - 4 : 0) + ".exe";
    }
    Log.Adicionar("Aguardando encerramento da aplicação \"" + chamador + "\"...");
    {
      // Scoped so the waiter is gone before the update begins.
      TvrUpdEsperaChamador espera(chamador);
      espera.Reticencias = true;
      if (statusWindow_ != nullptr) espera.OnStatus = [this](const std::string& texto) { statusWindow_->MostreTarefa(texto); };
      espera.Aguardar();
    }
    Log.Adicionar("Aplicação encerrada");
    if (!AtualizacaoCancelada && !CaminhoPrograma.empty()) {
      CaminhoAplicacao = CaminhoPrograma;
      Log.AdicionarItem("Localização da aplicação = " + CaminhoAplicacao);
      Log.AdicionarItem("Diretório de trabalho = " + oUpdConfig->DiretorioLog());
      NomeAplicacao = std::string(platform::NamePart(CaminhoAplicacao));
      Log.Adicionar("INICIO - ProcesseAtualizacao");
      // The pass reads the records the legacy way when VersaoNumerica is below 3300.
      RunPass(VersaoNumerica() < 3300);
      Log.Adicionar("FIM - ProcesseAtualizacao");
      Log.Adicionar("INICIO - VerifiqueAtualizacao");
      VerifiqueAtualizacao();
      Log.Adicionar("FIM - VerifiqueAtualizacao");
      // The client is not started while a restart is pending, since the restart itself runs it at
      // the next logon, nor after a cancel.
      if (!ReinicioPendente && !AtualizacaoCancelada) {
        Log.Adicionar("INICIO - ExecuteAplicacao");
        ExecuteAplicacao();
        Log.Adicionar("FIM - ExecuteAplicacao");
      }
    }
    Log.Adicionar(AtualizacaoCancelada ? "ERRO : Atualização cancelada pelo usuário." : "Atualização OK");
  } catch (const std::exception& erro) {
    ExitCode = 1;
    Log.AdicionarItem("ERRO : " + std::string(erro.what()));
    Log.AdicionarItem("Código de saída = 1");
    ReportFailure(erro.what());
  }
  return ExitCode;
}

// Stops the animation and shows message 40 and the whole log in the window, when there is one. The
// dialog uses message 96 when the error text holds "unaccepted server reply" in any case, and
// message 32 with the application's name otherwise.
void TvrUpdExec::ReportFailure(const std::string& Mensagem) {
  if (statusWindow_ != nullptr) {
    statusWindow_->anStatus->SetPlaying(false);
    statusWindow_->MostreTarefa(Traduzir(40));
    statusWindow_->MostreErro(Log.Texto());
  }
  const std::string texto = LowerCaseCopy(Mensagem).find("unaccepted server reply") != std::string::npos
                                ? Traduzir(96, Mensagem)
                                : Traduzir(32, NomeAplicacao, Mensagem);
  platform::CurrentDialogs().Message(platform::MessageKind::Error, "vrExec", texto);
}

void TvrUpdExec::ProcesseAtualizacao() { RunPass(false); }
void TvrUpdExec::ProcesseAtualizacaoLegada() { RunPass(true); }

// Loads the history, then the alteration list, and performs the records in order. historyWasEmpty_
// is taken here because a pass that starts from an empty history skips update files. Files noted
// under backup names must be known before PutBackFilesMovedAside, which refuses to move them.
// These walks leave the cursors at the end, which is why the loop calls Primeiro again.
void TvrUpdExec::RunPass(bool Legado) {
  Log.AdicionarItem("Lendo histórico de atualizações...");
  Log.AdicionarItem("Arquivo de histórico = " + oUpdConfig->ArquivoHistorico());
  Historico->CarregarArquivo(oUpdConfig->ArquivoHistorico());
  if (!Historico->DiscardedIncompleteLine().empty()) {
    Log.AdicionarItem("Registro incompleto no fim do histórico descartado: " + Historico->DiscardedIncompleteLine());
  }
  Log.AdicionarItem(std::to_string(Historico->QtdeRegistros()) + " registro(s) lido(s)");
  Log.AdicionarItem("Histórico de atualizações lido com sucesso");
  historyWasEmpty_ = Historico->Vazio();

  Log.AdicionarItem("Lendo dados das alterações necessárias...");
  Log.AdicionarItem("Arquivo de alterações = " + oUpdConfig->ArquivoAlteracoes());
  Alteracoes->Limpar();
  Alteracoes->CarregarArquivo(oUpdConfig->ArquivoAlteracoes());
  Log.AdicionarItem(std::to_string(Alteracoes->QtdeRegistros()) + " registro(s) lido(s)");
  Log.AdicionarItem("Alterações necessárias lidas com sucesso");
  LogDrivesOfTheAlterations();
  NoteInstallationFilesUnderBackupNames();
  PutBackFilesMovedAside();

  ReinicioPendente = false;
  Log.AdicionarItem("Executando informações do cache...");
  if (statusWindow_ != nullptr) statusWindow_->DefinaTotalItens(Alteracoes->QtdeRegistros());

  try {
    Alteracoes->Primeiro();
    // Stops at the end of the list, when a record asked for a restart, or on a cancel.
    while (!Alteracoes->Eof() && !ReinicioPendente && !AtualizacaoCancelada) {
      AlterationRecord registro = ReadRecord(Legado);
      PrepareRecord(registro);
      // A record enters the history only when its Perform method answered True. The restart
      // request answers False and sets ReinicioPendente, because it has already recorded itself.
      if (PerformRecord(registro) && !ReinicioPendente) {
        AtualizeHistorico(registro.cdSistema, registro.nmObjeto, registro.nuControle, registro.cdTipoOperacao,
                          registro.nmLocalDestino);
        // The history is saved after every record, so a run cut short keeps the records done so
        // far.
        SalveListaItensAtualizados();
      }
      // A record may have installed another configuration file: the rest of
      // the run takes its settings (the proxy, the tries of a download).
      if (oUpdIni && oUpdIni->RereadIfReplaced()) LogTransferSettings(*oUpdIni, Log);
      if (statusWindow_ != nullptr) statusWindow_->AtualizeProgressoTotal();
      Alteracoes->Proximo();
    }
  } catch (...) {
    // The records performed before the error go into the history as at the
    // end of any pass; the alteration list stays for the next run.
    ConsolidateHistoryAfterError();
    throw;
  }
  // A restart request has already concluded the update, so it is not done twice.
  if (!ReinicioPendente) ConcluaAtualizacao();
  Log.AdicionarItem("Execução OK");
}

namespace {

// The file the path text names, when it is a regular file (found without
// following a link).
std::optional<platform::FileIdentity> FileNamed(const std::string& path) {
  platform::FileIdentity identity;
  try {
    if (platform::IdentifyFile(HostPath(path), identity) != 0) return std::nullopt;
  } catch (const InvalidPathName&) {
    return std::nullopt;
  }
  return identity;
}

}  // namespace

// Only names whose file part starts with "_" are considered. Both the destinations of the list and
// the file locations of the history are checked, and the existing ones are handed to
// SetInstallationFilesUnderBackupNames, which the backup check consults.
void TvrUpdExec::NoteInstallationFilesUnderBackupNames() {
  std::vector<platform::FileIdentity> files;
  const auto note = [&files](const std::string& path) {
    if (!platform::NamePart(path).starts_with('_')) return;
    if (const std::optional<platform::FileIdentity> file = FileNamed(path)) files.push_back(*file);
  };
  for (Alteracoes->Primeiro(); !Alteracoes->Eof(); Alteracoes->Proximo()) {
    note(Alteracoes->ValorCampo("nmLocalDestino"));
  }
  for (Historico->Primeiro(); !Historico->Eof(); Historico->Proximo()) note(Historico->ValorCampo("lcArquivo"));
  SetInstallationFilesUnderBackupNames(std::move(files));
}

// Looks for the update targets of the list that a stopped transfer left moved aside, and moves
// each back when the evidence shows it really is the moved file. Failures are only logged; the
// pass goes on.
void TvrUpdExec::PutBackFilesMovedAside() {
  // The files the list replaces that stand under their backup names with
  // nothing under their own.
  struct Found {
    std::string objeto, destino;
    MovedAsideFile arquivo;
  };
  std::vector<Found> achados;
  for (Alteracoes->Primeiro(); !Alteracoes->Eof(); Alteracoes->Proximo()) {
    std::int32_t operacao = 0;
    // A record whose operation text ParseInteger refuses is skipped. Only the low byte is
    // compared, as ReadRecord does.
    if (!ParseInteger(Alteracoes->ValorCampo("cdTipoOperacao"), operacao) ||
        (operacao & 0xFF) != opUpdateIfVersionDiffers) {
      continue;
    }
    const std::string destino = Alteracoes->ValorCampo("nmLocalDestino");
    if (auto arquivo = FindMovedAsideFile(destino)) {
      achados.push_back(Found{Alteracoes->ValorCampo("nmObjeto"), destino, std::move(*arquivo)});
    }
  }
  if (achados.empty()) return;

  // A file of the installation may bear a backup's name: one that a record
  // of the list or of the history names is never taken for a backup.
  const auto ofTheInstallation = [](const MovedAsideFile& arquivo) {
    return IsInstallationFileUnderBackupName(arquivo.backupHost);
  };
  // What shows the file under the backup name to be the one moved aside:
  // the partial file of the transfer that moved it, or the very size and
  // last-write time that the history records for the object at that
  // destination (a transfer stopped before it began to write).
  const auto recordedThere = [this](const std::string& objeto, const MovedAsideFile& arquivo) {
    // The fields below are read from the history record that FindObjectRecord found. With no such
    // record the file is not taken for the moved one.
    if (!Historico->FindObjectRecord(objeto, opUpdateIfVersionDiffers)) return false;
    std::string local;
    try {
      local = HostPath(Historico->ValorCampo("lcArquivo"));
    } catch (const InvalidPathName&) {
      return false;
    }
    std::string tamanho, dataHora;
    ObterInfoArquivo(arquivo.backup, tamanho, dataHora);
    // Paths are compared upper-cased. An empty size means the backup file was not found, which
    // never matches.
    return Maiusculas(local) == Maiusculas(arquivo.host) && !tamanho.empty() &&
           tamanho == Trim(Historico->ValorCampo("tmArquivo")) &&
           dataHora == Trim(Historico->ValorCampo("dtHrArquivo"));
  };
  for (const Found& achado : achados) {
    const MovedAsideFile& arquivo = achado.arquivo;
    // A file of the installation is left alone. Otherwise one of the two proofs is needed, and
    // recordedThere is not evaluated when a partial file is beside it.
    if (ofTheInstallation(arquivo) || !(arquivo.partialBeside || recordedThere(achado.objeto, arquivo))) continue;
    const std::string texto = "o arquivo \"" + achado.destino + "\" de \"" + arquivo.backup +
                              "\", onde uma execução interrompida o deixou";
    if (const int erro = PutBackMovedAsideFile(arquivo); erro != 0) {
      Log.AdicionarItem("Não foi possível restaurar " + texto + ": " + MensagemErroSistema(erro));
    } else {
      Log.AdicionarItem("Restaurado " + texto);
    }
  }
}

// Only the path columns that exist in the list are read, by index, for every record. Their drives
// are noted and logged once at the end.
void TvrUpdExec::LogDrivesOfTheAlterations() {
  std::vector<int> campos;
  for (const char* campo : {"nmLocalDestino", "nmLocalOrigem", "nmLocalOrigem2", "nmLocalOrigem3"}) {
    if (Alteracoes->CampoExiste(campo)) campos.push_back(Alteracoes->IndiceCampo(campo));
  }
  for (int registro = 0; registro < Alteracoes->QtdeRegistros(); ++registro) {
    for (const int campo : campos) drives_.Note(Alteracoes->ValueInRecord(registro, campo));
  }
  drives_.LogNoted(Log);
}

// Called from the catch of RunPass. Swallowing this error lets RunPass rethrow the original one.
void TvrUpdExec::ConsolidateHistoryAfterError() {
  try {
    SalveListaItensAtualizados(false, true);
  } catch (const std::exception& erro) {
    // The error that ended the pass is the run's; this one is logged beside
    // it. The records stay in the file of new records, read with the
    // history by the next run.
    Log.AdicionarItem("ERRO : " + std::string(erro.what()));
  }
}

// Only the first success sets the server and the source index. Later ones only raise the count: a
// first file from source 2 and a second from source 1 leave LocalUpdateUtilizado at 2 and
// QtdeArquivosObtidos at 2.
void TvrUpdExec::RecordSourceUsed(const std::string& Origem, int Indice) {
  if (LocalUpdateUtilizado == -1) LocalUpdateUtilizado = Indice;
  if (ServidorUtilizado.empty()) ServidorUtilizado = HidePassword(ExtraiaServidor(Origem));
  ++QtdeArquivosObtidos;
}

// The legacy pass reads only nmLocalOrigem and none of the availability columns. The third
// source's columns are optional in the list.
TvrUpdExec::AlterationRecord TvrUpdExec::ReadRecord(bool Legado) {
  const TvrUpdDadosAlteracoes& a = *Alteracoes;
  AlterationRecord r;
  r.legacy = Legado;
  r.cdSistema = a.ValorCampo("cdSistema");
  r.nmObjeto = a.ValorCampo("nmObjeto");
  r.nmLocalDestino = a.ValorCampo("nmLocalDestino");
  r.nuControle = a.ValorCampo("nuControle");
  const std::int32_t nuControle = ToInteger(r.nuControle);
  r.fileOrigins[0].OriginAddress = a.ValorCampo("nmLocalOrigem");
  if (!Legado) {
    r.fileOrigins[0].Available = TextoEhSim(a.ValorCampo("flDisponivel1"));
    r.fileOrigins[1].Available = TextoEhSim(a.ValorCampo("flDisponivel2"));
    if (a.CampoExiste("flDisponivel3")) r.fileOrigins[2].Available = TextoEhSim(a.ValorCampo("flDisponivel3"));
    r.fileOrigins[1].OriginAddress = a.ValorCampo("nmLocalOrigem2");
    if (a.CampoExiste("nmLocalOrigem3")) r.fileOrigins[2].OriginAddress = a.ValorCampo("nmLocalOrigem3");
    if (ParametroVersao()) {
      // With nuControle 42 every one of the three addresses gets "_42", including an empty one. A
      // control text that ToInteger cannot read gives whatever number ToInteger answers.
      const std::string sufixo = "_" + std::to_string(nuControle);
      for (FileOrigin& o : r.fileOrigins) o.OriginAddress += sufixo;
    }
  }
  r.cdTipoOperacao = ToInteger(a.ValorCampo("cdTipoOperacao")) & 0xFF;
  r.deUsuario = a.ValorCampo("deUsuario");
  r.deSenha = a.ValorCampo("deSenha");
  return r;
}

// Shows the record as the current task and advances the item display. The window then handles its
// pending messages before the record's work begins.
void TvrUpdExec::PrepareRecord(AlterationRecord& r) {
  MostreTarefa(r.legacy ? "Atualizando: " + r.nmObjeto + "..." : Traduzir(42, r.nmObjeto));
  if (statusWindow_ != nullptr) statusWindow_->MostreProximoItem();
  Log.Adicionar("");
  platform::ProcessWaitingMessages();
  // Only a password that is not blank after trimming is deciphered; a blank one stays as read.
  if (!Trim(r.deSenha).empty()) r.deSenha = Descriptografar(r.deSenha);
}

// An unknown operation answers False. The record is then neither recorded nor an error, and the
// pass moves on.
bool TvrUpdExec::PerformRecord(const AlterationRecord& r) {
  switch (r.cdTipoOperacao) {
    case opUpdateIfVersionDiffers:
      return PerformFileUpdate(r);
    case opRun:
    case opRunRemotely:
      return PerformProgramRun(r);
    case opRemoveFile:
      return PerformFileRemoval(r);
    case opRemoveFolder:
      return PerformFolderRemoval(r);
    case opShutdown:
      return PerformRestartRequest(r);
    case opRegisterDll:
      return PerformLibraryRegistration(r);
    case opCopyAndUnzip:
      return PerformZipCopy(r);
    case opApplyUpdateFile:
      return PerformUpdateFile(r);
    default:
      return false;
  }
}

// Legacy records keep the literal Portuguese text; others use translated message 35.
std::string TvrUpdExec::RemovalFailure(const AlterationRecord& r, const std::string& Caminho) {
  return r.legacy ? "Não foi possível remover \"" + Caminho + "\"" : Traduzir(35, Caminho);
}

// The copy uses the first source only, and kNotInstalled as the installed control number.
bool TvrUpdExec::CopyOfLegacyRecord(const AlterationRecord& r) {
  return CopiarArquivo(r.FirstSource(), r.nmLocalDestino, r.deUsuario, r.deSenha, true, &Log, kNotInstalled);
}

// Non-legacy records pass the installed control number from the history, or kNotInstalled when
// there is no record or its value is unreadable. Failure to obtain the file throws, which ends the
// pass.
bool TvrUpdExec::PerformFileUpdate(const AlterationRecord& r) {
  Log.AdicionarTitulo("Atualizar " + r.nmObjeto + "...");
  Log.AdicionarItem(" - De : " + HidePassword(r.FirstSource()));
  Log.AdicionarItem(" - Para : " + r.nmLocalDestino);
  bool obtido = false;
  if (r.legacy) {
    obtido = CopyOfLegacyRecord(r);
  } else {
    std::int32_t instalado = kNotInstalled;
    if (Historico->FindObjectRecord(r.nmObjeto, r.cdTipoOperacao)) {
      instalado = ParseIntegerOr(Historico->ValorCampo("nuControle"), kNotInstalled);
    }
    // Only the distribution service sends patches, whose result is
    // checked against the required CRC before it is installed.
    const bool servico = EhKVS(r.fileOrigins[0].OriginAddress) || EhKVS(r.fileOrigins[1].OriginAddress) ||
                         EhKVS(r.fileOrigins[2].OriginAddress);
    obtido = BaixeArquivo(r.fileOrigins, r.nmLocalDestino, r.deUsuario, r.deSenha, instalado,
                          servico ? RequiredCrcFor(r.nmLocalDestino) : std::string());
  }
  if (!obtido) {
    throw Exception(r.legacy ? "Não foi possível atualizar \"" + r.nmLocalDestino + "\" a partir de \"" +
                                   HidePassword(r.FirstSource()) + "\"\r\n" + UltimoErro
                             : Traduzir(37, r.nmLocalDestino, HidePassword(r.FirstSource()), UltimoErro));
  }
  // After a cancel this still answers True, but AtualizeHistorico records nothing when the cancel
  // flag is set.
  Log.AdicionarItem(AtualizacaoCancelada ? kCancelledText : " - Atualização OK");
  return true;
}

// A remote run starts the program at the first source; a local one starts the destination. It runs
// without parameters, and ExecutarEAguardar's answer decides success.
bool TvrUpdExec::PerformProgramRun(const AlterationRecord& r) {
  const bool remoto = r.cdTipoOperacao == opRunRemotely;
  const std::string programa = remoto ? r.FirstSource() : r.nmLocalDestino;
  Log.AdicionarTitulo((remoto ? "Executar remotamente " : "Executar ") + r.nmObjeto + "...");
  Log.AdicionarItem(" - De : " + programa);
  if (!ExecutarEAguardar(programa, "", SW_SHOW)) {
    throw Exception(r.legacy ? "Não foi possível executar \"" + programa + "\"" : Traduzir(36, programa));
  }
  Log.AdicionarItem(" - Execução OK");
  return true;
}

bool TvrUpdExec::PerformFileRemoval(const AlterationRecord& r) {
  Log.AdicionarTitulo("Remover " + r.nmObjeto + "...");
  Log.AdicionarItem(" - Localização : " + r.nmLocalDestino);
  if (!ExcluirArquivo(r.nmLocalDestino)) throw Exception(RemovalFailure(r, r.nmLocalDestino));
  Log.AdicionarItem(" - Remoção OK");
  return true;
}

// The answer of ApagarDiretorio is not used. Success is judged afterwards: a path that still
// exists, or that is still a link, means failure.
bool TvrUpdExec::PerformFolderRemoval(const AlterationRecord& r) {
  Log.AdicionarTitulo("Remover Dir " + r.nmObjeto + "...");
  Log.AdicionarItem(" - Localização : " + r.nmLocalDestino);
  ApagarDiretorio(r.nmLocalDestino);
  platform::FileStatus estado;
  const std::string pasta = HostPath(r.nmLocalDestino);
  if (platform::StatFile(pasta, estado) == 0 || platform::IsLink(pasta)) {
    throw Exception(RemovalFailure(r, r.nmLocalDestino));
  }
  Log.AdicionarItem(" - Remoção OK");
  return true;
}

// Registers the client program to run at the next logon, then records the request in the history
// with an empty destination. It saves the log, concludes the update (history saved, list deleted),
// sets ReinicioPendente so the pass stops, and only then shows the restart window.
bool TvrUpdExec::PerformRestartRequest(const AlterationRecord& r) {
  const std::string cliente = CommandLineParameter(0);
  if (const int erro = platform::Machine().RunOnceAtNextLogon(std::string(platform::NamePart(cliente)),
                                                              HostPath(cliente));
      erro != 0) {
    throw Exception("Não foi possível gravar a execução de \"" + cliente + "\" no próximo logon: " +
                    MensagemErroSistema(erro));
  }
  Log.AdicionarTitulo("Executar ShutDown");
  AtualizeHistorico(r.cdSistema, r.nmObjeto, r.nuControle, opShutdown, "");
  // This save empties the log, so the lines after it reach the file in the destructor's save.
  SalveLog();
  ConcluaAtualizacao();
  ReinicioPendente = true;
  TfvrUpdReiniciar reiniciar;
  if (reiniciar.MostreReinicio(NomeAplicacao) == platform::kModalOk) {
    Log.AdicionarItem("ShutDown OK");
  } else if (!reiniciar.RefusalReason.empty()) {
    // The user was told to restart by hand; the log says why.
    Log.AdicionarErro("ShutDown recusado: " + reiniciar.RefusalReason);
  } else {
    Log.AdicionarItem(reiniciar.Form().OnDisplay() ? "ShutDown não feito: a janela foi fechada sem o reinício."
                                                   : "ShutDown não feito: sem tela, o reinício não foi pedido.");
  }
  // The request records itself.
  return false;
}

// The destination is quoted so that a path with blanks reaches regsvr32 as one argument.
bool TvrUpdExec::PerformLibraryRegistration(const AlterationRecord& r) {
  Log.AdicionarTitulo("Registar DLL " + r.nmObjeto + "...");
  Log.AdicionarItem(" - De : " + r.nmLocalDestino);
  if (!ExecutarEAguardar("regsvr32", "\"" + r.nmLocalDestino + "\"", SW_SHOW)) {
    throw Exception(r.legacy ? "Não foi possível executar \"regsvr32 " + r.nmLocalDestino + "\""
                             : Traduzir(36, "regsvr32 " + r.nmLocalDestino));
  }
  Log.AdicionarItem(" - Execução OK");
  return true;
}

// Legacy records copy from the first source and do not check for success here. Others try the
// sources in order, each only when it is available and its global flag allows it. The second or
// third source that fails is switched off for the rest of the run; a failing first source is not.
bool TvrUpdExec::PerformZipCopy(const AlterationRecord& r) {
  Log.AdicionarTitulo("Copiar ZIP " + r.nmObjeto + "...");
  Log.AdicionarItem(" - De : " + HidePassword(r.FirstSource()));
  Log.AdicionarItem(" - Para : " + r.nmLocalDestino);
  if (r.legacy) {
    TUpdZipUtil::CopieEDescompacte(r.FirstSource(), r.nmLocalDestino, r.deUsuario, r.deSenha, Log);
    Log.AdicionarItem(AtualizacaoCancelada ? kCancelledText : " - Atualização OK");
    return true;
  }
  Log.AdicionarItem(UsarLocalUpdatePrincipal ? " Usar primario e alternativo" : " Usar somente alternativo");
  bool copiado = false;
  if (r.fileOrigins[0].Available && UsarLocalUpdatePrincipal) {
    CopieZip(r.FirstSource(), r.nmLocalDestino, r.deUsuario, r.deSenha, copiado, 1);
  }
  if (!copiado && r.fileOrigins[1].Available && UsarLocalUpdateAlternativo) {
    CopieZip(r.fileOrigins[1].OriginAddress, r.nmLocalDestino, r.deUsuario, r.deSenha, copiado, 2);
    if (!copiado) UsarLocalUpdateAlternativo = false;
  }
  if (!copiado && r.fileOrigins[2].Available && UsarLocalUpdateTerceiro) {
    CopieZip(r.fileOrigins[2].OriginAddress, r.nmLocalDestino, r.deUsuario, r.deSenha, copiado, 3);
    if (!copiado) UsarLocalUpdateTerceiro = false;
  }
  // The error names the second source's address, whichever sources were tried.
  if (!copiado) throw Exception(Traduzir(38, r.nmLocalDestino, HidePassword(r.fileOrigins[1].OriginAddress)));
  return true;
}

// Downloads an update file beside its destination, applies it and deletes it again. When the
// history was empty at the start of the pass it is neither downloaded nor applied, and still
// counts as done.
bool TvrUpdExec::PerformUpdateFile(const AlterationRecord& r) {
  const std::string& destino = r.nmLocalDestino;
  Log.AdicionarTitulo("Aplicar Patch " + r.nmObjeto + "...");
  Log.AdicionarItem(" - De : " + HidePassword(r.FirstSource()));
  Log.AdicionarItem(" - Para : " + destino);
  if (historyWasEmpty_) {
    Log.AdicionarItem("Atualização do zero. Patch não será aplicado.");
    Log.AdicionarItem(" - Atualização OK");
    return true;
  }
  Log.AdicionarItem(" - Copiando arquivo temporário de patch para estação...");
  const bool obtido =
      r.legacy ? CopyOfLegacyRecord(r) : BaixeArquivo(r.fileOrigins, destino, r.deUsuario, r.deSenha, kNotInstalled);
  if (!obtido) {
    throw Exception(r.legacy ? "Não foi possível copiar \"" + destino + "\" a partir de \"" +
                                   HidePassword(r.FirstSource()) + "\"\r\n" + UltimoErro
                             : Traduzir(39, destino, HidePassword(r.FirstSource()), UltimoErro));
  }
  Log.AdicionarItem(" - Cópia OK");
  if (AtualizacaoCancelada) {
    Log.AdicionarItem(kCancelledText);
    Log.AdicionarItem(" - Atualização OK");
    return true;
  }
  bool aplicado = false;
  // An error while applying is held until the downloaded file was deleted, so the file does not
  // stay behind.
  std::exception_ptr pendente;
  try {
    aplicado = ApplyDownloadedUpdateFile(destino);
  } catch (...) {
    pendente = std::current_exception();
  }
  Log.AdicionarItem(" - Removendo arquivo temporário de patch da estação...");
  // A failed deletion throws its own error at once, so a held error is not rethrown.
  if (!ExcluirArquivo(destino)) throw Exception(RemovalFailure(r, destino));
  Log.AdicionarItem(" - Remoção OK");
  if (pendente) std::rethrow_exception(pendente);
  Log.AdicionarItem(" - Atualização OK");
  // An update file that was not applied is not recorded: the next run
  // tries it again.
  return aplicado;
}

// BaseDir is set to the downloaded file's folder before ApplyUpdateFile runs. A failure to apply
// is logged, not thrown. The files the patch changed are recalculated in the history and saved
// either way, because a partly applied patch may already have changed some.
bool TvrUpdExec::ApplyDownloadedUpdateFile(const std::string& Destino) {
  bool aplicado = false;
  Log.AdicionarItem(" - Executando patch...");
  BaseDir = std::string(platform::FolderPart(Destino));
  try {
    ApplyUpdateFile(Destino);
    for (const std::string& mensagem : UpdateMessages) {
      std::string linha;
      // CR and LF are dropped and the rest is trimmed, so each message makes one log item; empty
      // ones are skipped.
      for (const char c : mensagem) {
        if (c != '\r' && c != '\n') linha += c;
      }
      linha = Trim(linha);
      if (!linha.empty()) Log.AdicionarItem(" - " + linha);
    }
    Log.AdicionarItem(" - Patch executado com sucesso");
    aplicado = true;
  } catch (const std::exception& erro) {
    Log.AdicionarItem("ATENÇÃO: Falha ao aplicar o patch \"" + Destino + "\" no arquivo \"" +
                      ProgressDlg.GetCurrentFile() + "\". Mensagem: \"" + erro.what() + "\"");
  }
  Log.AdicionarItem(" - Lista de objetos alterados pelo patch: ");
  for (const std::string& nome : ChangedFiles) Log.AdicionarItem(" -  - Arquivo: " + nome);
  Log.AdicionarItem(" - Recalculando atributos dos atualizados pelo patch...");
  Historico->AtualizarDadosArquivos(ChangedFiles, Log);
  Log.AdicionarItem(" - Atributos recalculados com sucesso...");
  SalveListaItensAtualizados();
  return aplicado;
}

// Origens is taken by value, so the span handed on points into this copy. When no source is
// available the answer is False, with no flag or proxy touched.
bool TvrUpdExec::BaixeArquivo(std::array<FileOrigin, 3> Origens, const std::string& Destino,
                              const std::string& Usuario, const std::string& Senha, std::int32_t NuControleInstalado,
                              const std::string& CRCRequerido) {
  if (!Origens[0].Available && !Origens[1].Available && !Origens[2].Available) return false;
  bool resultado = false;
  if (Origens[0].Available && UsarLocalUpdatePrincipal) {
    UsarProxy = true;
    Log.AdicionarItem(" - Antes de tentar download do local update principal ");
    // The distribution service may use the other two; when it fails, the
    // second is not tried again below.
    resultado = CopiarArquivo(Origens[0].OriginAddress, Destino, Usuario, Senha, true, &Log,
                              std::span<FileOrigin>(Origens).subspan(1), NuControleInstalado, CRCRequerido);
    Log.AdicionarItem(" - Depois de tentar download do local update principal ");
    if (resultado) RecordSourceUsed(Origens[0].OriginAddress, 1);
  }
  if (Origens[1].Available && UsarLocalUpdateAlternativo && !resultado) {
    resultado =
        BaixeDoLocalUpdateAlternativo(Origens[1].OriginAddress, Destino, Usuario, Senha, NuControleInstalado, CRCRequerido);
    if (resultado) RecordSourceUsed(Origens[1].OriginAddress, 2);
  }
  // The alternative source stays on only if some source succeeded by now. A record where the first
  // and second both fail switches it off for every later record, whatever the third does.
  UsarLocalUpdateAlternativo = resultado;
  if (Origens[2].Available && UsarLocalUpdateTerceiro && !resultado) {
    resultado =
        BaixeDoLocalUpdateAlternativo(Origens[2].OriginAddress, Destino, Usuario, Senha, NuControleInstalado, CRCRequerido);
    if (resultado) RecordSourceUsed(Origens[2].OriginAddress, 3);
  }
  return resultado;
}

// The proxy is off during the attempt and turned on again on both paths. A success switches the
// principal source off for the rest of the run.
bool TvrUpdExec::BaixeDoLocalUpdateAlternativo(const std::string& Origem, const std::string& Destino,
                                               const std::string& Usuario, const std::string& Senha,
                                               std::int32_t NuControle, const std::string& CRCRequerido) {
  Log.AdicionarItem(" - Local Update principal não disponível. Utilizando Local Update Alternativo : " +
                    HidePassword(Origem));
  Log.AdicionarItem(" - Antes de tentar download do local update alternativo ");
  bool resultado = false;
  UsarProxy = false;
  try {
    // A file whose upper-cased name holds "VRCFG.INI" is not taken from an alternative source, yet
    // counts as obtained.
    if (Maiusculas(std::string(platform::NamePart(Origem))).find("VRCFG.INI") != std::string::npos) {
      Log.AdicionarItem(
          "O download do arquivo vrCfg.ini não foi realizado, pois este é um servidor de local update "
          "alternativo. ");
      resultado = true;
    } else {
      resultado = CopiarArquivo(Origem, Destino, Usuario, Senha, true, &Log, NuControle, CRCRequerido);
    }
  } catch (...) {
    UsarProxy = true;
    throw;
  }
  UsarProxy = true;
  Log.AdicionarItem(" - Depois de tentar download do local update alternativo ");
  if (resultado) {
    UsarLocalUpdatePrincipal = false;
  } else {
    Log.AdicionarItem(" - Falha em utilizar o Local Update Alternativo ");
  }
  return resultado;
}

// Reads the requirement file once per run into a map from upper-cased host path to trimmed CRC,
// skipping rows without a CRC. The empty answer means no CRC is required. If loading throws,
// requiredCrcsRead_ stays False and the next call reads the file again.
std::string TvrUpdExec::RequiredCrcFor(const std::string& Destino) {
  // The requirement row and the alteration list may write one destination
  // in two forms (an empty folder in the row, the whole path in the list):
  // both are compared as the host path they name.
  // (HostPath takes off a pair of quotes around the whole text.)
  const auto chave = [](const std::string& destino) { return Maiusculas(HostPath(destino)); };
  if (!requiredCrcsRead_) {
    // A requirement file that is refused stops the step that needs it: a
    // patch whose result cannot be checked is not installed.
    TvrUpdDadosRequisitos requisitos;
    requisitos.CarregarArquivo(oUpdConfig->ArquivoRequisitos());
    for (requisitos.Primeiro(); !requisitos.Eof(); requisitos.Proximo()) {
      const std::string crc = Trim(requisitos.ValorCampo("nuCRC"));
      if (!EstaPreenchido(crc)) continue;
      try {
        // On a repeated destination emplace keeps the first row's CRC.
        requiredCrcs_.emplace(
            chave(MontarCaminhoDestino(requisitos.ValorCampo("nmLocalDestino"), requisitos.ValorCampo("nmObjeto"))),
            crc);
      } catch (const InvalidPathName&) {
        // A row that names no file requires nothing of any file.
      }
    }
    requiredCrcsRead_ = true;
  }
  const auto it = requiredCrcs_.find(chave(Destino));
  return it == requiredCrcs_.end() ? std::string() : it->second;
}

// Errors of a locked or busy file go to the caller. Any other std::exception only marks this
// source as failed, so the next source can be tried. After a cancel Feito is True, but the source
// is not counted as used.
void TvrUpdExec::CopieZip(const std::string& Origem, const std::string& Destino, const std::string& Usuario,
                          const std::string& Senha, bool& Feito, int Indice) {
  try {
    TUpdZipUtil::CopieEDescompacte(Origem, Destino, Usuario, Senha, Log);
  } catch (const EArquivoBloqueadoOuEmUso&) {
    throw;
  } catch (const std::exception&) {
    Feito = false;
    return;
  }
  if (AtualizacaoCancelada) {
    Log.AdicionarItem(kCancelledText);
  } else {
    Log.AdicionarItem(" - Atualização OK");
    RecordSourceUsed(Origem, Indice);
  }
  Feito = true;
}

void TvrUpdExec::AtualizeHistorico(const std::string& CdSistemaRegistro, const std::string& NmObjeto,
                                   const std::string& NuControle, int Operacao, const std::string& Destino) {
  // After a cancel the history is left as it is.
  if (AtualizacaoCancelada) return;
  Log.AdicionarItem("Atualizando o arquivo HST...");
  Historico->RegistrarAtualizacao(CdSistemaRegistro, NmObjeto, NuControle, Operacao, Destino, Log);
  Log.AdicionarItem("Atualização do arquivo HST - OK");
}

// Saves the history to its file, and logs the path actually written when SalvarArquivo answers
// one. A replaced link is logged as well.
void TvrUpdExec::SalveListaItensAtualizados(bool EsperarDisco, bool Consolidar) {
  // After a cancel nothing more is recorded, but the records of the pass
  // still go from the file of new records into the history at its end.
  if (AtualizacaoCancelada && !Consolidar) return;
  Log.AdicionarItem("Salvando arquivo HST...");
  const std::string arquivo = oUpdConfig->ArquivoHistorico();
  const std::string gravado = Historico->SalvarArquivo(arquivo, EsperarDisco, Consolidar);
  if (Historico->ReplacedLink()) Log.AdicionarItem(ReplacedLinkText(gravado));
  if (!gravado.empty()) Log.AdicionarItem("Arquivo salvo em : " + gravado);
  Log.AdicionarItem("Arquivo salvo com sucesso");
}

// A failed deletion is only logged with UltimoErro. The list then stays and is read again by the
// next run.
void TvrUpdExec::ApagueArquivoAlteracoes() {
  const std::string arquivo = oUpdConfig->ArquivoAlteracoes();
  Log.AdicionarItem("Excluindo : " + arquivo);
  if (ExcluirArquivo(arquivo)) {
    Log.AdicionarItem("Exclusão OK");
  } else {
    Log.AdicionarItem("Não foi possível excluir : " + arquivo + "\r\n" + UltimoErro);
  }
}

// The history is saved before the list is deleted. If the save throws, the list stays for the next
// run.
void TvrUpdExec::ConcluaAtualizacao() {
  Log.Adicionar("INICIO - SalveListaItensAtualizados");
  // No wait for the disk: on a file system that writes the data of a file
  // before the metadata that names it (ext4 ordered), waiting for the
  // history means waiting for every file the run installed, and a history
  // that a power failure cut short only makes the next run do its last
  // records again. The records replaced during the pass leave the file
  // here.
  SalveListaItensAtualizados(false, true);
  Log.Adicionar("FIM - SalveListaItensAtualizados");
  Log.Adicionar("INICIO - ApagueArquivoAlteracoes");
  ApagueArquivoAlteracoes();
  Log.Adicionar("FIM - ApagueArquivoAlteracoes");
}

// Drops the requirement rows that have no CRC (empty or "0") and asks the verification whether the
// remaining ones call for an update. If so it runs another pass, choosing legacy the same way, and
// then checks the integrity of the system.
void TvrUpdExec::VerifiqueAtualizacao() {
  Log.AdicionarItem("Criando oUpdVerificacao...");
  TvrUpdVerificacao verificacao(Log, LogAuxiliar, CdSistema, nullptr);
  verificacao.DataDrives = &drives_;
  Log.AdicionarItem("oUpdVerificacao criado com sucesso...");
  Log.AdicionarItem("Verificando CRC dos arquivos atualizados...");
  Requisitos->Limpar();
  Requisitos->CarregarArquivo(oUpdConfig->ArquivoRequisitos());
  Requisitos->Primeiro();
  while (!Requisitos->Eof()) {
    Log.AdicionarItem("Verificando se \"" + Requisitos->ValorCampo("nmObjeto") + "\" possui CRC...");
    if (!EstaPreenchido(Requisitos->ValorCampo("nuCRC"))) {
      Log.AdicionarItem("Não possui CRC. Excluindo requisito...");
      Requisitos->Excluir();
      Log.AdicionarItem("Requisto excluído.");
    } else {
      Log.AdicionarItem("Possui CRC.");
    }
    Log.AdicionarItem("Passando ao próximo requisito...");
    Requisitos->Proximo();
    Log.AdicionarItem("Requistito posicionado.");
  }
  // The text handed over holds only the rows left after the loop above.
  if (verificacao.VerifiqueNecessidadeAtualizacao(Requisitos->GetTexto(), true, false)) {
    Log.AdicionarItem("O Sistema deve ser atualizado. Atualizando o sistema...");
    Log.Adicionar("INICIO - ProcesseAtualizacao");
    RunPass(VersaoNumerica() < 3300);
    Log.Adicionar("FIM - ProcesseAtualizacao");
  }
  Log.Adicionar("Verificando atualização...");
  verificacao.VerifiqueIntegridadeSistema();
  Log.AdicionarItem("Verificação realizada com sucesso.");
  Log.AdicionarItem("Verificação de CRC realizada com sucesso...");
}

// Starts the client with "vrupdate" as its first argument, followed by this program's arguments
// from index 1 on. Index 0 is the client's own path and is not passed again.
bool TvrUpdExec::ExecuteAplicacao() {
  if (AtualizacaoCancelada) return false;
  Log.AdicionarItem("Executando a aplicação : " + CaminhoAplicacao);
  if (CaminhoAplicacao.empty()) {
    Log.AdicionarItem("A localização da aplicação não é válida: " + CaminhoAplicacao);
    return false;
  }
  std::string argumentos = "\"vrupdate\"";
  const auto& parametros = platform::CommandLineParameters();
  // Quoted as the loader quotes them, so that the client gets each argument
  // exactly as this program got it, also one holding a double quote or
  // ending in "\".
  for (size_t i = 1; i < parametros.size(); ++i) argumentos += " " + platform::QuoteWindowsArgument(parametros[i]);
  const bool iniciado = ExecutarArquivo(CaminhoAplicacao, argumentos);
  Log.Adicionar(iniciado ? "Execução OK" : UltimoErro);
  return iniciado;
}

// The separator sets this run apart from older ones in the file; Salvar then empties the log.
void TvrUpdExec::SalveLog() { Log.Salvar(oUpdConfig->ArquivoLog(), true); }

// Four comma-separated quoted fields: start time, end time, server and source index joined by "/",
// and the number of files obtained.
std::string TvrUpdExec::ResultLine() const {
  return "\"" + platform::DateTimeText(InicioExecucao) + "\",\"" + platform::DateTimeText(FimExecucao) + "\",\"" +
         ServidorUtilizado + "/" + std::to_string(LocalUpdateUtilizado) + "\",\"" +
         std::to_string(QtdeArquivosObtidos) + "\"";
}

void TvrUpdExec::SalveResultado() {
  LogAuxiliar->AdicionarLinhaSimples(ResultLine());
  // The result file holds only result lines: what its save has to say goes
  // into the run log, saved again for it.
  const size_t linhas = Log.Linhas.size();
  LogAuxiliar->Salvar(oUpdConfig->ArquivoResultado(), false, &Log);
  // Compared against the count before the save, so the run log is saved again only when the result
  // save added lines to it.
  if (Log.Linhas.size() > linhas) SalveLog();
}

// A missing resource and a failed write are both only logged, and the run goes on.
void TvrUpdExec::ExtraiaAplicadorPatch() {
  Log.AdicionarItem("Extraindo Aplicador de Patch");
  try {
    if (!TvrBinaryPatch::ExtractPatchTool()) {
      Log.AdicionarItem("Falha ao extrair Aplicador de Patch. Recurso não encontrado.");
      return;
    }
    Log.AdicionarItem("Aplicador de Patch extraído com sucesso");
  } catch (const std::exception& erro) {
    Log.AdicionarItem(std::string("Falha ao extrair Aplicador de Patch. Erro persistindo em disco.") + erro.what());
  }
}

}  // namespace vr
