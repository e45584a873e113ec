/*
 * Deletes files and folder trees named in backslash form, converting each name with
 * platform::ToHostPath. ApagarArquivo clears a read-only flag before removing. ApagarDiretorio
 * refuses folders that PastaProtegida rejects, and removes a link to a folder without following
 * it. Otherwise ApagarArvore walks the tree depth first, deleting files and then each emptied
 * folder; a file whose flag cannot be cleared throws and stops the walk.
 */
#include "core/uvrFuncoesFile.h"

#include <cerrno>

#include "core/uvrUpdException.h"
#include "core/uvrUpdUtil.h"
#include "platform/file_operations.h"
#include "platform/host_files.h"
#include "platform/host_paths.h"
#include "platform/host_system.h"

namespace vr {

// Returns true whenever there is nothing to clear: status unreadable, no such path, a directory,
// or not read-only. It returns false only when clearing the flag fails.
bool RetirarSomenteLeitura(const std::string& Arquivo) {
  const std::string caminho = platform::ToHostPath(Arquivo);
  platform::FileStatus estado;
  if (platform::Files().Status(caminho, estado) != 0 || !estado.exists || estado.isDirectory) return true;
  if (!estado.readOnly) return true;
  return platform::Files().SetReadOnly(caminho, false) == 0;
}

// Throws before touching the file when the flag cannot be cleared. Otherwise it returns false for
// a missing path or a directory, and true only when the removal succeeds.
bool ApagarArquivo(const std::string& Arquivo) {
  if (!RetirarSomenteLeitura(Arquivo)) {
    throw Exception("O arquivo \"" + Arquivo + "\" não pode ser excluído pois está com o atributo somente para leitura.");
  }
  const std::string caminho = platform::ToHostPath(Arquivo);
  platform::FileStatus estado;
  if (platform::Files().Status(caminho, estado) != 0 || estado.isDirectory) return false;
  return platform::Files().Remove(caminho) == 0;
}

namespace {

std::string SemBarraFinal(std::string caminho) {
  while (caminho.size() > 1 && caminho.back() == '/') caminho.pop_back();
  return caminho;
}

// Folders that a deletion never takes: roots, and any folder that holds the
// running program.
bool PastaProtegida(const std::string& Diretorio, const std::string& caminho) {
  std::string texto = Diretorio;
  while (!texto.empty() && (texto.back() == '\\' || texto.back() == '/' || texto.back() == ' ')) texto.pop_back();
  if (texto.empty()) return true;                                   // the root "\" or "/" or nothing at all
  if (texto.size() == 2 && texto[1] == ':') return true;            // a drive root
  if (texto.starts_with("\\\\") && texto.find('\\', 2) == std::string::npos) return true;  // \\server
  if (texto.starts_with("\\\\")) {
    const auto share = texto.find('\\', 2);
    if (texto.find('\\', share + 1) == std::string::npos) return true;  // \\server\share
  }
  const std::string real = SemBarraFinal(platform::CanonicalPath(caminho));
  if (real == "/" || real.empty()) return true;
  const std::string programa = platform::CanonicalPath(platform::ExecutableFolder());
  // The appended "/" keeps a sibling with a longer name from matching: real "/opt/app" is
  // protected by "/opt/app/bin" but not by "/opt/application".
  return programa == real || programa.starts_with(real + "/");
}

void ApagarArvore(const std::string& Diretorio, const std::string& caminho) {
  std::vector<platform::FolderEntry> entradas;
  if (platform::ListFolder(caminho, entradas) == 0) {
    for (const auto& entrada : entradas) {
      // Each entry gets two names: the backslash form for ApagarArquivo, which converts it again,
      // and the host form for the direct platform calls.
      const std::string nome = Diretorio + "\\" + entrada.name;
      const std::string nomeHost = caminho + "/" + entrada.name;
      if (entrada.isLink) {
        // The link goes, what it points to stays.
        platform::Files().Remove(nomeHost);
        continue;
      }
      if (entrada.isDirectory) {
        ApagarArvore(nome, nomeHost);
      } else {
        ApagarArquivo(nome);
      }
    }
  }
  platform::Files().RemoveFolder(caminho);
}

}  // namespace

void ApagarDiretorio(const std::string& Diretorio) {
  const std::string caminho = SemBarraFinal(platform::ToHostPath(Diretorio));
  if (PastaProtegida(Diretorio, caminho)) return;
  if (platform::Files().IsLink(caminho)) {
    platform::Files().Remove(caminho);
    return;
  }
  platform::FileStatus estado;
  if (platform::Files().Status(caminho, estado) != 0 || !estado.isDirectory) return;
  std::string texto = Diretorio;
  while (!texto.empty() && (texto.back() == '\\' || texto.back() == '/')) texto.pop_back();
  ApagarArvore(texto, caminho);
}

}  // namespace vr
