/*
 * Reads a history with the programs' loader and splits it into lines; none when loading fails.
 */
#include "support/History.h"

#include "core/tables/uvrUpdDadosHistorico.h"
#include "support/TempDir.h"

namespace vrtest {

std::vector<std::string> HistoryAsRead(const std::string& path) {
  vr::TvrUpdDadosHistorico history;
  if (!history.CarregarArquivo(path)) return {};
  return TextLines(history.GetTexto());
}

}  // namespace vrtest
