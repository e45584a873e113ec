/*
 * Formats the station's IPv4 interfaces as text lines. Each pair of overloads takes either the
 * host's list or a given one, so the formatting can be fed fixed data. ListarIPsMascaras parses
 * ListarInterfacesRede's own output back: it strips the spaces and splits each line into
 * comma-separated name=value pairs to pick out IP and Mask. ObterIPPorNome keeps one of the
 * addresses a name resolves to.
 */
#include "appserver/uvrFuncoesTCP.h"

#include "core/text/TextLines.h"

namespace vr {

std::string ListarInterfacesRede(bool IncluirLoopback) {
  return ListarInterfacesRede(IncluirLoopback, platform::IPv4Interfaces());
}

std::string ListarInterfacesRede(bool IncluirLoopback, const std::vector<platform::NetworkInterface>& Interfaces) {
  std::string lista;
  for (const auto& i : Interfaces) {
    if (i.loopback && !IncluirLoopback) continue;
    lista += " IP=" + i.address + "," + " Mask=" + i.mask + "," + " Broadcast=" + i.broadcast + ",";
    lista += i.up ? " Status=UP," : " Status=DOWN,";
    lista += i.broadcasts ? " Broadcasts=YES," : " Broadcasts=NOT,";
    lista += i.loopback ? " Interface=LOOPBACK" : " Interface=NETWORK";
    lista += "\r\n";
  }
  return lista;
}

std::string ListarIPsMascaras() { return ListarIPsMascaras(platform::IPv4Interfaces()); }

std::string ListarIPsMascaras(const std::vector<platform::NetworkInterface>& Interfaces) {
  std::string texto = ListarInterfacesRede(false, Interfaces);
  // Removing every space turns " IP=a, Mask=m," into "IP=a,Mask=m,", so each piece between commas
  // is exactly name=value.
  std::erase(texto, ' ');
  std::string resultado;
  TextLineCursor linhas(texto);
  for (std::string_view linha; linhas.Next(linha);) {
    std::string ip, mascara;
    std::size_t p = 0;
    // The <= lets the last piece, "Interface=…" with no comma after it, be read; q then falls back
    // to the line's size and p moves past the end.
    while (p <= linha.size()) {
      std::size_t q = linha.find(',', p);
      if (q == std::string::npos) q = linha.size();
      const std::string par(linha.substr(p, q - p));
      const std::size_t igual = par.find('=');
      if (igual != std::string::npos) {
        if (par.substr(0, igual) == "IP") ip = par.substr(igual + 1);
        if (par.substr(0, igual) == "Mask") mascara = par.substr(igual + 1);
      }
      p = q + 1;
    }
    if (!linha.empty()) resultado += "IP=" + ip + "|MASK=" + mascara + "\r\n";
  }
  return resultado;
}

std::string ObterIPPorNome(const std::string& Nome) {
  const std::vector<std::string> enderecos = platform::ResolveIPv4(Nome);
  return enderecos.empty() ? std::string() : enderecos.back();
}

}  // namespace vr
