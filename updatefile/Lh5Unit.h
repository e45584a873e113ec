#pragma once
// The -lh5- decoder of update-file payloads: LZSS over an 8 KiB window with
// static Huffman codes per block.
#include <istream>
#include <ostream>

#include "core/system/Exception.h"

namespace vr {

// Compressed data that cannot be decoded: a bad code table, a count beyond
// the table sizes, a negative length, or data that ends before the declared
// length has been produced.
class ECompressedDataError : public Exception {
 public:
  using Exception::Exception;
};

// Decompresses the rest of Source into Dest, writing at Dest's position. The
// first 4 bytes at Source's position hold the length of the decompressed data
// (little-endian, signed 32-bit); the compressed data follows them and runs to
// the end of Source. Raises ECompressedDataError for damaged data and
// vr::Exception when Dest cannot be written.
void LH5Decompress(std::istream& Source, std::ostream& Dest);

}  // namespace vr
