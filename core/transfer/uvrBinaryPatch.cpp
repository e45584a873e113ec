#include "core/transfer/uvrBinaryPatch.h"

#include <algorithm>

#include "core/text/TextLines.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/system/uvrUpdUtil.h"
#include "core/system/HostPath.h"
#include "platform/host_file_replace.h"
#include "platform/host_file_streams.h"
#include "platform/host_paths.h"
#include "platform/host_processes.h"
#include "platform/host_resources.h"

namespace vr {

namespace {

std::string NotFoundText(const std::string& Arquivo) {
  return "Não foi possível concluir a operação pois o arquivo \"" + Arquivo + "\" não foi encontrado.";
}

std::string PatchToolPath() { return ObterCaminhoCurto(DiretorioAplicacao()) + std::string(PatchToolName); }

}  // namespace

std::string ObterCaminhoCurto(const std::string& Caminho) { return Caminho; }

void TvrBinaryPatch::AplicarPatch(const std::string& VersaoOrigem, const std::string& Destino,
                                  const std::string& Patch) {
  TvrBinaryPatch aplicador;
  aplicador.VerificarAplicador(PatchToolName);
  aplicador.VerificarArquivoInformado("Versão Origem", VersaoOrigem);
  aplicador.VerificarArquivoInformado("Patch", Patch);
  aplicador.Executar(BuildPatchArguments(VersaoOrigem, Destino, Patch));
}

std::vector<std::string> TvrBinaryPatch::BuildPatchArguments(const std::string& VersaoOrigem,
                                                          const std::string& Destino,
                                                          const std::string& Patch) {
  return {std::string(PatchToolName), HostPath(VersaoOrigem), HostPath(Destino),
          HostPath(Patch)};
}

void TvrBinaryPatch::VerificarAplicador(std::string_view NomeAplicador) {
  const std::string caminho = ObterCaminhoCurto(DiretorioAplicacao()) + std::string(NomeAplicador);
  if (!FileExistsOnHost(caminho)) throw EInOutError(NotFoundText(caminho));
  patchToolPath_ = HostPath(caminho);

  // The tool is a program we run: it must be byte for byte the one this
  // program carries, never whatever file was left under its name.
  // A file larger than the carried tool is not it, and is not read.
  const auto embutido = platform::FindResource(PatchToolResourceType, PatchToolResource);
  std::string gravado;
  const bool confere = embutido &&
                       platform::ReadFileNoFollow(patchToolPath_, gravado, nullptr, embutido->size()) == 0 &&
                       gravado.size() == embutido->size() &&
                       std::equal(gravado.begin(), gravado.end(), embutido->begin(),
                                  [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
  if (!confere) {
    throw EInOutError("Não foi possível concluir a operação pois o arquivo \"" + caminho +
                      "\" não confere com o Aplicador de Patch do programa.");
  }
}

void TvrBinaryPatch::VerificarArquivoInformado(const std::string& Rotulo, const std::string& Arquivo) {
  if (Trim(Arquivo).empty()) {
    throw EInOutError("Não foi possível concluir a operação pois o arquivo \"" + Rotulo + "\" não foi informado.");
  }
  VerificarArquivoExiste(Arquivo);
}

void TvrBinaryPatch::VerificarArquivoExiste(const std::string& Arquivo) {
  if (!FileExistsOnHost(Arquivo)) throw EInOutError(NotFoundText(Arquivo));
}

void TvrBinaryPatch::Executar(const std::vector<std::string>& Argumentos) {
  int codigoSaida = -1;
  // The calling window keeps repainting while the tool runs.
  const int erro = platform::RunProgramAndWait(patchToolPath_, Argumentos, codigoSaida,
                                               [] { platform::ProcessWaitingMessages(); });
  if (erro != 0) {
    throw Exception("Não foi possível executar o Aplicador de Patch \"" + PatchToolPath() +
                    "\": " + MensagemErroSistema(erro));
  }
  if (codigoSaida != 0) {
    throw Exception("O Aplicador de Patch terminou com falha (código " + std::to_string(codigoSaida) +
                    ") e o patch não foi aplicado.");
  }
}

bool TvrBinaryPatch::ExtractPatchTool() {
  const auto embutido = platform::FindResource(PatchToolResourceType, PatchToolResource);
  if (!embutido) return false;
  const std::string dados(reinterpret_cast<const char*>(embutido->data()), embutido->size());
  const std::string caminho = HostPath(PatchToolPath());
  // Written only when it differs: every start of the executor asks for it,
  // and a write that is not needed is one more a kill can interrupt. A file
  // larger than the tool differs, and is not read.
  std::string gravado;
  platform::ReadFileInfo estado;
  if (platform::ReadFileNoFollow(caminho, gravado, &estado, dados.size()) == 0 && gravado == dados &&
      estado.mode == 0755) {
    // What a killed write of it left beside it goes all the same.
    platform::RemoveStaleTemporaries(std::string(platform::FolderPart(caminho)));
    return true;
  }
  if (const int erro = platform::WriteProgramFile(caminho, dados); erro != 0) {
    throw Exception(MensagemErroSistema(erro));
  }
  return true;
}

}  // namespace vr
