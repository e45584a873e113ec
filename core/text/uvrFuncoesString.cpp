/*
 * Returns a copy of the text without every byte that equals the given character.
 */
#include "core/text/uvrFuncoesString.h"

namespace vr {

std::string RemoverCaractere(std::string_view Texto, char Caractere) {
  std::string resultado;
  resultado.reserve(Texto.size());
  for (const char c : Texto) {
    if (c != Caractere) resultado += c;
  }
  return resultado;
}

}  // namespace vr
