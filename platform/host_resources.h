#pragma once
// Data linked into the program, found by type and name (a picture "JPEG"
// named "LOGO", a program "EXE" named "VRAPLICAPATCH", ...).
//
// A program target lists its resources with vrupdate_add_resources() in its
// CMakeLists.txt; the build turns each file into a byte array in a generated
// source of that target, which registers it here before main runs.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

// Registers one resource; the generated sources hold one of these per file.
// The texts and the bytes must live as long as the program.
class ResourceRegistration {
 public:
  ResourceRegistration(const char* type, const char* name, const unsigned char* data, std::size_t size);
};

// The bytes of the resource `name` of type `type`; both are compared ignoring
// the case of ASCII letters, as the resources of Windows programs are.
// Nothing when the program carries no such resource.
std::optional<std::span<const unsigned char>> FindResource(std::string_view type, std::string_view name);

}  // namespace platform
