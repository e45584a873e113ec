#pragma once
// Pieces of separator-joined texts, and the version text of a program file.
#include <string>
#include <string_view>

namespace vr {

// The N-th piece (N from 1) of Texto split at every occurrence of Separador;
// the last piece runs to the end of Texto and adjacent separators give an
// empty piece. Empty when N < 1, when Separador is empty or when Texto has
// fewer than N pieces.
std::string GetToken(std::string_view Texto, std::string_view Separador, int N);

// The number of occurrences of Separador in Texto plus 1 (1 for the empty
// text); 0 when Separador is empty.
int ContarTokens(std::string_view Texto, std::string_view Separador);

// The file version of the program file Arquivo as "major.minor.release.build"
// (for example "4.0.8.7"); empty when the file has no version information or
// cannot be read.
std::string VersaoArquivo(const std::string& Arquivo);

}  // namespace vr
