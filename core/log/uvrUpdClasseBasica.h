#pragma once
// Base of the three work objects (the update decision, the loader object and
// the executor object): the run log, an auxiliary log and the system code.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/log/uvrUpdLog.h"

namespace vr {

class TvrUpdClasseBasica {
 public:
  // Logs "#CREATE# " + NomeClasse and "INICIO - Create...". NomeClasse is the
  // name of the most derived class, passed by each subclass.
  TvrUpdClasseBasica(TvrUpdLog& Log, TvrUpdLog* LogAuxiliar, std::int32_t CdSistema,
                     std::string_view NomeClasse);
  virtual ~TvrUpdClasseBasica();
  TvrUpdClasseBasica(const TvrUpdClasseBasica&) = delete;
  TvrUpdClasseBasica& operator=(const TvrUpdClasseBasica&) = delete;

  TvrUpdLog& Log;
  std::int32_t CdSistema;
  TvrUpdLog* LogAuxiliar;

  const std::string& LoggedClassName() const { return loggedClassName_; }

 protected:
  // Logs "#DESTROY# " + class name. Each subclass calls it at its own point of
  // its destructor, while the log still exists; the base destructor calls it
  // when the subclass has not.
  void LogDestruction();

 private:
  std::string loggedClassName_;
  bool destructionLogged_ = false;
};

}  // namespace vr
