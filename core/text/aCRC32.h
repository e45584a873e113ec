#pragma once
// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, start 0xFFFFFFFF,
// final complement): the checksum behind every integrity check of the system.
#include <array>
#include <cstddef>
#include <cstdint>

namespace vr {

// The standard 256-entry table of the reflected polynomial.
extern const std::array<std::uint32_t, 256> Crc32Table;

constexpr std::uint32_t CRC32Init() { return 0xFFFFFFFFu; }
// The running value after Count more bytes. On processors with carry-less
// multiplication long buffers are folded 64 bytes at a time; the values are
// those of the table form.
std::uint32_t CRC32Update(const void* Buffer, std::uint32_t CRC, std::size_t Count);
constexpr std::uint32_t CRC32Final(std::uint32_t CRC) { return ~CRC; }
// Checksum of Count bytes.
std::uint32_t CRC32Buffer(const void* Buffer, std::size_t Count);

// The byte-at-a-time form straight from the table: the reference the faster
// form must agree with.
std::uint32_t CRC32UpdateReference(const void* Buffer, std::uint32_t CRC, std::size_t Count);
// The 16-bytes-a-step table form, used where the processor offers no
// carry-less multiplication and for the tails of the folding form.
std::uint32_t CRC32UpdateByTables(const void* Buffer, std::uint32_t CRC, std::size_t Count);

}  // namespace vr
