#pragma once
// Reads a received block the way a reply is read: load the bytes, then read
// values until the data area ends. Used by the mutation tests and the
// libFuzzer target; anything a peer sends must end in a value list or a
// vr::Exception.
#include <cstddef>
#include <cstdint>

#include "appserver/uvrSCONNECT.h"

namespace vrtest {

// Answers the number of values read; vr::Exception for a refused block.
inline std::size_t ReadWholeBlock(const std::uint8_t* data, std::size_t size) {
  vr::TDataBlockInterpreter interpreter(nullptr, "Sockets");
  vr::TDataBlock block;
  block.LoadFromBuffer(data, static_cast<std::int32_t>(size), false);
  std::size_t values = 0;
  while (block.Remaining() > 0) {
    vr::ValueFlags flags;
    interpreter.ReadValue(block, &flags);
    ++values;
  }
  return values;
}

}  // namespace vrtest
