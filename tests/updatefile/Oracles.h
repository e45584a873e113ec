#pragma once
// Decoding through the code under test and through liblhasa, the
// independent reference.
#include <optional>
#include <string>
#include <string_view>

namespace vrtest {

// LH5Decompress over `stream` (length field, then the raw stream).
std::string DecodeWithEngine(std::string_view stream);
// liblhasa's -lh5- decoder over the raw stream; empty when it fails or
// delivers fewer than `length` bytes.
std::optional<std::string> DecodeWithLiblhasa(std::string_view raw, std::size_t length);
// The raw stream with its length field in front.
std::string WithLength(std::string_view raw, std::size_t length);

}  // namespace vrtest
