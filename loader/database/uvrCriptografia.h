#pragma once
// The database layer's copy of the password cipher, which deciphers the
// database login's password read from the client database. It works as the
// shared cipher (core/config/uvrUpdCriptografia.h) with the same key setting; the
// one difference is its answer for a blank value.
#include <string>
#include <string_view>

namespace vr::uvrCriptografia {

// The empty text for a text that is empty or blank after trimming; otherwise
// the deciphered password (vr::Descriptografar, which throws vr::Exception
// for a value that cannot be enciphered text). The drivers hand the 8-bit
// cipher text over as UTF-8.
std::string Descriptografar(std::string_view Texto);

}  // namespace vr::uvrCriptografia
