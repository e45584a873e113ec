#pragma once
// The system's exceptions.
#include <string>

#include "core/system/Exception.h"

namespace vr {

class TvrUpdLog;

// Raised by the main objects for the failures they detect; it writes
// "EXCEPTION: " + its message into the given run log when it is created.
class TvrUpdException : public Exception {
 public:
  TvrUpdException(const std::string& Mensagem, TvrUpdLog& Log);
};

// No update location of a requirement is available.
class EvrLocalUpdateIndisponivel : public TvrUpdException {
 public:
  using TvrUpdException::TvrUpdException;
};

}  // namespace vr
