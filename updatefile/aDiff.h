#pragma once
// Difference decoding: rebuilds a new file from the old file and a stream of
// literal and rebuild blocks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <istream>
#include <ostream>

namespace vr {

// Called with the number of difference bytes consumed since the previous call.
using DifferenceProgress = void (*)(std::int32_t Count);

// Largest old run, literal block, pool, instruction list or rebuilt block.
inline constexpr std::size_t MaxDifferenceBlock = 2 * 1024 * 1024;

// The four blocks of MaxDifferenceBlock bytes a difference is decoded in,
// made at their first use and kept for the next difference of the same
// update file (fresh memory costs its pages at every first touch).
class DifferenceBuffers {
 public:
  std::uint8_t* Pool() { return Get(0); }
  std::uint8_t* OldRun() { return Get(1); }
  std::uint8_t* Rebuilt() { return Get(2); }
  std::uint8_t* Instructions() { return Get(3); }

 private:
  std::uint8_t* Get(int k) {
    if (!blocks_[k]) blocks_[k] = std::make_unique_for_overwrite<std::uint8_t[]>(MaxDifferenceBlock);
    return blocks_[k].get();
  }
  std::unique_ptr<std::uint8_t[]> blocks_[4];
};

// Reads the difference stream Diff from its position, Old sequentially from
// its position, and writes the rebuilt file to New, decoding in Buffers. Any
// failed check, and any data that breaks the block limits or ends before its
// end block, raises vr::Exception "CRC Error".
void ApplyDifference(std::istream& Diff, std::istream& Old, std::ostream& New, DifferenceProgress Progress,
                     DifferenceBuffers& Buffers);
// The same in buffers of its own.
void ApplyDifference(std::istream& Diff, std::istream& Old, std::ostream& New, DifferenceProgress Progress);

}  // namespace vr
