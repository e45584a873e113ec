#pragma once
// Deleting files and folder trees of the installation.
#include <string>

namespace vr {

// True when Arquivo is not a file (missing, or a folder), is not read-only,
// or its read-only attribute was cleared.
[[nodiscard]] bool RetirarSomenteLeitura(const std::string& Arquivo);

// Deletes the file Arquivo: True when it was deleted, False for a missing
// file or a folder. Raises vr::Exception when its read-only attribute cannot
// be cleared.
[[nodiscard]] bool ApagarArquivo(const std::string& Arquivo);

// Deletes the folder Diretorio with everything in it; a missing folder is no
// error, and an error of ApagarArquivo ends the deletion and passes on. A
// link inside the tree is removed as a link: what it points to is never
// entered nor touched, and no name found in the tree is read as a path; a
// Diretorio that is itself a link loses only the link. The empty path, a root
// (the host's root, a drive root such as "C:\", the network's, a server's or
// a share's folder) however the path reaches it ("D:\x\.."), any folder that
// holds a root and any folder that holds the running program are refused:
// nothing is deleted and the folder stays.
void ApagarDiretorio(const std::string& Diretorio);

}  // namespace vr
