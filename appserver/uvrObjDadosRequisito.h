#pragma once
// The request of the newest requirement call, sent as its text form.
#include <cstdint>
#include <string>

#include "platform/components.h"

namespace vr {

class TvrObjDadosRequisito : public platform::TComponent {
 public:
  // Database component; stored (by its name) only when set.
  const platform::TComponent* Database = nullptr;
  std::string Esquema;
  std::int32_t CdSistema = 0;
  std::int32_t CdSistemaGenerico = 0;
  std::int32_t CdLocalUpdate = 0;
  std::string Endereco;
  std::string NomeMaquina;
  std::string UsuarioMaquina;
  std::string LocalIP;
  std::string DeVersaoCliente;

  std::string ClassName() const override { return "TvrObjDadosRequisito"; }
  platform::StoredProperties Stored() const override;
  bool SetStored(const std::string& name, const platform::PropertyValue& value) override;
};

}  // namespace vr
