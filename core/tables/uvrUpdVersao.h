#pragma once
// The version number of the loader's program file, which decides the layouts
// of the requirement and alteration tables (generations below 3300, from 3300
// to 4029, and from 4030 on).
#include <string>

namespace vr {

// Remembers the program file whose version VersaoNumerica reads (a path of
// the data; empty at start).
void DefinirArquivoVersao(const std::string& Arquivo);

// 1000 x major + 100 x minor + 10 x release + build of the remembered file's
// file version, read anew at each call; 0 when it has no version information.
int VersaoNumerica();

}  // namespace vr
