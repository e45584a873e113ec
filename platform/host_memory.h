#pragma once
// Memory for large buffers that are filled from start to end (the run log's
// blocks): taken from the system in whole units, with its pages made present
// in one call, in large pages where the system allows, instead of one fault
// per small page on the first write to it.
#include <cstddef>

namespace platform {

// The size and alignment of a large buffer's unit.
constexpr std::size_t kLargeBufferUnit = std::size_t{2} << 20;

// A buffer of `bytes` (a multiple of kLargeBufferUnit), aligned to the unit
// and ready to be written; null when the system has no memory for it.
char* AllocateLargeBuffer(std::size_t bytes);
// Gives back a buffer from AllocateLargeBuffer of that size; null: nothing.
void FreeLargeBuffer(char* buffer, std::size_t bytes);

}  // namespace platform
