#include "core/uvrUpdDadosHistorico.h"

#include "core/IniFile.h"
#include "core/uvrFuncoesAPI.h"
#include "core/uvrUpdConstante.h"
#include "core/uvrUpdFileUtil.h"
#include "core/uvrUpdUtil.h"
#include "platform/host_paths.h"

namespace vr {

TvrUpdDadosHistorico::TvrUpdDadosHistorico() {
  AdicionarCampos({"cdSistema", "nmComputador", "nmObjeto", "nuControle", "cdTipoOperacao", "lcArquivo",
                   "tmArquivo", "dtHrArquivo"});
}

bool TvrUpdDadosHistorico::RegistraTamanhoData(int Tipo) {
  return Tipo == opAtualizarSeVersaoDiferente || Tipo == opAtualizarSeVersaoMenor;
}

void TvrUpdDadosHistorico::RegistrarAtualizacao(const std::string& CdSistema, const std::string& NmObjeto,
                                                const std::string& NuControle, int Tipo,
                                                const std::string& Arquivo, TvrUpdLog& Log) {
  const std::string objeto = Maiusculas(NmObjeto);
  const std::string computador = Maiusculas(NomeCompletoComputador());

  // The records are read from their lines, from the first on; the cursor
  // is left where a walk with ValorCampo would leave it.
  Primeiro();
  if (!Eof()) {
    const int campoTipo = IndiceCampo("cdTipoOperacao");
    const int campoSistema = IndiceCampo("cdSistema");
    const int campoObjeto = IndiceCampo("nmObjeto");
    int registro = 0;
    for (; registro < QtdeRegistros(); ++registro) {
      // The operation code of every visited record is converted first, so a
      // damaged record on the way is an error whatever its other keys;
      // nothing has changed yet when it is raised.
      int tipo = 0;
      try {
        tipo = ConverterInteiro(ValorNoRegistro(registro, campoTipo));
      } catch (...) {
        IrPara(registro);
        throw;
      }
      if (ValorNoRegistro(registro, campoSistema) == CdSistema &&
          IgualSemCaixa(ValorNoRegistro(registro, campoObjeto), objeto) && tipo == Tipo) {
        IrPara(registro);
        Excluir();
        break;
      }
    }
    if (registro == QtdeRegistros()) IrPara(registro);
  }

  std::string tamanho, dataHora;
  if (RegistraTamanhoData(Tipo)) ObterInfoArquivo(Arquivo, tamanho, dataHora);
  Log.AdicionarItem("Arquivo: " + Arquivo + " - Tamanho: " + tamanho + " - Data e hora: " + dataHora);

  Adicionar();
  DefinirValorCampo("cdSistema", CdSistema);
  DefinirValorCampo("nmComputador", computador);
  DefinirValorCampo("nmObjeto", objeto);
  DefinirValorCampo("nuControle", NuControle);
  DefinirValorCampo("cdTipoOperacao", std::to_string(Tipo));
  DefinirValorCampo("lcArquivo", Arquivo);
  DefinirValorCampo("tmArquivo", tamanho);
  DefinirValorCampo("dtHrArquivo", dataHora);
  Gravar();
}

void TvrUpdDadosHistorico::AtualizarDadosArquivos(const std::vector<std::string>& Arquivos, TvrUpdLog& Log) {
  if (Arquivos.empty()) return;
  // Every record is visited for every path and its operation code converted:
  // a damaged record anywhere is an error, raised here before any record has
  // been refreshed.
  Primeiro();
  while (!Eof()) {
    ConverterInteiro(ValorCampo("cdTipoOperacao"));
    Proximo();
  }
  for (const std::string& arquivo : Arquivos) {
    const std::string nome = Maiusculas(platform::NamePart(arquivo));
    Primeiro();
    while (!Eof()) {
      if (ValorCampo("nmObjeto") == nome && RegistraTamanhoData(ConverterInteiro(ValorCampo("cdTipoOperacao")))) {
        std::string tamanho, dataHora;
        ObterInfoArquivo(arquivo, tamanho, dataHora);
        Log.AdicionarItem(" - Arquivo: " + arquivo + " - Tamanho: " + tamanho + " - Data e hora: " + dataHora);
        LimparBuffer();
        DefinirValorCampo("lcArquivo", arquivo);
        DefinirValorCampo("tmArquivo", tamanho);
        DefinirValorCampo("dtHrArquivo", dataHora);
        Gravar();
      }
      Proximo();
    }
  }
}

}  // namespace vr
