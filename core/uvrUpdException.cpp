/*
 * Builds an exception whose message is also added to the given run log.
 */
#include "core/uvrUpdException.h"

#include "core/uvrUpdLog.h"

namespace vr {

TvrUpdException::TvrUpdException(const std::string& Mensagem, TvrUpdLog& Log) : Exception(Mensagem) {
  Log.Adicionar("EXCEPTION: " + Mensagem);
}

}  // namespace vr
