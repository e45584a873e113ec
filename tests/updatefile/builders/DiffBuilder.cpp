/*
 * Serialises difference streams block by block into out_. Every block starts with the old length
 * and a kind byte. Literal blocks (kind 0) carry size, CRC and bytes; rebuild blocks (kind 1)
 * carry the CRCs of the new and old bytes, the pool and instruction lengths, then the pool and the
 * instructions. End appends a terminating block, and Make derives a whole stream from old and new
 * data by greedy matching of 8-byte grams.
 */
#include "builders/DiffBuilder.h"

#include <zlib.h>

#include <algorithm>
#include <unordered_map>

namespace vrtest {

// zlib's crc32 from a starting value of 0; the size is narrowed to uInt.
std::uint32_t Crc32(std::string_view data) {
  return static_cast<std::uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string Le32(std::uint32_t value) {
  std::string out;
  // Little-endian: 0x01020304 becomes the bytes 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
  return out;
}

DiffBuilder& DiffBuilder::Literal(std::string_view data, std::int32_t oldLength) {
  return LiteralWithCrc(data, Crc32(data), oldLength);
}

DiffBuilder& DiffBuilder::LiteralWithCrc(std::string_view data, std::uint32_t crc, std::int32_t oldLength) {
  out_ += Le32(static_cast<std::uint32_t>(oldLength));
  out_.push_back('\0');
  out_ += Le32(static_cast<std::uint32_t>(data.size()));
  out_ += Le32(crc);
  out_ += data;
  return *this;
}

DiffBuilder& DiffBuilder::Rebuild(std::string_view oldRun, std::string_view expected, std::string_view pool,
                                  const std::vector<DiffInstruction>& instructions) {
  const std::string bytes = Instructions(instructions);
  return RebuildRaw(static_cast<std::int32_t>(oldRun.size()), Crc32(expected), Crc32(oldRun), pool, bytes,
                    static_cast<std::int32_t>(pool.size()), static_cast<std::int32_t>(bytes.size()));
}

DiffBuilder& DiffBuilder::RebuildRaw(std::int32_t oldLength, std::uint32_t newCrc, std::uint32_t oldCrc,
                                     std::string_view pool, std::string_view instructionBytes, std::int32_t poolLength,
                                     std::int32_t instructionLength) {
  out_ += Le32(static_cast<std::uint32_t>(oldLength));
  out_.push_back('\1');
  out_ += Le32(newCrc);
  out_ += Le32(oldCrc);
  out_ += Le32(static_cast<std::uint32_t>(poolLength));
  out_ += Le32(static_cast<std::uint32_t>(instructionLength));
  out_ += pool;
  out_ += instructionBytes;
  return *this;
}

DiffBuilder& DiffBuilder::Raw(std::string_view bytes) {
  out_ += bytes;
  return *this;
}

// The terminator is a literal header with old length 0 and size 0, and without the CRC field.
std::string DiffBuilder::End() const { return out_ + Le32(0) + std::string(1, '\0') + Le32(0); }

// Each instruction takes 10 bytes: the 16-bit length low byte first, then source and destination
// as little-endian 32-bit values.
std::string DiffBuilder::Instructions(const std::vector<DiffInstruction>& instructions) {
  std::string out;
  for (const DiffInstruction& i : instructions) {
    out.push_back(static_cast<char>(i.length & 0xFF));
    out.push_back(static_cast<char>(i.length >> 8));
    out += Le32(static_cast<std::uint32_t>(i.source));
    out += Le32(static_cast<std::uint32_t>(i.destination));
  }
  return out;
}

std::string DiffBuilder::Make(std::string_view oldData, std::string_view newData) {
  // New data is cut into 256 KiB blocks, and each block is matched only against its own share of
  // the old data.
  constexpr std::size_t kBlock = 256 * 1024;
  constexpr std::size_t kGram = 8;
  DiffBuilder builder;
  // Empty new data gives no blocks, so the stream is the end block alone.
  const std::size_t blocks = (newData.size() + kBlock - 1) / kBlock;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::string_view expected = newData.substr(b * kBlock, kBlock);
    // Old data is split into as many equal runs as there are blocks; e.g. 300 old bytes and 2
    // blocks give runs [0,150) and [150,300).
    const std::size_t oldStart = oldData.size() * b / blocks;
    const std::size_t oldEnd = oldData.size() * (b + 1) / blocks;
    const std::string_view oldRun = oldData.substr(oldStart, oldEnd - oldStart);
    std::unordered_map<std::string_view, std::size_t> grams;
    // Indexes 8-byte grams at every fourth offset; emplace keeps the first offset of a repeated
    // gram.
    for (std::size_t i = 0; i + kGram <= oldRun.size(); i += 4) grams.emplace(oldRun.substr(i, kGram), i);

    std::string pool;
    std::vector<DiffInstruction> instructions;
    std::size_t pos = 0;
    while (pos < expected.size()) {
      std::size_t length = 0;
      std::size_t source = 0;
      if (pos + kGram <= expected.size()) {
        const auto hit = grams.find(expected.substr(pos, kGram));
        if (hit != grams.end()) {
          source = hit->second;
          // Extends the match byte by byte, capped at 65535 because the instruction length field
          // is 16 bits.
          while (length < 65535 && source + length < oldRun.size() && pos + length < expected.size() &&
                 oldRun[source + length] == expected[pos + length]) {
            ++length;
          }
        }
      }
      // Without a hit (length 0) one byte goes to the pool and the search resumes at the next
      // position.
      if (length < kGram) {
        pool.push_back(expected[pos++]);
        continue;
      }
      // Offsets are stored 1-based: copying old offset 0 to new position 0 becomes source 1,
      // destination 1.
      instructions.push_back({static_cast<std::uint16_t>(length), static_cast<std::int32_t>(source + 1),
                              static_cast<std::int32_t>(pos + 1)});
      pos += length;
    }
    // Pool bytes at the end of the block need a closing empty copy.
    instructions.push_back({0, 1, static_cast<std::int32_t>(expected.size() + 1)});
    builder.Rebuild(oldRun, expected, pool, instructions);
  }
  return builder.End();
}

}  // namespace vrtest
