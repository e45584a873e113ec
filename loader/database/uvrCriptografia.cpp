#include "loader/database/uvrCriptografia.h"

#include "core/TextLines.h"
#include "core/uvrUpdCriptografia.h"

namespace vr::uvrCriptografia {

std::string Descriptografar(std::string_view Texto) {
  if (Aparar(Texto).empty()) return std::string();
  return vr::Descriptografar(Texto);
}

}  // namespace vr::uvrCriptografia
