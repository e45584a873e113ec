#pragma once
// The allocation of the whole test program, replaced so that a test can make
// its n-th allocation from a given moment fail (std::bad_alloc).

namespace vrtest {

// From now on the allocation after `n` more fails (0: the next one); below 0
// none fails.
void FailAllocationAfter(long n);

}  // namespace vrtest
