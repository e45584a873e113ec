#pragma once
// Builds difference streams for the tests: literal and rebuild blocks field
// by field (damage included), or a whole stream from an old and a new file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vrtest {

std::uint32_t Crc32(std::string_view data);  // zlib's, as an independent reference
std::string Le32(std::uint32_t value);

struct DiffInstruction {
  std::uint16_t length;      // bytes to copy from the old run
  std::int32_t source;       // 1-based offset in the old run
  std::int32_t destination;  // 1-based position in the rebuilt block
};

class DiffBuilder {
 public:
  // A literal block: `oldLength` old bytes passed over, then `data`.
  DiffBuilder& Literal(std::string_view data, std::int32_t oldLength = 0);
  // A literal block with the CRC given.
  DiffBuilder& LiteralWithCrc(std::string_view data, std::uint32_t crc, std::int32_t oldLength = 0);
  // A rebuild block over `oldRun` that yields `expected` (whose CRC it carries).
  DiffBuilder& Rebuild(std::string_view oldRun, std::string_view expected, std::string_view pool,
                       const std::vector<DiffInstruction>& instructions);
  // A rebuild block from raw fields.
  DiffBuilder& RebuildRaw(std::int32_t oldLength, std::uint32_t newCrc, std::uint32_t oldCrc, std::string_view pool,
                          std::string_view instructionBytes, std::int32_t poolLength, std::int32_t instructionLength);
  // Any bytes.
  DiffBuilder& Raw(std::string_view bytes);

  // The stream with its end block.
  std::string End() const;
  // The stream as it is, without an end block.
  const std::string& Unfinished() const { return out_; }

  static std::string Instructions(const std::vector<DiffInstruction>& instructions);
  // A stream that turns `oldData` into `newData`: rebuild blocks over
  // consecutive old runs, copies found by the builder, the rest from the pool.
  static std::string Make(std::string_view oldData, std::string_view newData);

 private:
  std::string out_;
};

}  // namespace vrtest
