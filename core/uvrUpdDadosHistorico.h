#pragma once
// The update history "vrExec.hst": what has been installed on this
// workstation, one record per (cdSistema, nmObjeto, cdTipoOperacao). Its 8
// fields never change, whatever text is loaded.
#include <string>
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
};

}  // namespace vr
