#pragma once
// Data blocks linked into the program under a name: this host's form of the
// data resources a Windows program carries in its executable. A resource
// library registers its blocks when the program starts (see
// vrupdate_embed_resources in cmake/vrupdate.cmake); the code that needs a
// block finds it by name.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

// Adds a block to the program's resource table. A second block under the same
// name replaces the first. `data` must live as long as the program.
void RegisterResource(std::string_view name, const unsigned char* data, std::size_t size);

// The block registered under `name`, or nothing when the program carries no
// such resource. Names are compared without regard to the case of ASCII
// letters, as resource names are.
std::optional<std::span<const unsigned char>> FindResource(std::string_view name);

}  // namespace platform
