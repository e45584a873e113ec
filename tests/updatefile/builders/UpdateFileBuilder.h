#pragma once
// Builds update files for the tests: groups of entries of every operation,
// the container's flags, and damage on purpose (label, CRC, lengths).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builders/Lh5Encoder.h"

namespace vrtest {

inline constexpr std::string_view kUpdateLabel = "Vevava-32  1.04";

struct Signature {
  std::uint32_t crc = 0;
  std::uint32_t sizeHigh = 0;
  std::uint32_t sizeLow = 0;
};
Signature SignatureOf(std::string_view content);

// Packed MS-DOS date and time (local time).
std::uint32_t DosDate(int year, int month, int day, int hour, int minute, int second);
// 17/05/2023 10:20:30, the date the builder gives entries unless told otherwise.
std::uint32_t DefaultEntryDate();

// The 285 bytes of an entry.
std::string EntryHeader(std::string_view name, const Signature& oldSignature, const Signature& newSignature,
                        std::uint32_t date, std::uint8_t operation);

struct ContainerOptions {
  bool allOrNothing = false;
  bool renameIfInUse = false;
  std::string label = std::string(kUpdateLabel);
  bool wrongCrc = false;                      // the file CRC does not match
  std::optional<std::int32_t> declaredLength;  // payload length other than the real one
  Lh5Options lh5;
};

// Label, file CRC, flags, then the payload compressed with its length.
std::string MakeContainer(std::string_view payload, const ContainerOptions& options);

class UpdateFileBuilder {
 public:
  // Starts a group; entries added before any group go to a group "1.0" -> "1.1".
  UpdateFileBuilder& Group(std::string oldLabel, std::string newLabel);
  // Lengthens (or shortens) the current group's length field by `delta`.
  UpdateFileBuilder& GroupLengthDelta(std::int32_t delta);

  UpdateFileBuilder& Patch(std::string_view name, std::string_view oldContent, std::string_view newContent);
  // A patch with every field given: the block is `diffStream` with its CRC,
  // and its length is diffStream.size() + 4 unless `blockLength` says otherwise.
  UpdateFileBuilder& PatchWith(std::string_view name, const Signature& oldSignature, const Signature& newSignature,
                               std::string_view diffStream, std::optional<std::int32_t> blockLength = {},
                               std::optional<std::uint32_t> blockCrc = {});
  UpdateFileBuilder& Add(std::string_view name, std::string_view content);
  // An add entry with the signature given.
  UpdateFileBuilder& AddWith(std::string_view name, const Signature& newSignature, std::string_view content);
  UpdateFileBuilder& Delete(std::string_view name);
  UpdateFileBuilder& DeleteThenAdd(std::string_view name, std::string_view content);
  // An entry of an operation the engine does not know, with its passed-over data.
  UpdateFileBuilder& Other(std::uint8_t operation, std::string_view data);
  // Bytes appended to the current group as they are.
  UpdateFileBuilder& Raw(std::string_view bytes);
  // Bytes after the last group.
  UpdateFileBuilder& Trailing(std::string_view bytes);
  // The date of the entries added from now on.
  UpdateFileBuilder& Date(std::uint32_t date);

  ContainerOptions& Options() { return options_; }
  const ContainerOptions& Options() const { return options_; }
  std::string Payload() const;
  std::string Build() const { return MakeContainer(Payload(), options_); }
  void WriteTo(const std::string& path) const;

 private:
  struct GroupData {
    std::string oldLabel;
    std::string newLabel;
    std::string entries;
    std::int32_t lengthDelta = 0;
  };
  GroupData& Current();

  std::vector<GroupData> groups_;
  std::string trailing_;
  ContainerOptions options_;
  std::uint32_t date_ = DefaultEntryDate();
};

}  // namespace vrtest
