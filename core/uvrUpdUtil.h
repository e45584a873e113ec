#pragma once
// System helpers of the shared core.
#include <string>
#include <string_view>

namespace vr {

// The system's message for error number Codigo, then " (", Codigo, ")".
std::string MensagemErroSistema(int Codigo);

// Texto in upper case by the locale's rules, accented letters included.
std::string Maiusculas(std::string_view Texto);

}  // namespace vr
