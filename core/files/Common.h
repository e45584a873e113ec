#pragma once
// The CRC of a stream, and the option flags of the update-file engine.
#include <cstdint>
#include <istream>

namespace vr {

// Size of the one read buffer of CRC32Stream.
inline constexpr std::size_t CrcBlockSize = 65520;

// Checksum of the bytes from the stream's current position to its end. The
// position is the same afterwards, also when a read fails (the failure then
// travels on as an exception: the stream's own, or vr::Exception when the
// stream reports a lost read or cannot tell its position).
std::uint32_t CRC32Stream(std::istream& Stream);

// Options of the update-file engine; both start cleared.
extern bool AllOrNothing;
extern bool RenameIfInUse;

}  // namespace vr
