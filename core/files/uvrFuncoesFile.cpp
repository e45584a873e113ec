#include "core/files/uvrFuncoesFile.h"

#include <cerrno>

#include "core/system/Exception.h"
#include "core/system/uvrUpdUtil.h"
#include "core/system/HostPath.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_status.h"
#include "platform/host_paths.h"
#include "platform/host_system.h"

namespace vr {

namespace {

// The two routines on the host path `caminho` of the file named `Arquivo`.
bool ClearReadOnlyOnHost(const std::string& caminho) {
  platform::FileStatus estado;
  if (platform::StatFile(caminho, estado) != 0 || !estado.exists || estado.isDirectory) return true;
  if (!estado.readOnly) return true;
  return platform::SetReadOnly(caminho, false) == 0;
}

bool DeleteFileOnHost(const std::string& Arquivo, const std::string& caminho) {
  if (!ClearReadOnlyOnHost(caminho)) {
    throw Exception("O arquivo \"" + Arquivo + "\" não pode ser excluído pois está com o atributo somente para leitura.");
  }
  platform::FileStatus estado;
  if (platform::StatFile(caminho, estado) != 0 || estado.isDirectory) return false;
  return platform::RemoveUnlessReadOnly(caminho) == 0;
}

}  // namespace

bool RetirarSomenteLeitura(const std::string& Arquivo) {
  return ClearReadOnlyOnHost(HostPath(Arquivo));
}

bool ApagarArquivo(const std::string& Arquivo) { return DeleteFileOnHost(Arquivo, HostPath(Arquivo)); }

namespace {

std::string WithoutTrailingSlash(std::string caminho) {
  while (caminho.size() > 1 && caminho.back() == '/') caminho.pop_back();
  return caminho;
}

// `pasta` is `outra` or holds it.
bool ContainsOrIs(const std::string& pasta, const std::string& outra) {
  return outra == pasta || outra.starts_with(pasta + "/");
}

// The host folder `real` (a canonical path) is a root, or holds one: a
// drive's folder, the network's folder, a server's or a share's folder below
// it. However the path text reached it ("D:\x\..", "\\srv\share\."), the
// folder is the same.
bool IsRootOrAbove(const std::string& real) {
  if (real.empty() || real == "/") return true;
  for (char letra = 'A'; letra <= 'Z'; ++letra) {
    const std::string unidade = std::string(1, letra) + ":\\";
    const std::string raiz = WithoutTrailingSlash(platform::CanonicalPath(HostPath(unidade)));
    if (ContainsOrIs(real, raiz)) return true;
  }
  const std::string rede = WithoutTrailingSlash(platform::CanonicalPath(HostPath("\\\\")));
  if (ContainsOrIs(real, rede)) return true;
  if (!real.starts_with(rede + "/")) return false;
  const std::string abaixo = real.substr(rede.size() + 1);  // server/share/...
  const auto barra = abaixo.find('/');
  return barra == std::string::npos || abaixo.find('/', barra + 1) == std::string::npos;
}

// Folders that a deletion never takes: roots, and any folder that holds the
// running program.
bool IsProtectedFolder(const std::string& Diretorio, const std::string& caminho) {
  std::string texto = Diretorio;
  while (!texto.empty() && (texto.back() == '\\' || texto.back() == '/' || texto.back() == ' ')) texto.pop_back();
  if (texto.empty()) return true;                                   // the root "\" or "/" or nothing at all
  if (texto.size() == 2 && texto[1] == ':') return true;            // a drive root
  if (texto.starts_with("\\\\") && texto.find('\\', 2) == std::string::npos) return true;  // \\server
  if (texto.starts_with("\\\\")) {
    const auto share = texto.find('\\', 2);
    if (texto.find('\\', share + 1) == std::string::npos) return true;  // \\server\share
  }
  const std::string real = WithoutTrailingSlash(platform::CanonicalPath(caminho));
  if (IsRootOrAbove(real)) return true;
  return ContainsOrIs(real, platform::CanonicalPath(platform::ExecutableFolder()));
}

void DeleteFolderTree(const std::string& Diretorio, const std::string& caminho) {
  std::vector<platform::FolderEntry> entradas;
  if (platform::ListFolder(caminho, entradas) == 0) {
    for (const auto& entrada : entradas) {
      const std::string nome = Diretorio + "\\" + entrada.name;
      const std::string nomeHost = caminho + "/" + entrada.name;
      if (entrada.isLink) {
        // The link goes, what it points to stays. Best effort, as for every
        // entry: a link that stays keeps its folder, whose removal below then
        // fails as quietly.
        (void)platform::RemoveUnlessReadOnly(nomeHost);
        continue;
      }
      if (entrada.isDirectory) {
        DeleteFolderTree(nome, nomeHost);
      } else {
        // The listed file itself: its name is never read as a path.
        DeleteFileOnHost(nome, nomeHost);
      }
    }
  }
  // Best effort: the deletion of a tree answers nothing; a folder that still
  // holds something stays.
  (void)platform::RemoveFolder(caminho);
}

}  // namespace

void ApagarDiretorio(const std::string& Diretorio) {
  const std::string caminho = WithoutTrailingSlash(HostPath(Diretorio));
  if (IsProtectedFolder(Diretorio, caminho)) return;
  if (platform::IsLink(caminho)) {
    // Best effort: the deletion of a tree answers nothing.
    (void)platform::RemoveUnlessReadOnly(caminho);
    return;
  }
  platform::FileStatus estado;
  if (platform::StatFile(caminho, estado) != 0 || !estado.isDirectory) return;
  std::string texto = Diretorio;
  while (!texto.empty() && (texto.back() == '\\' || texto.back() == '/')) texto.pop_back();
  DeleteFolderTree(texto, caminho);
}

}  // namespace vr
