#include "platform/host_memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace platform {

char* AllocateLargeBuffer(std::size_t bytes) {
  if (bytes == 0 || bytes % kLargeBufferUnit != 0) return nullptr;
  // One unit more than asked, so that an aligned start can be cut out of it.
  const std::size_t mapped = bytes + kLargeBufferUnit;
  void* area = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  auto* start = static_cast<char*>(area);
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  const std::size_t head = (kLargeBufferUnit - address % kLargeBufferUnit) % kLargeBufferUnit;
  if (head > 0) ::munmap(start, head);
  const std::size_t tail = mapped - head - bytes;
  if (tail > 0) ::munmap(start + head + bytes, tail);
  char* buffer = start + head;
  // Both requests are advice: a system without large pages or without
  // populating leaves the pages to be made on first write, as for any memory.
  ::madvise(buffer, bytes, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  ::madvise(buffer, bytes, MADV_POPULATE_WRITE);
#endif
  return buffer;
}

void FreeLargeBuffer(char* buffer, std::size_t bytes) {
  if (buffer != nullptr) ::munmap(buffer, bytes);
}

void KeepFreedMemoryForReuse() {
#ifdef __GLIBC__
  // Blocks below 32 MiB come from the heap, and up to 64 MiB of free memory
  // at its top stays there (the upper bounds of the allocator's adaptive
  // thresholds).
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

}  // namespace platform
