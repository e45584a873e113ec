#pragma once
// The identity of one version of a file in an update file: its CRC-32 and
// its 64-bit size.
#include <cstdint>
#include <string>

namespace vr {

struct TFileSignature {
  std::uint32_t CRC = 0;
  std::uint32_t SizeHigh = 0;  // high 32 bits of the size
  std::uint32_t SizeLow = 0;   // low 32 bits of the size

  // Equal when all 12 bytes are equal.
  bool operator==(const TFileSignature&) const = default;
};

// Size of a signature in an update file: CRC, size high, size low, each a
// little-endian 32-bit number.
inline constexpr std::size_t SignatureSize = 12;
TFileSignature ReadFileSignature(const unsigned char* Bytes);

// The signature of a file (a path in the system's form). A file that cannot
// be opened or read raises vr::Exception with the system's error text.
TFileSignature GetFileSignature(const std::string& FileName);
// The same for a host path.
TFileSignature GetHostFileSignature(const std::string& HostPath);

}  // namespace vr
