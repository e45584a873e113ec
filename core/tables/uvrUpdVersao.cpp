#include "core/tables/uvrUpdVersao.h"

#include "core/system/HostPath.h"
#include "platform/host_version.h"

namespace vr {
namespace {
std::string& VersionFile() {
  static std::string arquivo;
  return arquivo;
}
}  // namespace

void DefinirArquivoVersao(const std::string& Arquivo) { VersionFile() = Arquivo; }

int VersaoNumerica() {
  platform::FileVersion versao;
  if (VersionFile().empty() || !platform::ReadFileVersion(HostPath(VersionFile()), versao)) {
    return 0;
  }
  // A part of 10 or more carries into the next decimal place (4.0.10.0 is
  // 4100), as the loader generations have always been numbered.
  return 1000 * versao.major + 100 * versao.minor + 10 * versao.release + versao.build;
}

}  // namespace vr
