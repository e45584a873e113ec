#pragma once
// The text table behind the requirement, alteration and history files: one
// record per line, fields separated by ";" and known only by their position,
// no header line. The table keeps the lines in memory, a cursor on one record
// with that record's values, and writes a record back from those values.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/tables/TableLines.h"
#include "platform/host_file_identity.h"
#include "platform/reentrant_lock.h"

namespace vr {

// The fields of a record's line, read one at a time from the first: the
// text up to the next separator (the last field runs to the end of the
// line), without leading and trailing blanks and control characters, as a
// value is read. After the last field every further one is empty. The one
// reader of a table's fields.
class LineFields {
 public:
  LineFields(std::string_view Linha, char Separador) : rest_(Linha), separator_(Separador) {}
  std::string_view NextField();

 private:
  std::string_view rest_;
  char separator_;
  bool ended_ = false;
};

// The largest file a table reads: the history, its new records and the
// lists one program hands to the other lie in log\, which every user may
// write, and a sparse file costs its planter no disk. A history record is
// 100 to 300 bytes, and not above about 4.7 KiB (a destination path of
// 4,096 bytes, an object and a computer name of 255, numbers and a date):
// 64 MiB holds 14,000 records of that size, 220,000 of 300 bytes, twice the
// 100,000 requirements of the largest installation measured. A larger file
// is refused unread, with UnreadFileText(..., TooLargeReason(...))
// (core/files/uvrUpdFileUtil.h).
inline constexpr std::uint64_t kMaxArquivoTabela = std::uint64_t{64} << 20;

class TvrUpdDBFlatFile {
 public:
  // Called whenever a text is loaded, so that a record class can choose its
  // field list from QtdeCamposTexto.
  using TDefineFieldsEvent = std::function<void(TvrUpdDBFlatFile&)>;

  // No field defined yet; cursor before the first record.
  TvrUpdDBFlatFile();
  virtual ~TvrUpdDBFlatFile() = default;
  TvrUpdDBFlatFile(const TvrUpdDBFlatFile&) = delete;
  TvrUpdDBFlatFile& operator=(const TvrUpdDBFlatFile&) = delete;

  // Structure.
  void AdicionarCampo(std::string_view Nome);
  // The name upper-cased. For a plain ASCII name that is its ASCII upper
  // case, which the two searches below compare without building it.
  virtual std::string NormalizarNomeCampo(std::string_view Nome) const;
  // Position of the named field; throws vr::Exception (O campo "x" não existe.)
  // when it is not defined.
  virtual int IndiceCampo(std::string_view Nome) const;
  bool CampoExiste(std::string_view Nome) const;
  void DefinirEstrutura(std::string_view Texto);
  // 0 for a text without lines, else 1 + the ";" of its first line.
  static int ContarCampos(std::string_view Texto);
  void DispararDefinirCampos();
  virtual void ValidarQtdeCampos() const;

  // Values of the current record.
  virtual std::string FormatarValor(std::string_view Valor) const;
  std::string TextoCampo(int N) const;
  std::string ValorCampo(std::string_view Nome) const;
  void DefinirValorCampo(std::string_view Nome, std::string_view Valor);
  bool CampoVazio(std::string_view Nome) const;

  // Cursor.
  int QtdeRegistros() const { return Linhas.Size(); }
  bool Vazio() const { return Linhas.Empty(); }
  bool Bof() const;
  bool Eof() const;
  virtual bool IrPara(int Indice);
  bool Primeiro();
  bool Ultimo();
  bool Proximo();
  bool Anterior();
  // The value ValorCampo gives for the field at position Campo on record
  // Registro (0 to QtdeRegistros() - 1), read from the record's line without
  // moving the cursor; valid until the table changes.
  std::string_view ValueInRecord(int Registro, int Campo) const;
  // The first record, from the first on, whose two fields equal the two
  // values without regard to case; False (cursor after the last record)
  // when there is none.
  bool Localizar(std::string_view Campo1, std::string_view Campo2, std::string_view Valor1,
                 std::string_view Valor2);

  // Writing records.
  virtual void LimparBuffer();
  virtual void AdicionarValor(std::string_view Valor);
  // Writes the values into the current record (appended to what Buffer
  // already holds). Throws when the cursor is not on a record.
  virtual void Gravar();
  virtual void Adicionar();
  // Deletes the current record and moves to the one before it. Throws when
  // the cursor is not on a record.
  virtual void Excluir();
  virtual void Limpar();

  // The whole text, each line followed by CR LF; reading it moves the cursor
  // to the first record. Setting it chooses the fields and replaces all lines
  // without moving the cursor.
  virtual std::string GetTexto();
  virtual void SetTexto(std::string_view Texto);

  // Files (paths of the data), each under the table's own lock. The file is
  // opened without following a link. A missing file answers False and leaves
  // the table as it was, and so does a link or anything else that is not a
  // plain file (the next save puts a file in its place); read errors throw,
  // and so does a file of more than kMaxArquivoTabela bytes, unread.
  // A table of PrivateFile throws instead, also for a file that another
  // user owns or may write, or whose bytes were not handed over to this
  // program, and for a missing file that was: its records are not taken
  // (but see AbsentUnlessHandedOver).
  virtual bool CarregarArquivo(const std::string& Arquivo);
  // Replaces the file through a temporary name and a rename, so a crash
  // never leaves half a table; throws vr::Exception when it cannot be written.
  // A link at the name is replaced, never written through (ReplacedLink).
  virtual void SalvarArquivo(const std::string& Arquivo);
  // The same; without EsperarDisco nothing waits for the disk (see
  // platform::ReplaceFileContents): for a table saved again and again, whose
  // last save waits.
  virtual void SalvarArquivo(const std::string& Arquivo, bool EsperarDisco);

  // The last SalvarArquivo found a link at the file's name and put the file
  // in its place; the caller logs it.
  bool ReplacedLink() const { return replacedLink_; }

  // A list one program hands to the other for the same user (the alteration
  // list, the requirement file): saved whole, readable and writable by the
  // running user alone, and loaded only when the running user owns it, no
  // one else may write it and its bytes are those this program or the
  // loader that started it saved there (core/tables/HandedOverLists.h), since the
  // folder is shared by every user of the workstation and its records say
  // what runs.
  bool PrivateFile = false;
  // A list of PrivateFile that no program handed over to this one (which
  // was started by hand) counts as absent, whatever stands at its name,
  // instead of being refused.
  bool AbsentUnlessHandedOver = false;

  char Separador() const { return separador_; }
  int Posicao() const { return posicao_; }
  int QtdeCamposTexto() const { return qtdeCamposTexto_; }
  const std::vector<std::string>& Campos() const { return campos_; }
  const std::vector<std::string>& Valores() const { return valores_; }
  const std::string& Buffer() const { return buffer_; }
  // Changes whenever a line is added, written, deleted or replaced.
  std::uint64_t Versao() const { return changeCount_; }

  TDefineFieldsEvent OnDefinirCampos;

 protected:
  // AdicionarCampo of each name, in layout order.
  void AddFields(std::initializer_list<std::string_view> Nomes);
  // Called by CarregarArquivo with the file's text once its lines are in
  // Linhas, before the cursor moves to the first record.
  virtual void OnLoaded(std::string_view /*Texto*/) {}

  // Adds Linha, a whole record in the table's form, as the last record;
  // the cursor does not move.
  void AppendLine(std::string_view Linha);
  // Renumbers the slots (Linhas.Generation changes) when enough are
  // deleted for it to pay.
  void CompactIfWorthIt();
  // The version of the file the last CarregarArquivo that found it read.
  const platform::FileIdentity& ReadIdentity() const { return readIdentity_; }
  // The table's lock, held by CarregarArquivo and SalvarArquivo.
  platform::ReentrantLock& Trava() { return trava_; }
  // Sets ReplacedLink.
  void SetReplacedLink(bool Valor) { replacedLink_ = Valor; }
  // SalvarArquivo's writing, without the lock: Texto receives what was
  // written; the answer is the new file's version.
  platform::FileIdentity WriteWholeFile(const std::string& Arquivo, bool EsperarDisco, std::string& Texto);
  std::string_view Linha(int Registro) const { return Linhas.At(Registro); }

  TableLines Linhas;

 private:
  // The position of the field Nome (case-insensitive), -1 when none.
  int FieldPosition(std::string_view Nome) const;
  // The index of the current record; throws the list-index error when the
  // cursor is before the first or after the last record.
  std::size_t CurrentRecordIndex() const;

  char separador_;
  int posicao_ = -1;
  std::string buffer_;
  int valuesInBuffer_ = 0;
  std::vector<std::string> campos_;
  std::vector<std::string> valores_;
  platform::ReentrantLock trava_;
  int qtdeCamposTexto_ = 0;
  std::uint64_t changeCount_ = 0;
  platform::FileIdentity readIdentity_;
  bool replacedLink_ = false;
};

}  // namespace vr
