#include "support/History.h"

#include "core/uvrUpdDadosHistorico.h"

namespace vrtest {

std::vector<std::string> HistoryAsRead(const std::string& path) {
  vr::TvrUpdDadosHistorico history;
  std::vector<std::string> records;
  if (!history.CarregarArquivo(path)) return records;
  const std::string text = history.GetTexto();
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find("\r\n", start);
    records.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return records;
}

}  // namespace vrtest
