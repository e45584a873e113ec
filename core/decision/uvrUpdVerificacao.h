#pragma once
// The update decision: every requirement of the workstation's systems is
// compared with the update history and with the installed file, decided by
// its operation code, and what must be done is appended to the alteration
// list. With at least one alteration the list ("vrVerify.lcm") and the
// requirements ("vrExec.req") are saved for the executor. The requirement
// that names the executor program itself never becomes an alteration: the
// decision brings that file up to date on the spot.
//
// One object serves one decision: Create, VerifiqueNecessidadeAtualizacao,
// optionally VerifiqueIntegridadeSistema, destruction.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/uvrUpdClasseBasica.h"
#include "core/tables/uvrUpdDadosAlteracoes.h"
#include "core/tables/uvrUpdDadosHistorico.h"
#include "core/tables/uvrUpdDadosRequisitos.h"

namespace vr {

class DriveFolders;
class TvrUpdIni;
class TvrUpdLog;

// The first history record of every key (cdSistema exactly, nmObjeto without
// regard to case, operation), so that each history test of a decision is one
// look-up instead of a scan from the first record, with the answer the scan
// gives: the first record of a key is the one that counts, and a record whose
// numbers are not integers raises the conversion error for every test whose
// scan would reach it. The table holds only the hash of each key and the
// record's position, in one block (open addressing): a look-up touches one
// slot and then the record itself, which the test reads anyway.
class HistoryKeyIndex {
 public:
  // The table changed in a way that may move or change keys.
  void Invalidate() { valid_ = false; }

  // Position of the first record under the key, or -1; rebuilt first when
  // stale. Throws the conversion error of the first record with bad numbers
  // at or before that position (before the end when there is no match). May
  // move the table's cursor.
  int FindFirst(TvrUpdDadosHistorico& Historico, const std::string& CdSistema, const std::string& ObjetoMaiusculo,
                int Operacao);

 private:
  struct Slot {
    std::uint64_t hash = 0;
    int position = -1;  // -1: free
  };

  static void Key(std::string& Texto, std::string_view CdSistema, std::string_view ObjetoMaiusculo, int Operacao);
  // The key of the record at Posicao equals Texto (the cursor moves there).
  bool SameKey(TvrUpdDadosHistorico& Historico, int Posicao, const std::string& Texto);
  void Rebuild(TvrUpdDadosHistorico& Historico);

  bool valid_ = false;
  std::vector<Slot> slots_;
  std::string key_, otherKey_;
  int firstBad_ = -1;
  std::string firstBadError_;
};

class TvrUpdVerificacao : public TvrUpdClasseBasica {
 public:
  // Defines the three tables (by the loader's version) and loads the history
  // from TvrUpdConfig::ArquivoHistorico (a missing file is an empty history).
  // Ini is consulted for UsaNomeComputador: the loader passes oUpdIni, the
  // executor none. oUpdConfig must exist.
  TvrUpdVerificacao(TvrUpdLog& Log, TvrUpdLog* LogAuxiliar, std::int32_t CdSistema, TvrUpdIni* Ini);
  ~TvrUpdVerificacao() override;

  TvrUpdIni* Ini;
  // When given (not owned), the drives and the network root that the
  // requirements' update locations and destinations stand on are named in
  // the run log once the requirements are read.
  DriveFolders* DataDrives = nullptr;
  std::unique_ptr<TvrUpdDadosRequisitos> Requisitos;
  std::unique_ptr<TvrUpdDadosHistorico> Historico;
  std::unique_ptr<TvrUpdDadosAlteracoes> Alteracoes;

  // True when alterations were found; they were then saved to
  // "vrVerify.lcm" and the requirements to "vrExec.req". Without alterations
  // nothing is written. Any failure ends the decision with nothing saved
  // (history changes already saved stay).
  bool VerifiqueNecessidadeAtualizacao(const std::string& TextoRequisitos, bool VerificarCRC,
                                       bool AtualizacaoVersionada);
  // The decision over all requirements, for loaders of version 3300 and up.
  void CompareArquivos(bool VerificarCRC, bool AtualizacaoVersionada);
  // The decision of loaders below version 3300: one update location.
  void CompareArquivosLegado(bool VerificarCRC);

  void InsiraAlteracao(const std::string& cdSistema, const std::string& nuSeqObjeto, const std::string& nmObjeto,
                       const std::string& Destino, const std::string& Origem1, const std::string& Origem2,
                       const std::string& Origem3, const std::string& Disponivel1, const std::string& Disponivel2,
                       const std::string& Disponivel3, const std::string& nuControle, const std::string& deUsuario,
                       const std::string& deSenha, int Tipo);
  void InsiraAlteracaoLegado(const std::string& cdSistema, const std::string& nuSeqObjeto, const std::string& nmObjeto,
                             const std::string& Destino, const std::string& Origem1, const std::string& nuControle,
                             const std::string& deUsuario, const std::string& deSenha, int Tipo);

  // The history test of the requirement being decided.
  bool ConstaNoHistorico(bool PodeDowngrade);
  // The archive Destino must be unpacked again: the file named by its name
  // without the last 4 characters is missing from the program's folder.
  bool PrecisaDescompactar(const std::string& Destino);
  bool CompareNroControle(bool PodeDowngrade, std::int32_t Requerido, std::int32_t Instalado);
  bool CompareNomeComputador(const std::string& Local, const std::string& Registrado);
  // True for the running program's own file, for no required CRC, and when
  // the file's CRC-32 equals CRC (signed decimal).
  bool CompareCRC(const std::string& Arquivo, const std::string& CRC);
  bool CompareTamanhoDataHora(const std::string& Arquivo, const std::string& Tamanho, const std::string& DataHora);
  // Throws vr::Exception with message 33 when a required CRC does not match.
  void VerifiqueIntegridade(const std::string& Arquivo, const std::string& CRC);
  // VerifiqueIntegridade of every file of operations 1 and 5 of the
  // requirement table, except the running program (the executor's last check).
  void VerifiqueIntegridadeSistema();

  // The executor self-update of the requirement being decided: False when it
  // does not name the executor program; True when it does, once the executor
  // was found current or was copied and verified. Failures are raised.
  bool AtualizeExecutorSeNecessario();
  // The same for loaders below version 3300: the first location only.
  bool AtualizeExecutorSeNecessarioLegado();
  // Copies Origem to Destino (keeping the old file until the copy is whole)
  // and records it in the history, which is saved at once; raises
  // TvrUpdException with message 32 when the copy fails.
  void AtualizeExecutor(const std::string& Objeto, const std::string& Destino, const std::string& Origem,
                        const std::string& Usuario, const std::string& Senha, const std::string& Origem2,
                        const std::string& Origem3);
  // True, with Mensagem set, when Texto carries the description of a failed
  // FTP connection or folder change ("ExceptionClass" line).
  static bool InterpreteErroFTP(const std::string& Texto, const std::string& Ordinal, std::string& Mensagem);

 private:
  // The working values of the requirement being decided.
  struct WorkingValues {
    std::string cdSistema;
    std::string nmObjeto;
    std::int32_t requiredControl = 0;
    int operationCode = 0;
    std::string destinationPath;
    std::string source1, source2, source3;
    bool verificarCRC = false;
    bool atualizacaoVersionada = false;
  };

  // Notes on DataDrives the drives of every requirement's destination and
  // update locations, and names those not named yet.
  void NoteRequirementDrives();
  // Reads the working values of the current requirement (system code,
  // object, control number, operation, destination and first source).
  void ReadCurrentRequirement(bool VerificarCRC, bool AtualizacaoVersionada);
  // Availability flags and insertion of an acting requirement; raises
  // EvrLocalUpdateIndisponivel when no location is available.
  void InsertAlterationOfRequirement();
  // The decision by the operation code, shared by both generations (the
  // first has its own executor self-update and no history test for
  // operations 3 and 4). True when the requirement acts.
  bool DecideOperation(bool Legado);
  // Steps of the executor self-update shared by both generations: whether
  // the requirement names the executor and, if so, whether it is current.
  enum class ExecutorState { NotExecutor, Current, Outdated };
  ExecutorState CheckExecutor();
  // The source address of a location for one attempt of the self-update.
  std::string AttemptSource(const std::string& Origem) const;

  // The loader's version and the workstation's name cannot change during a
  // decision: each is read once per object.
  int LoaderVersion();
  const std::string& UpperComputerName();

  WorkingValues working_;
  HistoryKeyIndex historyIndex_;
  std::optional<int> loaderVersion_;
  std::optional<std::string> computerName_;
};

}  // namespace vr
