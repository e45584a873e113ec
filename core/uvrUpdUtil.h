#pragma once
// System helpers of the shared core.
#include <string>
#include <string_view>

namespace vr {

// The system's message for error number Codigo, then " (", Codigo, ")".
std::string MensagemErroSistema(int Codigo);

// Texto in upper case by the locale's rules, accented letters included.
std::string Maiusculas(std::string_view Texto);

// The running program's file name without folder, upper-cased.
std::string NomeExecutavel();
// NomeExecutavel up to its first "."; the whole name when it has none.
std::string NomeExecutavelSemExtensao();
// The folder of the running program with a trailing backslash. The folder
// itself is a host path ("/opt/zeb\"); what is joined to it keeps the
// system's form, and the path boundary turns the whole into a host path.
std::string DiretorioAplicacao();

}  // namespace vr
