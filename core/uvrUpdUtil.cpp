#include "core/uvrUpdUtil.h"

#include "platform/host_system.h"
#include "platform/host_text.h"

namespace vr {

std::string MensagemErroSistema(int Codigo) {
  return platform::SystemErrorText(Codigo) + " (" + std::to_string(Codigo) + ")";
}

std::string Maiusculas(std::string_view Texto) { return platform::UpperCase(Texto); }

}  // namespace vr
