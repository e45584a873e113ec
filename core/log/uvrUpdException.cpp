/*
 * Every system exception writes its message to the given run log as it is constructed, before any
 * throw.
 */
#include "core/log/uvrUpdException.h"

#include "core/log/uvrUpdLog.h"

namespace vr {

TvrUpdException::TvrUpdException(const std::string& Mensagem, TvrUpdLog& Log) : Exception(Mensagem) {
  Log.Adicionar("EXCEPTION: " + Mensagem);
}

}  // namespace vr
