#pragma once
// The binary patch launcher: turns a downloaded patch into the new version of
// a file by running the patch tool the executor carries and writes out beside
// itself as "vrAplicaPatch.exe".
#include <string>
#include <string_view>
#include <vector>

#include "core/system/Exception.h"

namespace vr {

// A file the operation needs is missing or was not named (the run time's
// input/output error of the original system).
class EInOutError : public Exception {
 public:
  using Exception::Exception;
};

// The tool's file name beside the program, and the type and name of the
// resource the executor carries it under.
inline constexpr std::string_view PatchToolName = "vrAplicaPatch.exe";
inline constexpr std::string_view PatchToolResourceType = "RCDATA";
inline constexpr std::string_view PatchToolResource = "VRAPLICAPATCH";

class TvrBinaryPatch {
 public:
  // Checks the tool and both input files, then runs the tool, which writes
  // Destino from VersaoOrigem and Patch. Raises EInOutError when a file is
  // missing or not named, or when the tool beside the program is not the one
  // the program carries; raises Exception when the tool cannot be started or
  // ends with a failure code (a patch that was not applied is never reported
  // as applied).
  static void AplicarPatch(const std::string& VersaoOrigem, const std::string& Destino,
                           const std::string& Patch);

  // Writes the tool the program carries to its folder, replacing any file
  // there. False when the program carries no tool; a write failure raises
  // Exception with the system's text.
  [[nodiscard]] static bool ExtractPatchTool();

  // The tool's argument vector: its name, then the old file, the new file and
  // the patch, as host paths.
  static std::vector<std::string> BuildPatchArguments(const std::string& VersaoOrigem,
                                                   const std::string& Destino,
                                                   const std::string& Patch);

 private:
  TvrBinaryPatch() = default;
  // The tool must be in the program's folder and be the one the program carries.
  void VerificarAplicador(std::string_view NomeAplicador);
  void VerificarArquivoInformado(const std::string& Rotulo, const std::string& Arquivo);
  void VerificarArquivoExiste(const std::string& Arquivo);
  void Executar(const std::vector<std::string>& Argumentos);

  std::string patchToolPath_;
};

// The short form of a path; this host has none, so the path itself.
std::string ObterCaminhoCurto(const std::string& Caminho);

}  // namespace vr
