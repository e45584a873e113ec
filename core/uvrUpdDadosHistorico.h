#pragma once
// The update history "vrExec.hst": what has been installed on this
// workstation, one record per (cdSistema, nmObjeto, cdTipoOperacao). Its 8
// fields never change, whatever text is loaded.
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/uvrUpdDBFlatFile.h"
#include "core/uvrUpdLog.h"

namespace vr {

class TvrUpdDadosHistorico : public TvrUpdDBFlatFile {
 public:
  TvrUpdDadosHistorico();

  // The history keeps size and time of the file only for operations 1 and 5.
  static bool RegistraTamanhoData(int Tipo);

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
  bool LocalizarObjeto(const std::string& NmObjeto, int Operacao);

  // The records are found through an index of their keys, kept current by
  // these as the table changes (and rebuilt after any other change).
  // The last line of a loaded file that a stop in the middle of its writing
  // cut short (no line break after it, fewer fields than a record) is left
  // out; it was never a completed record. Empty when there was none.
  const std::string& LinhaIncompletaDescartada() const { return linhaIncompleta_; }

  void Gravar() override;
  void Adicionar() override;
  void Excluir() override;

 protected:
  void AoCarregar(std::string_view Texto) override;

 private:
  // The key fields of one record, read from its line once.
  struct Chave {
    std::string sistema;
    std::string objeto;     // upper-cased
    std::string tipoTexto;  // upper-cased
    bool tipoValido = false;
    int tipo = 0;
  };
  void LerChave(int Registro, Chave& Destino) const;
  // The index follows the table: rebuilt when the table changed otherwise.
  void GarantirIndice();
  bool IndiceAtual() const { return versaoIndice_ == Versao(); }
  void Indexar(int Registro);
  void Desindexar(int Registro);

  std::vector<Chave> chaves_;
  // The positions of the records of each upper-cased object, ascending.
  std::unordered_map<std::string, std::vector<int>> porObjeto_;
  // The positions of the records whose operation code is not an integer.
  std::set<int> invalidos_;
  std::uint64_t versaoIndice_ = UINT64_MAX;
  // The workstation's name, looked up for the first record written.
  std::string computador_;
  std::string linhaIncompleta_;
  bool computadorLido_ = false;
};

}  // namespace vr
