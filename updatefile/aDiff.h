#pragma once
// Difference decoding: rebuilds a new file from the old file and a stream of
// literal and rebuild blocks.
#include <cstdint>
#include <istream>
#include <ostream>

namespace vr {

// Called with the number of difference bytes consumed since the previous call.
using DifferenceProgress = void (*)(std::int32_t Count);

// Largest old run, literal block, pool, instruction list or rebuilt block.
inline constexpr std::size_t MaxDifferenceBlock = 2 * 1024 * 1024;

// Reads the difference stream Diff from its position, Old sequentially from
// its position, and writes the rebuilt file to New. Any failed check, and any
// data that breaks the block limits or ends before its end block, raises
// vr::Exception "CRC Error".
void ApplyDifference(std::istream& Diff, std::istream& Old, std::ostream& New, DifferenceProgress Progress);

}  // namespace vr
