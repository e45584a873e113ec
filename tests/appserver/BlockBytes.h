#pragma once
// Blocks written byte for byte in the tests: hexadecimal texts (blanks and
// commas ignored) and the blocks of the interpreter's encoder.
#include <cstdint>
#include <string>
#include <vector>

#include "appserver/uvrSCONNECT.h"

namespace vrtest {

// "0B 00 00 00, FF FF" -> bytes.
std::vector<std::uint8_t> Hex(const std::string& text);
// Bytes -> "0B 00 00 00 FF FF".
std::string HexText(const std::vector<std::uint8_t>& bytes);
// Header and data of a block, as sent.
std::vector<std::uint8_t> BlockBytes(vr::IDataBlock& block);
// The data area of a block.
std::vector<std::uint8_t> DataBytes(vr::IDataBlock& block);
// A result block whose data area is `data`.
vr::IDataBlockPtr ResultBlock(std::int32_t action, const std::vector<std::uint8_t>& data);

}  // namespace vrtest
