// libFuzzer target: any bytes as a received block (header and data) must be
// read into values or refused with a vr::Exception.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "BlockReading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return 0;
  try {
    vrtest::ReadWholeBlock(data, size);
  } catch (const vr::Exception&) {
  }
  return 0;
}
