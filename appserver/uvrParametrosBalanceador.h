#pragma once
// The request of the balancer's GetServidorParametros.
#include <string>

namespace vr {

// "psLstServidoresJaTentados", "psTipoConexao", "psVersaoSistema" and
// "psCdSistema", each as name=value + CR LF when its value is not empty, in
// this order. CR and LF are taken out of the values: a value never adds a
// line of its own.
std::string MontarParametrosBalanceador(const std::string& ServidoresJaTentados, const std::string& TipoConexao,
                                        const std::string& VersaoSistema, const std::string& CdSistema);

}  // namespace vr
