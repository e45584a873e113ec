/*
 * Decodes a difference stream into a rebuilt file, one block at a time. Each block first names how
 * many bytes of the old file it consumes. It then either carries literal bytes under a CRC, or
 * rebuilds output from that old run plus a pool of new bytes, driven by 10-byte copy instructions.
 * A literal block of length 0 ends the stream. DiffReader counts the bytes consumed for progress,
 * and each length, position and checksum is checked before the copy that uses it, so no copy
 * leaves the four fixed buffers.
 */
#include "updatefile/aDiff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/text/aCRC32.h"
#include "core/system/Exception.h"

namespace vr {
namespace {

const char* const kCrcError = "CRC Error";

[[noreturn]] void Refuse() { throw Exception(kCrcError); }

// Little-endian: the bytes 01 02 00 00 give 513.
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads the difference stream; every field must be there in full.
class DiffReader {
 public:
  explicit DiffReader(std::istream& in) : in_(in) {}

  void Read(void* buffer, std::size_t count) {
    if (count == 0) return;
    in_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
    // A short read means the stream ended inside a field, which is refused like a bad checksum.
    if (static_cast<std::size_t>(in_.gcount()) != count) Refuse();
    consumed_ += static_cast<std::int64_t>(count);
  }
  std::uint32_t UInt32() {
    std::uint8_t b[4];
    Read(b, 4);
    return Le32(b);
  }
  std::int32_t Int32() { return static_cast<std::int32_t>(UInt32()); }
  // A length field: 0 to MaxDifferenceBlock.
  std::size_t Length() {
    const std::int32_t value = Int32();
    // The field is read as signed, so a value of 0x80000000 or more comes out negative and is
    // refused, along with anything above the buffer size.
    if (value < 0 || static_cast<std::size_t>(value) > MaxDifferenceBlock) Refuse();
    return static_cast<std::size_t>(value);
  }
  std::uint8_t Byte() {
    std::uint8_t b;
    Read(&b, 1);
    return b;
  }
  std::int64_t Consumed() const { return consumed_; }

 private:
  std::istream& in_;
  std::int64_t consumed_ = 0;
};

void Write(std::ostream& out, const std::uint8_t* data, std::size_t count) {
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count));
  if (!out) throw Exception("Cannot write the rebuilt file.");
}

}  // namespace

void ApplyDifference(std::istream& Diff, std::istream& Old, std::ostream& New, DifferenceProgress Progress) {
  DifferenceBuffers buffers;
  ApplyDifference(Diff, Old, New, Progress, buffers);
}

void ApplyDifference(std::istream& Diff, std::istream& Old, std::ostream& New, DifferenceProgress Progress,
                     DifferenceBuffers& Buffers) {
  // Four fixed buffers: memory does not grow with the file. Only the bytes
  // a block fills are read back.
  std::uint8_t* const pool = Buffers.Pool();
  std::uint8_t* const oldRun = Buffers.OldRun();
  std::uint8_t* const rebuilt = Buffers.Rebuilt();
  std::uint8_t* const instructions = Buffers.Instructions();

  DiffReader diff(Diff);
  // Progress counts from position 0 of the difference stream.
  std::int64_t reported = -static_cast<std::int64_t>(std::max<std::streamoff>(Diff.tellg(), 0));
  const auto report = [&] {
    if (Progress == nullptr) return;
    const std::int64_t step = diff.Consumed() - reported;
    reported = diff.Consumed();
    Progress(static_cast<std::int32_t>(step));
  };

  for (;;) {
    const std::size_t oldLength = diff.Length();
    if (oldLength > 0) {
      // The old file is read in order, one run per block, whether the block is literal or rebuilt.
      Old.read(reinterpret_cast<char*>(oldRun), static_cast<std::streamsize>(oldLength));
      if (static_cast<std::size_t>(Old.gcount()) != oldLength) Refuse();
    }
    const std::uint8_t kind = diff.Byte();
    if (kind == 0) {
      const std::size_t length = diff.Length();
      if (length == 0) break;
      const std::uint32_t crc = diff.UInt32();
      diff.Read(pool, length);
      report();
      if (CRC32Buffer(pool, length) != crc) Refuse();
      Write(New, pool, length);
    } else if (kind == 1) {
      const std::uint32_t newCrc = diff.UInt32();
      const std::uint32_t oldCrc = diff.UInt32();
      if (CRC32Buffer(oldRun, oldLength) != oldCrc) Refuse();
      const std::size_t poolLength = diff.Length();
      const std::size_t instructionBytes = diff.Length();
      diff.Read(pool, poolLength);
      diff.Read(instructions, instructionBytes);

      // Positions are 1-based, as the instructions give them.
      std::int64_t poolIndex = 1;
      std::int64_t output = 1;
      std::int64_t previousDestination = INT64_MIN;
      const auto limit = static_cast<std::int64_t>(MaxDifferenceBlock);
      // Each record holds a 2-byte length, a 4-byte 1-based source in the old run and a 4-byte
      // 1-based destination in the output, all little-endian.
      for (std::size_t k = 0; k < instructionBytes / 10; ++k) {
        // Consumed does not move inside this loop, so only the first call in a block reports
        // bytes; the later calls report 0.
        report();
        const std::uint8_t* p = instructions + k * 10;
        const std::int64_t length = static_cast<std::int64_t>(p[0]) | (static_cast<std::int64_t>(p[1]) << 8);
        const std::int64_t source = static_cast<std::int32_t>(Le32(p + 2));
        const std::int64_t destination = static_cast<std::int32_t>(Le32(p + 6));
        if (destination < previousDestination) Refuse();
        previousDestination = destination;
        // Output positions skipped by the destination are filled from the pool in order. With
        // output 1 and destination 4, pool bytes 1-3 fill output 1-3, and both indexes become 4.
        if (destination > output) {
          const std::int64_t gap = destination - output;
          if (gap > static_cast<std::int64_t>(poolLength) + 1 - poolIndex || output - 1 + gap > limit) Refuse();
          std::memcpy(rebuilt + output - 1, pool + poolIndex - 1, static_cast<std::size_t>(gap));
          poolIndex += gap;
          output += gap;
        }
        if (length > 0) {
          // Continuing the example, length 5 from source 3 copies old bytes 3-7 to output 4-8.
          // That leaves output at 9 and a block size of 8.
          if (source < 1 || source - 1 + length > static_cast<std::int64_t>(oldLength) || output - 1 + length > limit) {
            Refuse();
          }
          std::memcpy(rebuilt + output - 1, oldRun + source - 1, static_cast<std::size_t>(length));
          output += length;
        }
      }
      const auto size = static_cast<std::size_t>(output - 1);
      if (CRC32Buffer(rebuilt, size) != newCrc) Refuse();
      Write(New, rebuilt, size);
    } else {
      Refuse();
    }
  }
}

}  // namespace vr
