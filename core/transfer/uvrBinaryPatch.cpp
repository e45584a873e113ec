#include "core/transfer/uvrBinaryPatch.h"

#include <algorithm>

#include "core/text/TextLines.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/system/uvrUpdUtil.h"
#include "platform/host_files.h"
#include "platform/host_paths.h"
#include "platform/host_processes.h"
#include "platform/host_resources.h"

namespace vr {

namespace {

std::string NaoEncontrado(const std::string& Arquivo) {
  return "Não foi possível concluir a operação pois o arquivo \"" + Arquivo + "\" não foi encontrado.";
}

std::string CaminhoAplicador() { return ObterCaminhoCurto(DiretorioAplicacao()) + std::string(NomeAplicadorPatch); }

}  // namespace

std::string ObterCaminhoCurto(const std::string& Caminho) { return Caminho; }

void TvrBinaryPatch::AplicarPatch(const std::string& VersaoOrigem, const std::string& Destino,
                                  const std::string& Patch) {
  TvrBinaryPatch aplicador;
  aplicador.VerificarAplicador(NomeAplicadorPatch);
  aplicador.VerificarArquivoInformado("Versão Origem", VersaoOrigem);
  aplicador.VerificarArquivoInformado("Patch", Patch);
  aplicador.Executar(MontarArgumentos(VersaoOrigem, Destino, Patch));
}

std::vector<std::string> TvrBinaryPatch::MontarArgumentos(const std::string& VersaoOrigem,
                                                          const std::string& Destino,
                                                          const std::string& Patch) {
  return {std::string(NomeAplicadorPatch), platform::ToHostPath(VersaoOrigem), platform::ToHostPath(Destino),
          platform::ToHostPath(Patch)};
}

void TvrBinaryPatch::VerificarAplicador(std::string_view NomeAplicador) {
  const std::string caminho = ObterCaminhoCurto(DiretorioAplicacao()) + std::string(NomeAplicador);
  if (!ArquivoExiste(caminho)) throw EInOutError(NaoEncontrado(caminho));
  caminhoAplicador_ = platform::ToHostPath(caminho);

  // The tool is a program we run: it must be byte for byte the one this
  // program carries, never whatever file was left under its name.
  // A file larger than the carried tool is not it, and is not read.
  const auto embutido = platform::FindResource(TipoRecursoAplicadorPatch, RecursoAplicadorPatch);
  std::string gravado;
  const bool confere = embutido &&
                       platform::ReadFileNoFollow(caminhoAplicador_, gravado, nullptr, embutido->size()) == 0 &&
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
  if (!ArquivoExiste(Arquivo)) throw EInOutError(NaoEncontrado(Arquivo));
}

void TvrBinaryPatch::Executar(const std::vector<std::string>& Argumentos) {
  int codigoSaida = -1;
  // The calling window keeps repainting while the tool runs.
  const int erro = platform::RunProgramAndWait(caminhoAplicador_, Argumentos, codigoSaida,
                                               [] { platform::ProcessWaitingMessages(); });
  if (erro != 0) {
    throw Exception("Não foi possível executar o Aplicador de Patch \"" + CaminhoAplicador() +
                    "\": " + MensagemErroSistema(erro));
  }
  if (codigoSaida != 0) {
    throw Exception("O Aplicador de Patch terminou com falha (código " + std::to_string(codigoSaida) +
                    ") e o patch não foi aplicado.");
  }
}

bool TvrBinaryPatch::ExtrairAplicador() {
  const auto embutido = platform::FindResource(TipoRecursoAplicadorPatch, RecursoAplicadorPatch);
  if (!embutido) return false;
  const std::string dados(reinterpret_cast<const char*>(embutido->data()), embutido->size());
  const std::string caminho = platform::ToHostPath(CaminhoAplicador());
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
