/*
 * Thin wrappers over the platform layer for system error texts, upper-casing and the running
 * program's name and folder.
 */
#include "core/uvrUpdUtil.h"

#include "platform/host_system.h"
#include "platform/host_text.h"

namespace vr {

std::string MensagemErroSistema(int Codigo) {
  return platform::SystemErrorText(Codigo) + " (" + std::to_string(Codigo) + ")";
}

std::string Maiusculas(std::string_view Texto) { return platform::UpperCase(Texto); }

std::string NomeExecutavel() {
  const std::string caminho = platform::ExecutablePath();
  const auto barra = caminho.find_last_of("/\\");
  // Cuts after the last slash or backslash, so either separator works.
  return Maiusculas(barra == std::string::npos ? caminho : caminho.substr(barra + 1));
}

std::string NomeExecutavelSemExtensao() {
  const std::string nome = NomeExecutavel();
  // With no "." find gives npos and substr keeps the whole name; "VREXEC.EXE" gives "VREXEC".
  return nome.substr(0, nome.find('.'));
}

std::string DiretorioAplicacao() {
  const std::string pasta = platform::ExecutableFolder();
  // The root "/" gets no backslash; any other folder gets one appended.
  return pasta == "/" ? pasta : pasta + "\\";
}

}  // namespace vr
