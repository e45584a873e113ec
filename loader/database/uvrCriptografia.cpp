/*
 * Deciphers a stored password, but answers empty for a blank value instead of passing it to the
 * shared cipher.
 */
#include "loader/database/uvrCriptografia.h"

#include "core/text/TextLines.h"
#include "core/config/uvrUpdCriptografia.h"

namespace vr::uvrCriptografia {

std::string Descriptografar(std::string_view Texto) {
  if (Trim(Texto).empty()) return std::string();
  return vr::Descriptografar(Texto);
}

}  // namespace vr::uvrCriptografia
