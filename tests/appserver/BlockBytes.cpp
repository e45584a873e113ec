#include "BlockBytes.h"

#include <cstdio>
#include <stdexcept>

namespace vrtest {

std::vector<std::uint8_t> Hex(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == ',' || c == '\n') continue;
    digits += c;
    if (digits.size() == 2) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits, nullptr, 16)));
      digits.clear();
    }
  }
  if (!digits.empty()) throw std::invalid_argument("odd hex text");
  return bytes;
}

std::string HexText(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char piece[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(piece, sizeof piece, "%02X", b);
    if (!text.empty()) text += ' ';
    text += piece;
  }
  return text;
}

std::vector<std::uint8_t> BlockBytes(vr::IDataBlock& block) {
  const std::uint8_t* start = block.GetBuffer();
  return {start, start + 8 + block.GetDataSize()};
}

std::vector<std::uint8_t> DataBytes(vr::IDataBlock& block) {
  const std::uint8_t* start = block.GetBuffer();
  return {start + 8, start + 8 + block.GetDataSize()};
}

vr::IDataBlockPtr ResultBlock(std::int32_t action, const std::vector<std::uint8_t>& data) {
  vr::IDataBlockPtr block = vr::TDataBlock::Create();
  block->SetActionWord(vr::ResultSig | action);
  block->WriteData(data.data(), static_cast<std::int32_t>(data.size()));
  return block;
}

}  // namespace vrtest
