/*
 * Turns the request's fields into the named property list used for its text form, and sets them
 * back one name at a time when that form is read. Stored always lists the three integers, lists
 * the texts only when not empty, and lists the database only when it is set, as a reference by its
 * name. SetStored takes a value only when its kind fits the named field. A mismatch or any other
 * name returns false and leaves the fields unchanged.
 */
#include "appserver/uvrObjDadosRequisito.h"

namespace vr {

using platform::PropertyValue;

platform::StoredProperties TvrObjDadosRequisito::Stored() const {
  platform::StoredProperties p;
  const auto text = [&p](const char* name, const std::string& value) {
    if (!value.empty()) p.emplace_back(name, PropertyValue::OfText(value));
  };
  // Only the name goes out. Reading it back is accepted but sets nothing (see the end of
  // SetStored).
  if (Database != nullptr) p.emplace_back("Database", PropertyValue::OfReference(Database->Name));
  text("Esquema", Esquema);
  p.emplace_back("CdSistema", PropertyValue::Of(CdSistema));
  p.emplace_back("CdSistemaGenerico", PropertyValue::Of(CdSistemaGenerico));
  p.emplace_back("CdLocalUpdate", PropertyValue::Of(CdLocalUpdate));
  text("Endereco", Endereco);
  text("NomeMaquina", NomeMaquina);
  text("UsuarioMaquina", UsuarioMaquina);
  text("LocalIP", LocalIP);
  text("DeVersaoCliente", DeVersaoCliente);
  return p;
}

bool TvrObjDadosRequisito::SetStored(const std::string& name, const PropertyValue& value) {
  const bool isText = value.kind == PropertyValue::Kind::Text;
  // A 64-bit integer outside the int32 range does not count as an integer, so 3000000000 for
  // CdSistema is refused instead of wrapping.
  const bool isInteger = value.kind == PropertyValue::Kind::Integer && value.integer >= INT32_MIN &&
                         value.integer <= INT32_MAX;
  std::string* text = name == "Esquema"           ? &Esquema
                      : name == "Endereco"        ? &Endereco
                      : name == "NomeMaquina"     ? &NomeMaquina
                      : name == "UsuarioMaquina"  ? &UsuarioMaquina
                      : name == "LocalIP"         ? &LocalIP
                      : name == "DeVersaoCliente" ? &DeVersaoCliente
                                                  : nullptr;
  if (text != nullptr) {
    if (!isText) return false;
    *text = value.text;
    return true;
  }
  std::int32_t* integer = name == "CdSistema"           ? &CdSistema
                          : name == "CdSistemaGenerico" ? &CdSistemaGenerico
                          : name == "CdLocalUpdate"     ? &CdLocalUpdate
                                                        : nullptr;
  if (integer != nullptr) {
    if (!isInteger) return false;
    *integer = static_cast<std::int32_t>(value.integer);
    return true;
  }
  // A database named in a text is not looked up: nothing here owns one.
  return name == "Database" && value.kind == PropertyValue::Kind::Reference;
}

}  // namespace vr
