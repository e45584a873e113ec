#pragma once
// Copying a ZIP archive from an update location and unpacking it.
#include <string>

#include "core/system/Exception.h"

namespace vr {

class TvrUpdLog;

// A file that the unpacking should write is locked or in use.
class EArquivoBloqueadoOuEmUso : public Exception {
 public:
  using Exception::Exception;
};

class TUpdZipUtil {
 public:
  // Copies Origem (a server string) to the run's temporary folder under the
  // file name of Destino and unpacks every entry below the folder of Destino,
  // recreating the archive's folders and overwriting existing files,
  // read-only ones included. True after a complete copy and unpacking; any
  // failure raises (EArquivoBloqueadoOuEmUso for a file in use, otherwise
  // vr::Exception).
  //
  // Entry names are read as the archive's platform wrote them (UTF-8 when
  // the archive says so, else the DOS code page; "\" separates folders too).
  // An archive holding an entry that could reach outside the folder (an
  // absolute name, a drive letter, a ".." part, a link) is refused whole
  // before anything is written, and so is a folder of the destination that
  // turns out to be a link. Each file is written under a temporary name
  // beside its final one and renamed into place only when complete.
  static bool CopieEDescompacte(const std::string& Origem, const std::string& Destino, const std::string& Usuario,
                                const std::string& Senha, TvrUpdLog& Log);

  // Unpacks the archive at the host path Arquivo below Pasta (a path text);
  // the second half of CopieEDescompacte. A file whose access rights cannot
  // be given (those of the file it replaces, or of a new file) is not
  // installed and fails the unpacking; a date that cannot be set is told in
  // Log (when given) and the file stays.
  static void Unpack(const std::string& Arquivo, const std::string& Pasta, TvrUpdLog* Log = nullptr);

  // The error raised for an entry that cannot be written because its file is
  // locked or in use.
  [[noreturn]] static void ArquivoIgnorado(const std::string& NomeEntrada);
};

}  // namespace vr
