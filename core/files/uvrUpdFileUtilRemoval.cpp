// The locked delete of the file routines.
#include "core/system/uvrUpdConstante.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/system/uvrUpdTranslator.h"
#include "core/system/uvrUpdUtil.h"
#include "core/system/HostPath.h"
#include "platform/host_file_status.h"
#include "platform/host_paths.h"

namespace vr {

bool ExcluirArquivo(const std::string& Arquivo) {
  // RemoverSomenteLeitura takes the same section again inside this one, so the file's check,
  // attribute and removal run as one step.
  platform::ReentrantGuard guarda(SecaoCriticaArquivos());
  UltimoErro.clear();
  // A missing name, or a folder, is no failure: nothing is deleted and UltimoErro stays empty.
  if (!FileExistsOnHost(Arquivo)) return true;
  if (!RemoverSomenteLeitura(Arquivo)) {
    // RemoverSomenteLeitura left the bare system text, which is wrapped here into message 11 with
    // the file's name.
    UltimoErro = Traduzir(11, Arquivo, UltimoErro);
    return false;
  }
  if (const int erro = platform::RemoveUnlessReadOnly(HostPath(Arquivo)); erro != 0) {
    UltimoErro = Traduzir(10, Arquivo, MensagemErroSistema(erro));
    return false;
  }
  return true;
}

}  // namespace vr
