#pragma once
// The general exception of the system: a message text. Every part of the core
// raises it for a failure it cannot answer otherwise; the main objects catch
// it and report its text. The exception that also writes itself into a run
// log, TvrUpdException, builds on it (core/log/uvrUpdException.h).
#include <stdexcept>
#include <string>

namespace vr {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& mensagem) : std::runtime_error(mensagem) {}
};

}  // namespace vr
