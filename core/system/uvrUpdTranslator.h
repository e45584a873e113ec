#pragma once
// The numbered message catalogue, in Portuguese or Spanish.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace vr {

// The language of the catalogue: False is Portuguese. Set once at start-up
// by CarregarIdioma (core/SharedUnits.h).
extern bool IdiomaEspanhol;

// One value for a placeholder: a text for "%s", an integer for "%d". Any other
// kind of argument does not compile.
class ArgumentoMensagem {
 public:
  ArgumentoMensagem(const char* texto) : valor_(std::string(texto)) {}
  ArgumentoMensagem(std::string_view texto) : valor_(std::string(texto)) {}
  ArgumentoMensagem(const std::string& texto) : valor_(texto) {}
  template <typename T,
            typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                        !std::is_same_v<T, char>>>
  ArgumentoMensagem(T numero) : valor_(static_cast<std::int64_t>(numero)) {}

  bool EhTexto() const { return std::holds_alternative<std::string>(valor_); }
  const std::string& Texto() const { return std::get<std::string>(valor_); }
  std::int64_t Numero() const { return std::get<std::int64_t>(valor_); }

 private:
  std::variant<std::string, std::int64_t> valor_;
};

// The text of message Id in the chosen language with its placeholders filled
// in order; the empty text when Id has no message. Arguments that do not
// match the placeholders in number or kind raise vr::Exception.
std::string TraduzirLista(int Id, const std::vector<ArgumentoMensagem>& Args);

template <typename... A>
std::string Traduzir(int Id, const A&... Args) {
  return TraduzirLista(Id, std::vector<ArgumentoMensagem>{ArgumentoMensagem(Args)...});
}

}  // namespace vr
