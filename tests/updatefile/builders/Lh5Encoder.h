#pragma once
// A -lh5- encoder for the tests and the benchmark: LZSS over an 8 KiB window
// with static Huffman codes per block, written independently of the decoder.
// It can also write streams whose first block header is broken on purpose.
#include <cstddef>
#include <string>
#include <string_view>

namespace vrtest {

enum class Lh5Damage {
  None,
  IncompleteLiteralCode,      // one literal/length code length removed: codes left unused
  OversubscribedLiteralCode,  // one code length too many for the code space
  WrappingLiteralCode,        // four 1-bit codes: the code space sum wraps to 0 modulo 65536
  EmptyLiteralTable,          // lengths given, all zero, and codes used all the same
  LiteralCountTooLarge,       // 511 literal/length code lengths
  PretreeCountTooLarge,       // 20 pre-tree code lengths
  PositionCountTooLarge,      // 15 position code lengths
  ZeroRunPastTable,           // a run of zero lengths past the 510th
  LengthOver16,               // a code length of 17
  SingleLiteralOutOfRange,    // the one literal/length code is 511
  SinglePositionOutOfRange,   // the one position code is 14
  SinglePretreeOutOfRange,    // the one pre-tree code is 19
};

struct Lh5Options {
  std::size_t blockCodes = 16384;  // codes per block (1 to 65535)
  bool matches = true;             // false: literals only
  int chainLength = 32;            // match candidates tried per position
  Lh5Damage damage = Lh5Damage::None;
};

// The raw compressed stream of `data`.
std::string Lh5EncodeRaw(std::string_view data, const Lh5Options& options = {});
// The form the decoder reads: the length of `data` (4 bytes, little-endian),
// then the raw stream.
std::string Lh5Compress(std::string_view data, const Lh5Options& options = {});

}  // namespace vrtest
