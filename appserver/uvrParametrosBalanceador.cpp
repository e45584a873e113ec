/*
 * Builds the balancer's request text as name=value lines under four fixed names, taking line
 * breaks out of each value and leaving out the empty ones.
 */
#include "appserver/uvrParametrosBalanceador.h"

#include <utility>

namespace vr {

std::string MontarParametrosBalanceador(const std::string& ServidoresJaTentados, const std::string& TipoConexao,
                                        const std::string& VersaoSistema, const std::string& CdSistema) {
  const std::pair<const char*, const std::string*> itens[] = {{"psLstServidoresJaTentados", &ServidoresJaTentados},
                                                              {"psTipoConexao", &TipoConexao},
                                                              {"psVersaoSistema", &VersaoSistema},
                                                              {"psCdSistema", &CdSistema}};
  std::string parametros;
  for (const auto& [nome, valor] : itens) {
    std::string limpo = *valor;
    std::erase(limpo, '\r');
    std::erase(limpo, '\n');
    // A value made only of CR and LF, such as "\r\n", is empty by now and is left out as well.
    if (!limpo.empty()) parametros += std::string(nome) + "=" + limpo + "\r\n";
  }
  return parametros;
}

}  // namespace vr
