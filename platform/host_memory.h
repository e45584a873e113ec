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

// Has the allocator keep the memory the program frees for its next requests
// of up to 32 MiB, instead of asking the system for new memory for each: a
// text of a few MiB (a table of 100,000 records, the file it is saved to)
// then takes no new pages, each of which the system clears at its first
// write. (The allocator's own rule comes to the same limits once it has seen
// such a block freed, or never, as its heap's layout goes.) Called once at
// the program's start.
void KeepFreedMemoryForReuse();

}  // namespace platform
