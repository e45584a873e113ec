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
class MessageArgument {
 public:
  MessageArgument(const char* texto) : argumentValue_(std::string(texto)) {}
  MessageArgument(std::string_view texto) : argumentValue_(std::string(texto)) {}
  MessageArgument(const std::string& texto) : argumentValue_(texto) {}
  template <typename T,
            typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                        !std::is_same_v<T, char>>>
  MessageArgument(T numero) : argumentValue_(static_cast<std::int64_t>(numero)) {}

  bool IsText() const { return std::holds_alternative<std::string>(argumentValue_); }
  const std::string& TextOf() const { return std::get<std::string>(argumentValue_); }
  std::int64_t NumberValue() const { return std::get<std::int64_t>(argumentValue_); }

 private:
  std::variant<std::string, std::int64_t> argumentValue_;
};

// The text of message Id in the chosen language with its placeholders filled
// in order; the empty text when Id has no message. Arguments that do not
// match the placeholders in number or kind raise vr::Exception.
std::string TranslateList(int Id, const std::vector<MessageArgument>& Args);

template <typename... A>
std::string Traduzir(int Id, const A&... Args) {
  return TranslateList(Id, std::vector<MessageArgument>{MessageArgument(Args)...});
}

}  // namespace vr
