#pragma once
// Components carried as their text form: the transfer class, its "Data"
// bytes and its validation hook, and the reading of a text form back.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/system/Exception.h"
#include "platform/components.h"

namespace vr {

// A message meant for the client's user.
class EMsgAvisoCliente : public Exception {
 public:
  using Exception::Exception;
};

// Data refused by Validar.
class EMsgDadosInvalidosParaTransferencia : public EMsgAvisoCliente {
 public:
  using EMsgAvisoCliente::EMsgAvisoCliente;
};

class TvrTransferenciaObjeto : public platform::TComponent {
 public:
  using ValidationHandler = std::function<void(TvrTransferenciaObjeto& Sender, bool& Valido, std::string& Mensagem)>;

  // Free data, stored as "Data" when it holds at least one byte.
  std::vector<std::uint8_t> Data;
  ValidationHandler OnValidar;

  std::string ClassName() const override { return "TvrTransferenciaObjeto"; }
  platform::StoredProperties Stored() const override;
  bool SetStored(const std::string& name, const platform::PropertyValue& value) override;

  // Validar, then the text form of this object.
  std::string ParaTexto();
  virtual void Validar(bool& Valido, std::string& Mensagem);
  // The "Data" value: its 32-bit little-endian byte count, then the bytes.
  std::vector<std::uint8_t> GravarDados() const;
  // Takes every byte of a read "Data" value (count included).
  void LerDados(const std::vector<std::uint8_t>& valor);

  // The text form of any component.
  static std::string ObjetoParaTexto(const platform::TComponent& Componente);
  // A new component of the class the text names (the caller owns it).
  static std::unique_ptr<platform::TComponent> TextoParaComponente(const std::string& Texto);
  // The same, for a text that names TvrTransferenciaObjeto; "Invalid class
  // typecast" for any other class.
  static std::unique_ptr<TvrTransferenciaObjeto> TextoParaObjeto(const std::string& Texto);
};

}  // namespace vr
