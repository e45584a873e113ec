#pragma once
// Small text helpers.
#include <string>
#include <string_view>

namespace vr {

// Texto without any occurrence of Caractere (compared exactly).
std::string RemoverCaractere(std::string_view Texto, char Caractere);

}  // namespace vr
