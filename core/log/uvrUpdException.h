#pragma once
// The system's exceptions.
#include <stdexcept>
#include <string>

namespace vr {

class TvrUpdLog;

// The general exception of the system: a message text.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& mensagem) : std::runtime_error(mensagem) {}
};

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
