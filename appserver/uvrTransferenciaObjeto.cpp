/*
 * Saves and reads back components in text form. This component's "Data" is stored as one byte
 * property: a 4-byte little-endian count, then the bytes. Validar runs the validation hook before
 * ParaTexto writes the text. Reading a text back first registers the component and dataset field
 * classes, so that the class the text names can be built.
 */
#include "appserver/uvrTransferenciaObjeto.h"

#include <algorithm>
#include <mutex>

#include "appserver/uvrObjDadosRequisito.h"
#include "core/text/TextLines.h"

namespace vr {

using platform::PropertyValue;

namespace {

// The classes whose texts can be read back: the transfer classes and the
// dataset field classes. Registered once, before the first text is read.
void RegisterTransferClasses() {
  static std::once_flag uma;
  // call_once keeps registration to a single run, even when several threads read texts at the same
  // time.
  std::call_once(uma, [] {
    platform::RegisterComponentClass("TvrTransferenciaObjeto", [] { return std::make_unique<TvrTransferenciaObjeto>(); });
    platform::RegisterComponentClass("TvrObjDadosRequisito", [] { return std::make_unique<TvrObjDadosRequisito>(); });
    for (const char* campo :
         {"TIntegerField", "TStringField", "TFloatField", "TDateTimeField", "TNumericField", "TCurrencyField"}) {
      const std::string classe = campo;
      // The name is captured by value so that each factory builds a field of its own class.
      platform::RegisterComponentClass(classe, [classe] { return std::make_unique<platform::DatasetField>(classe); });
    }
  });
}

}  // namespace

platform::StoredProperties TvrTransferenciaObjeto::Stored() const {
  platform::StoredProperties p;
  // Empty Data writes no property at all.
  if (!Data.empty()) p.emplace_back("Data", PropertyValue::OfBytes(GravarDados()));
  return p;
}

bool TvrTransferenciaObjeto::SetStored(const std::string& name, const PropertyValue& value) {
  // False leaves any other name, or a non-byte value, to the caller.
  if (name != "Data" || value.kind != PropertyValue::Kind::Bytes) return false;
  LerDados(value.bytes);
  return true;
}

std::vector<std::uint8_t> TvrTransferenciaObjeto::GravarDados() const {
  // Sized once and filled in place: growing a 4-byte vector by the data
  // makes g++ 12 at -O3 warn of a copy out of bounds that cannot happen.
  std::vector<std::uint8_t> valor(4 + Data.size());
  // For 5 bytes of Data, valor is 9 bytes long and starts 05 00 00 00.
  const auto count = static_cast<std::uint32_t>(Data.size());
  for (int i = 0; i < 4; ++i) valor[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(count >> (8 * i));
  std::copy(Data.begin(), Data.end(), valor.begin() + 4);
  return valor;
}

void TvrTransferenciaObjeto::LerDados(const std::vector<std::uint8_t>& valor) {
  // An empty value leaves Data as it was.
  if (!valor.empty()) Data = valor;
}

void TvrTransferenciaObjeto::Validar(bool& Valido, std::string& Mensagem) {
  Valido = true;
  Mensagem.clear();
  if (OnValidar) OnValidar(*this, Valido, Mensagem);
  // An invalid result with a blank message throws nothing.
  if (!Valido && !Trimmed(Mensagem).empty()) throw EMsgDadosInvalidosParaTransferencia(Mensagem);
}

std::string TvrTransferenciaObjeto::ParaTexto() {
  bool valido = true;
  std::string mensagem;
  // The flag is not checked here: only an exception from Validar stops the text.
  Validar(valido, mensagem);
  return ObjetoParaTexto(*this);
}

std::string TvrTransferenciaObjeto::ObjetoParaTexto(const platform::TComponent& Componente) {
  return platform::ComponentToText(Componente);
}

std::unique_ptr<platform::TComponent> TvrTransferenciaObjeto::TextoParaComponente(const std::string& Texto) {
  RegisterTransferClasses();
  std::unique_ptr<platform::TComponent> componente;
  std::string motivo;
  if (platform::TextToComponent(Texto, componente, motivo) != 0) throw Exception(motivo);
  return componente;
}

std::unique_ptr<TvrTransferenciaObjeto> TvrTransferenciaObjeto::TextoParaObjeto(const std::string& Texto) {
  std::unique_ptr<platform::TComponent> componente = TextoParaComponente(Texto);
  auto* objeto = dynamic_cast<TvrTransferenciaObjeto*>(componente.get());
  if (objeto == nullptr) throw Exception("Invalid class typecast");
  // Ownership is released only after the cast succeeds, so a component of the wrong class is freed
  // when the exception is thrown.
  componente.release();
  return std::unique_ptr<TvrTransferenciaObjeto>(objeto);
}

}  // namespace vr
