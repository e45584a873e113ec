#pragma once
// The update history "vrExec.hst": what has been installed on this
// workstation, one record per (cdSistema, nmObjeto, cdTipoOperacao). Its 8
// fields never change, whatever text is loaded.
//
// A run records one file after another, and each record must be on the disk
// before the next file is touched. Writing the whole history after each
// record costs the size of the history per record; so the records a run
// registers go to a file of their own beside the history, "vrExec.hst.novos"
// (the history's name and ".novos"), one line each, appended; the history
// itself is written whole, and that file removed, when the run's pass ends
// (and whenever a change other than a registration asks for it). Reading the
// history reads that file too and applies its records in order, each as
// RegistrarAtualizacao does, so both programs always see the same table.
// Its first line names the version of the history it follows (the size and
// the CRC-32 of its bytes): a history written whole since, by a run that
// stopped before it could remove the file, already holds those records, and
// the file is then left unread. So is a file that belongs neither to the
// history's owner nor to the running user.
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/tables/uvrUpdDBFlatFile.h"
#include "core/log/uvrUpdLog.h"
#include "platform/host_file_identity.h"

namespace vr {

class TvrUpdDadosHistorico : public TvrUpdDBFlatFile {
 public:
  TvrUpdDadosHistorico();

  // The history keeps size and time of the file only for operations 1 and 5.
  static bool RegistraTamanhoData(int Tipo);

  // The file of the records registered since the history at Arquivo was
  // last written whole.
  static std::string NewRecordsFile(const std::string& Arquivo);

  // Records one performed operation: the record under the same key, if any,
  // is deleted and the new one appended. The caller saves the table. A
  // record on the way (up to the one of the same key) whose cdTipoOperacao is
  // not an integer throws, whatever its other keys, and nothing changes.
  void RegistrarAtualizacao(const std::string& CdSistema, const std::string& NmObjeto,
                            const std::string& NuControle, int Tipo, const std::string& Arquivo,
                            TvrUpdLog& Log);

  // Refreshes path, size and time of every record (of operations 1 and 5)
  // whose object is the file name of one of the paths. The caller saves the
  // table. A record whose cdTipoOperacao is not an integer throws, when there
  // is at least one path, and nothing changes.
  void AtualizarDadosArquivos(const std::vector<std::string>& Arquivos, TvrUpdLog& Log);

  // Localizar("nmObjeto", "cdTipoOperacao", NmObjeto, Operacao's text): the
  // cursor on the first such record, or after the last one (False).
  bool FindObjectRecord(const std::string& NmObjeto, int Operacao);

  // The history and then the records registered after it (see above). True
  // when either file gave records; a history that is missing leaves the
  // table as it was when there are none. Either file past kMaxArquivoTabela
  // bytes is refused (an exception); the file of new records only when its
  // first line, read alone first, names this history. After a reading that
  // failed, SalvarArquivo throws and leaves both files as they are.
  bool CarregarArquivo(const std::string& Arquivo) override;
  // The history written whole, holding every record; the file of new
  // records removed.
  void SalvarArquivo(const std::string& Arquivo) override;
  void SalvarArquivo(const std::string& Arquivo, bool EsperarDisco) override;
  // Without Consolidar (a save after each record of a pass): when the table
  // changed only by registrations since it was loaded from or saved to
  // Arquivo, and the history there is still that version, their records are
  // appended to the file of new records instead; otherwise, and with
  // Consolidar (the end of the pass), as above. Nothing is written when the
  // files already hold the table. Answers the file written: Arquivo, or
  // NewRecordsFile(Arquivo), or empty when nothing was written.
  std::string SalvarArquivo(const std::string& Arquivo, bool EsperarDisco, bool Consolidar);

  // The last line of the file of new records last loaded that a stop in the
  // middle of an append cut short (a line without its line break): it was
  // never a completed record and is left out. Empty when there was none. (The
  // history itself is only ever written whole: its last line is a record,
  // with its line break or without.)
  const std::string& DiscardedIncompleteLine() const { return incompleteLine_; }

  // The records are found through an index of their keys, kept current by
  // these as the table changes (and rebuilt after any other change).
  void Gravar() override;
  void Adicionar() override;
  void Excluir() override;
  void Limpar() override;
  void SetTexto(std::string_view Texto) override;

 protected:
  void OnLoaded(std::string_view Texto) override;

 private:
  // The key fields of one record, read from its line once.
  struct RecordKey {
    std::string systemKey;
    std::string objectKey;      // upper-cased
    std::string operationText;  // upper-cased
    bool operationValid = false;
    int operationKey = 0;
  };
  void ReadKey(std::string_view Linha, RecordKey& Destino) const;
  // The index follows the table: rebuilt when the table changed otherwise.
  void EnsureIndex();
  bool IndexCurrent() const { return indexVersion_ == Versao() && indexGeneration_ == Linhas.Generation(); }
  void MarkIndexCurrent();
  void IndexSlot(int Slot);
  void UnindexSlot(int Slot);
  // The slot of the first live record under the key, -1 when none.
  int SlotOfKey(const std::string& Sistema, const std::string& Objeto, int Tipo);
  // The registration rule for a record line already in the table's form:
  // Linha is added at the end and the first record of its key goes.
  void ApplyRegistration(std::string_view Linha);
  // The records registered since the last save, appended to the file of new
  // records; False when that cannot be done (the history must be written).
  [[nodiscard]] bool AppendNewRecords(const std::string& Caminho, bool EsperarDisco);
  void ReadNewRecords(const std::string& Caminho, bool HistoricoExiste);
  void MarkChanged() {
    if (!registering_) changedOtherwise_ = true;
  }

  // By slot of the lines (a record's slot keeps its place among the others
  // while records are deleted, so no position is renumbered).
  std::vector<RecordKey> keys_;
  // The slots of the live records of each upper-cased object, ascending.
  std::unordered_map<std::string, std::vector<int>> byObject_;
  // The slots of the live records whose operation code is not an integer.
  std::set<int> invalidSlots_;
  std::uint64_t indexVersion_ = UINT64_MAX;
  std::uint64_t indexGeneration_ = UINT64_MAX;
  // The workstation's name, looked up for the first record written.
  std::string computerName_;
  bool computerNameRead_ = false;
  std::string incompleteLine_;

  // The files as the table last loaded or saved them (host paths): the
  // history's version and the size and CRC-32 of its bytes, and the file of
  // new records (its version, when more can be appended to it, and how many
  // records it holds).
  std::string historyPath_;
  std::string pathText_;  // the path text that gave historyPath_
  platform::FileIdentity historyIdentity_;
  std::int64_t historySize_ = 0;
  std::uint32_t historyCrc_ = 0;
  platform::FileIdentity newRecordsIdentity_;
  std::size_t newRecordsInFile_ = 0;
  // Lines of the records registered since then, in order.
  std::vector<std::string> pendingLines_;
  // The table changed otherwise than by registrations since then (or was
  // never loaded nor saved).
  bool changedOtherwise_ = true;
  bool registering_ = false;
  bool readFailed_ = false;
};

}  // namespace vr
