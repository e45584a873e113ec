/*
 * Builds update files for the tests. Entries are appended as bytes to the current group, each
 * opened by EntryHeader with a name, old and new signatures, a date and an operation byte, and
 * Payload joins the groups behind their length and labels. MakeContainer wraps a payload as two
 * flag bytes and the LH5-compressed payload, covered by a CRC and preceded by a label. Several
 * methods write given values instead of computed ones (length deltas, block lengths and CRCs,
 * declared lengths, a flipped CRC bit) so tests can build damaged files.
 */
#include "builders/UpdateFileBuilder.h"

#include <fstream>
#include <stdexcept>

#include "builders/DiffBuilder.h"

namespace vrtest {

Signature SignatureOf(std::string_view content) {
  const auto size = static_cast<std::uint64_t>(content.size());
  // The 64-bit size is split into 32-bit halves; e.g. 9 bytes give high 0 and low 9.
  return Signature{Crc32(content), static_cast<std::uint32_t>(size >> 32), static_cast<std::uint32_t>(size)};
}

std::uint32_t DosDate(int year, int month, int day, int hour, int minute, int second) {
  // DOS packing: years since 1980 from bit 9, month from bit 5, then day; hours from bit 11,
  // minutes from bit 5, seconds halved so odd seconds round down. The date takes the high 16 bits.
  const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

std::uint32_t DefaultEntryDate() { return DosDate(2023, 5, 17, 10, 20, 30); }

namespace {
// A length byte and the text, zero-padded to `size` bytes; the text must be shorter than `size`,
// e.g. "1.0" in 32 bytes is 3, "1.0" and 28 zeros.
std::string ShortString(std::string_view text, std::size_t size) {
  if (text.size() >= size) throw std::invalid_argument("short string too long");
  std::string out(size, '\0');
  out[0] = static_cast<char>(text.size());
  out.replace(1, text.size(), text);
  return out;
}

std::string SignatureBytes(const Signature& s) { return Le32(s.crc) + Le32(s.sizeHigh) + Le32(s.sizeLow); }
}  // namespace

// Layout: 256-byte name, old and new signatures of 12 bytes each, 4-byte date and the operation
// byte, 285 bytes in all.
std::string EntryHeader(std::string_view name, const Signature& oldSignature, const Signature& newSignature,
                        std::uint32_t date, std::uint8_t operation) {
  std::string out = ShortString(name, 256) + SignatureBytes(oldSignature) + SignatureBytes(newSignature) + Le32(date);
  out.push_back(static_cast<char>(operation));
  return out;
}

std::string MakeContainer(std::string_view payload, const ContainerOptions& options) {
  std::string body;
  body.push_back(options.allOrNothing ? '\1' : '\0');
  body.push_back(options.renameIfInUse ? '\1' : '\0');
  std::string compressed = Lh5Compress(payload, options.lh5);
  // declaredLength overwrites the 4-byte length field in front of the LH5 stream.
  if (options.declaredLength) compressed.replace(0, 4, Le32(static_cast<std::uint32_t>(*options.declaredLength)));
  body += compressed;
  // The CRC covers the flag bytes and the compressed data, not the label.
  std::uint32_t crc = Crc32(body);
  // Flipping one bit makes the CRC certain to differ from the true one.
  if (options.wrongCrc) crc ^= 0x00010000u;
  return options.label + Le32(crc) + body;
}

UpdateFileBuilder::GroupData& UpdateFileBuilder::Current() {
  // An entry added before any Group call opens a default group.
  if (groups_.empty()) Group("1.0", "1.1");
  return groups_.back();
}

UpdateFileBuilder& UpdateFileBuilder::Group(std::string oldLabel, std::string newLabel) {
  groups_.push_back(GroupData{std::move(oldLabel), std::move(newLabel), {}, 0});
  return *this;
}

UpdateFileBuilder& UpdateFileBuilder::GroupLengthDelta(std::int32_t delta) {
  Current().lengthDelta = delta;
  return *this;
}

UpdateFileBuilder& UpdateFileBuilder::Date(std::uint32_t date) {
  date_ = date;
  return *this;
}

UpdateFileBuilder& UpdateFileBuilder::Patch(std::string_view name, std::string_view oldContent,
                                            std::string_view newContent) {
  return PatchWith(name, SignatureOf(oldContent), SignatureOf(newContent), DiffBuilder::Make(oldContent, newContent));
}

UpdateFileBuilder& UpdateFileBuilder::PatchWith(std::string_view name, const Signature& oldSignature,
                                                const Signature& newSignature, std::string_view diffStream,
                                                std::optional<std::int32_t> blockLength,
                                                std::optional<std::uint32_t> blockCrc) {
  // By default the block length counts the diff stream plus the 4-byte CRC that follows it.
  const auto length = blockLength.value_or(static_cast<std::int32_t>(diffStream.size() + 4));
  Current().entries += EntryHeader(name, oldSignature, newSignature, date_, 1) +
                       Le32(static_cast<std::uint32_t>(length)) + std::string(diffStream) +
                       Le32(blockCrc.value_or(Crc32(diffStream)));
  return *this;
}

UpdateFileBuilder& UpdateFileBuilder::Add(std::string_view name, std::string_view content) {
  return AddWith(name, SignatureOf(content), content);
}

UpdateFileBuilder& UpdateFileBuilder::AddWith(std::string_view name, const Signature& newSignature,
                                              std::string_view content) {
  // Adds use operation 2 and an empty old signature, and append the content with no length field
  // in front.
  Current().entries += EntryHeader(name, Signature{}, newSignature, date_, 2) + std::string(content);
  return *this;
}

UpdateFileBuilder& UpdateFileBuilder::Delete(std::string_view name) {
  // Deletes use operation 3 and carry no data.
  Current().entries += EntryHeader(name, Signature{}, Signature{}, date_, 3);
  return *this;
}

UpdateFileBuilder& UpdateFileBuilder::DeleteThenAdd(std::string_view name, std::string_view content) {
  // Operation 4 replaces the file: empty old signature, then the content with no length field.
  Current().entries += EntryHeader(name, Signature{}, SignatureOf(content), date_, 4) + std::string(content);
  return *this;
}

UpdateFileBuilder& UpdateFileBuilder::Other(std::uint8_t operation, std::string_view data) {
  // Any other operation is written under a fixed name, with a length-prefixed data field.
  Current().entries += EntryHeader("ignored.dat", Signature{}, Signature{}, date_, operation) +
                       Le32(static_cast<std::uint32_t>(data.size())) + std::string(data);
  return *this;
}

UpdateFileBuilder& UpdateFileBuilder::Raw(std::string_view bytes) {
  Current().entries += bytes;
  return *this;
}

UpdateFileBuilder& UpdateFileBuilder::Trailing(std::string_view bytes) {
  trailing_ += bytes;
  return *this;
}

std::string UpdateFileBuilder::Payload() const {
  std::string out;
  for (const GroupData& g : groups_) {
    // The group length counts its own 4-byte field, the two 32-byte labels and the entries, plus
    // any delta; e.g. one 285-byte delete entry gives 353.
    const auto length = static_cast<std::int32_t>(4 + 32 + 32 + g.entries.size()) + g.lengthDelta;
    out += Le32(static_cast<std::uint32_t>(length)) + ShortString(g.oldLabel, 32) + ShortString(g.newLabel, 32) +
           g.entries;
  }
  // Trailing bytes follow all groups.
  return out + trailing_;
}

void UpdateFileBuilder::WriteTo(const std::string& path) const {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  const std::string bytes = Build();
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream state is checked after the write, so a file that could not be opened or written
  // raises.
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace vrtest
