#include "core/text/uvrFuncoes.h"

#include "platform/host_paths.h"
#include "platform/host_version.h"

namespace vr {

std::string GetToken(std::string_view Texto, std::string_view Separador, int N) {
  if (N < 1 || Separador.empty()) return std::string();
  size_t inicio = 0;
  for (; N > 1; --N) {
    const size_t achado = Texto.find(Separador, inicio);
    if (achado == std::string_view::npos) break;
    inicio = achado + Separador.size();
  }
  const size_t fim = Texto.find(Separador, inicio);
  if (fim != std::string_view::npos) return std::string(Texto.substr(inicio, fim - inicio));
  // No separator left: the rest is the wanted piece only when no step was
  // missing on the way to it.
  return N == 1 ? std::string(Texto.substr(inicio)) : std::string();
}

int ContarTokens(std::string_view Texto, std::string_view Separador) {
  if (Separador.empty()) return 0;
  int quantidade = 1;
  for (size_t at = Texto.find(Separador); at != std::string_view::npos;
       at = Texto.find(Separador, at + Separador.size())) {
    ++quantidade;
  }
  return quantidade;
}

std::string VersaoArquivo(const std::string& Arquivo) {
  // A text that names no file has no version to read, as a missing file.
  std::string caminho;
  if (platform::ToHostPath(Arquivo, caminho) != 0) return std::string();
  platform::FileVersion versao;
  if (!platform::ReadFileVersion(caminho, versao)) return std::string();
  return std::to_string(versao.major) + "." + std::to_string(versao.minor) + "." +
         std::to_string(versao.release) + "." + std::to_string(versao.build);
}

}  // namespace vr
