// The replaced allocation functions live in a translation unit of their own:
// where the compiler sees them beside their callers, it inlines the delete
// into code whose pointer came from the new and takes the free of the one
// for a mismatch with the other.
#include "platform/allocation/FailingAllocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Allocations left before one fails; below 0 none fails.
std::atomic<long> allocationsLeft{-1};

}  // namespace

namespace vrtest {

void FailAllocationAfter(long n) { allocationsLeft = n; }

}  // namespace vrtest

void* operator new(std::size_t size) {
  if (allocationsLeft.load() >= 0 && allocationsLeft.fetch_sub(1) == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
