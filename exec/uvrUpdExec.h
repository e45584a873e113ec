#pragma once
// The executor object: waits until the loader has ended, performs every
// alteration of "vrVerify.lcm", records each in "vrExec.hst", re-checks the
// installation by CRC (repeating the alterations once when that finds work),
// starts the client program again and leaves its run log and one line of
// "RESULTUPDATE.TXT".
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/config/DriveFolders.h"
#include "core/log/uvrUpdClasseBasica.h"
#include "core/tables/uvrUpdDadosAlteracoes.h"
#include "core/tables/uvrUpdDadosHistorico.h"
#include "core/tables/uvrUpdDadosRequisitos.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/log/uvrUpdLog.h"
#include "platform/host_system.h"

namespace vr {

class TfvrUpdExecStatusBase;

// The two logs the executor owns; they must exist before its base class.
struct ExecutorLogs {
  TvrUpdLog ExecutionLog;
  TvrUpdLog ResultLog;
};

class TvrUpdExec : private ExecutorLogs, public TvrUpdClasseBasica {
 public:
  // Janela is the status window the run reports to; none in some tests.
  explicit TvrUpdExec(TfvrUpdExecStatusBase* Janela = nullptr);
  // Writes the last log lines, the run log and the summary line.
  ~TvrUpdExec() override;

  // The part of the construction that can fail: the system code of the
  // configuration (a text that is no integer raises TvrUpdException with
  // message 34), the transfer settings in the log and the patch tool.
  void InitializeRun();

  // The whole run; answers ExitCode (0 done, 1 failed).
  int ExecuteAtualizacao(const std::string& CaminhoPrograma);

  void ProcesseAtualizacao();
  void ProcesseAtualizacaoLegada();
  void VerifiqueAtualizacao();
  bool ExecuteAplicacao();
  void AtualizeHistorico(const std::string& CdSistemaRegistro, const std::string& NmObjeto,
                         const std::string& NuControle, int Operacao, const std::string& Destino);
  // Saves the history: after a record, its new records appended beside it;
  // with Consolidar (the end of a pass, however it ends), written whole.
  // Nothing waits for the disk unless EsperarDisco. The log names the file
  // written.
  void SalveListaItensAtualizados(bool EsperarDisco = false, bool Consolidar = false);
  void ApagueArquivoAlteracoes();
  void ConcluaAtualizacao();
  void SalveLog();
  void SalveResultado();
  void ExtraiaAplicadorPatch();

  // Fetches Destino from the first of its three locations (the first, the
  // second, the third) that is available and delivers it. CRCRequerido: what
  // a file made by a patch must have (see CopiarArquivo).
  bool BaixeArquivo(std::array<FileOrigin, 3> Origens, const std::string& Destino, const std::string& Usuario,
                    const std::string& Senha, std::int32_t NuControleInstalado, const std::string& CRCRequerido = "");
  bool BaixeDoLocalUpdateAlternativo(const std::string& Origem, const std::string& Destino,
                                     const std::string& Usuario, const std::string& Senha, std::int32_t NuControle,
                                     const std::string& CRCRequerido = "");
  // The CRC the requirements ("vrExec.req") give for the file at Destino;
  // empty when they give none. The requirements are read once per run.
  std::string RequiredCrcFor(const std::string& Destino);
  std::map<std::string, std::string> requiredCrcs_;
  bool requiredCrcsRead_ = false;
  void CopieZip(const std::string& Origem, const std::string& Destino, const std::string& Usuario,
                const std::string& Senha, bool& Feito, int Indice);

  // The summary line of RESULTUPDATE.TXT.
  std::string ResultLine() const;

  int ExitCode = 0;
  std::string CaminhoAplicacao;
  std::string NomeAplicacao;
  bool ReinicioPendente = false;
  std::unique_ptr<TvrUpdDadosHistorico> Historico;
  std::unique_ptr<TvrUpdDadosAlteracoes> Alteracoes;
  std::unique_ptr<TvrUpdDadosRequisitos> Requisitos;
  platform::CivilTime InicioExecucao;
  platform::CivilTime FimExecucao;
  std::string ServidorUtilizado;
  int LocalUpdateUtilizado = -1;
  int QtdeArquivosObtidos = 0;

 private:
  void RunPass(bool Legado);
  // The files of the installation that bear a backup's name (a record of
  // the list or of the history names them), which no transfer of the pass
  // takes for a backup.
  void NoteInstallationFilesUnderBackupNames();
  // Before the first record of a pass, whatever the pass then does: every
  // file the list replaces that a killed run left moved aside goes back
  // under its own name (see PutBackMovedAsideFile), when what stands under
  // the backup name is shown to be that file (the partial file of its
  // transfer beside it, or the size and time the history records for it
  // there) and it is no file of the installation.
  void PutBackFilesMovedAside();

  // One record of the alteration list, read once.
  struct AlterationRecord;
  // The current record's fields; a control number or an operation code
  // that is no integer raises the conversion's error.
  AlterationRecord ReadRecord(bool Legado);
  // The status window shows the record; its password is deciphered.
  void PrepareRecord(AlterationRecord& Registro);
  // Performs the record's operation: True when it counts as performed (the
  // pass then records it). A failed operation raises.
  bool PerformRecord(const AlterationRecord& Registro);
  // One per operation.
  bool PerformFileUpdate(const AlterationRecord& Registro);
  bool PerformProgramRun(const AlterationRecord& Registro);  // run here or remotely
  bool PerformFileRemoval(const AlterationRecord& Registro);
  bool PerformFolderRemoval(const AlterationRecord& Registro);
  bool PerformRestartRequest(const AlterationRecord& Registro);
  bool PerformLibraryRegistration(const AlterationRecord& Registro);
  bool PerformZipCopy(const AlterationRecord& Registro);
  bool PerformUpdateFile(const AlterationRecord& Registro);
  // Applies the update file fetched to Destino and refreshes the history
  // of the files it changed: True when it was applied; a failure of the
  // update file is logged, not raised.
  bool ApplyDownloadedUpdateFile(const std::string& Destino);
  // The one transfer of a legacy record, from its one source.
  bool CopyOfLegacyRecord(const AlterationRecord& Registro);
  // The message of a removal that failed.
  static std::string RemovalFailure(const AlterationRecord& Registro, const std::string& Caminho);
  void RecordSourceUsed(const std::string& Origem, int Indice);
  void MostreTarefa(const std::string& Texto);
  // The error view and box of a failed run.
  void ReportFailure(const std::string& Mensagem);
  // The history written whole after an error ended a pass; its own failure
  // is logged, never raised.
  void ConsolidateHistoryAfterError();

  // Names in the run log the drives of the alteration list's sources and
  // destinations that it does not name yet.
  void LogDrivesOfTheAlterations();

  TfvrUpdExecStatusBase* statusWindow_;
  bool historyWasEmpty_ = false;
  DriveFolders drives_;
};

// The server part of a source, for the run summary.
std::string ExtraiaServidor(const std::string& Origem);
// Texto in lower case is "s".
bool TextoEhSim(const std::string& Texto);

}  // namespace vr
