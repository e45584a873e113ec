#include "platform/host_version.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/host_file_open.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the version blocks are read as little-endian");

// Bounds-checked little-endian reads: nothing is read unless the whole value
// lies inside the bytes.
std::optional<std::uint16_t> U16(std::string_view d, std::uint64_t at) {
  if (at > d.size() || d.size() - at < 2) return std::nullopt;
  std::uint16_t v;
  std::memcpy(&v, d.data() + at, 2);
  return v;
}

std::optional<std::uint32_t> U32(std::string_view d, std::uint64_t at) {
  if (at > d.size() || d.size() - at < 4) return std::nullopt;
  std::uint32_t v;
  std::memcpy(&v, d.data() + at, 4);
  return v;
}

// The bytes [at, at + length) of d, when they are all there.
std::optional<std::string_view> Slice(std::string_view d, std::uint64_t at, std::uint64_t length) {
  if (at > d.size() || d.size() - at < length) return std::nullopt;
  return d.substr(static_cast<size_t>(at), static_cast<size_t>(length));
}

constexpr std::uint32_t kFixedSignature = 0xFEEF04BDu;
constexpr std::uint16_t kFixedInfoSize = 52;  // VS_FIXEDFILEINFO
constexpr std::uint32_t kResourceTypeVersion = 16;  // RT_VERSION
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000u;

// "VS_VERSION_INFO" in UTF-16LE with its terminating zero: the key of the
// root block of every version resource.
constexpr char kRootKey[] =
    "V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0\0\0";
constexpr std::string_view RootKey() { return std::string_view(kRootKey, sizeof kRootKey - 1); }
static_assert(sizeof kRootKey - 1 == 32);

// The root block of a version resource (VS_VERSIONINFO): its length, the
// length of its value, its type, the key, padding to 32 bits and the fixed
// block as its value. Children (string tables) follow and are not needed.
bool ParseVersionBlock(std::string_view block, FileVersion& version) {
  const auto length = U16(block, 0);
  const auto valueLength = U16(block, 2);
  if (!length || !valueLength) return false;
  if (*length < block.size()) block = block.substr(0, *length);
  const auto key = Slice(block, 6, RootKey().size());
  if (!key || *key != RootKey()) return false;
  const std::uint64_t valueAt = (6 + RootKey().size() + 3) & ~std::uint64_t{3};
  if (*valueLength < kFixedInfoSize) return false;
  const auto fixed = Slice(block, valueAt, kFixedInfoSize);
  if (!fixed) return false;
  const auto signature = U32(*fixed, 0);
  const auto versionMS = U32(*fixed, 8);
  const auto versionLS = U32(*fixed, 12);
  if (!signature || *signature != kFixedSignature || !versionMS || !versionLS) return false;
  version.major = static_cast<std::uint16_t>(*versionMS >> 16);
  version.minor = static_cast<std::uint16_t>(*versionMS & 0xFFFFu);
  version.release = static_cast<std::uint16_t>(*versionLS >> 16);
  version.build = static_cast<std::uint16_t>(*versionLS & 0xFFFFu);
  return true;
}

struct Section {
  std::uint32_t virtualAddress;
  std::uint32_t rawSize;
  std::uint32_t rawPointer;
};

// The file bytes at a relative virtual address, up to the end of the raw
// data of the section that holds it (what lies beyond is not in the file).
std::optional<std::string_view> AtRva(std::string_view file, std::string_view sectionTable,
                                      std::uint16_t sectionCount, std::uint32_t rva) {
  for (std::uint16_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t at = std::uint64_t{i} * 40;
    const auto va = U32(sectionTable, at + 12);
    const auto rawSize = U32(sectionTable, at + 16);
    const auto rawPointer = U32(sectionTable, at + 20);
    if (!va || !rawSize || !rawPointer) return std::nullopt;
    if (rva < *va || rva - *va >= *rawSize) continue;
    const std::uint64_t offset = std::uint64_t{*rawPointer} + (rva - *va);
    const std::uint64_t available = *rawSize - (rva - *va);
    if (offset > file.size()) return std::nullopt;
    return file.substr(static_cast<size_t>(offset),
                       static_cast<size_t>(std::min<std::uint64_t>(available, file.size() - offset)));
  }
  return std::nullopt;
}

// One entry of a resource directory at `at` inside the resource section:
// the entry with the wanted numeric id, or the first entry when any will do.
std::optional<std::uint32_t> DirectoryEntry(std::string_view resources, std::uint64_t at,
                                             std::optional<std::uint32_t> wantedId) {
  const auto named = U16(resources, at + 12);
  const auto ids = U16(resources, at + 14);
  if (!named || !ids) return std::nullopt;
  const std::uint32_t total = std::uint32_t{*named} + *ids;
  for (std::uint32_t i = 0; i < total; ++i) {
    const std::uint64_t entry = at + 16 + std::uint64_t{i} * 8;
    const auto name = U32(resources, entry);
    const auto target = U32(resources, entry + 4);
    if (!name || !target) return std::nullopt;
    if (!wantedId || ((*name & kSubdirectoryFlag) == 0 && *name == *wantedId)) return *target;
  }
  return std::nullopt;
}

// The version resource of a PE file: type RT_VERSION, its first name, its
// first language, as the system's own version query takes it.
bool PeFileVersion(std::string_view file, FileVersion& version) {
  const auto peAt = U32(file, 0x3C);
  if (!peAt) return false;
  const auto signature = Slice(file, *peAt, 4);
  if (!signature || *signature != std::string_view("PE\0\0", 4)) return false;
  const std::uint64_t coff = std::uint64_t{*peAt} + 4;
  const auto sectionCount = U16(file, coff + 2);
  const auto optionalSize = U16(file, coff + 16);
  if (!sectionCount || !optionalSize) return false;
  const auto optional = Slice(file, coff + 20, *optionalSize);
  if (!optional) return false;
  const auto magic = U16(*optional, 0);
  if (!magic) return false;
  std::uint64_t countAt = 0;
  std::uint64_t directoriesAt = 0;
  if (*magic == 0x10B) {  // PE32
    countAt = 92;
    directoriesAt = 96;
  } else if (*magic == 0x20B) {  // PE32+
    countAt = 108;
    directoriesAt = 112;
  } else {
    return false;
  }
  const auto directoryCount = U32(*optional, countAt);
  if (!directoryCount || *directoryCount < 3) return false;
  const auto resourceRva = U32(*optional, directoriesAt + 2 * 8);
  if (!resourceRva || *resourceRva == 0) return false;
  const auto sectionTable = Slice(file, coff + 20 + *optionalSize, std::uint64_t{*sectionCount} * 40);
  if (!sectionTable) return false;

  const auto resources = AtRva(file, *sectionTable, *sectionCount, *resourceRva);
  if (!resources) return false;
  // Three levels (type, name, language); a subdirectory flag where a data
  // entry belongs, or the other way round, ends the search.
  const auto byType = DirectoryEntry(*resources, 0, kResourceTypeVersion);
  if (!byType || (*byType & kSubdirectoryFlag) == 0) return false;
  const auto byName = DirectoryEntry(*resources, *byType & ~kSubdirectoryFlag, std::nullopt);
  if (!byName || (*byName & kSubdirectoryFlag) == 0) return false;
  const auto byLanguage = DirectoryEntry(*resources, *byName & ~kSubdirectoryFlag, std::nullopt);
  if (!byLanguage || (*byLanguage & kSubdirectoryFlag) != 0) return false;
  const auto dataRva = U32(*resources, *byLanguage);
  const auto dataSize = U32(*resources, std::uint64_t{*byLanguage} + 4);
  if (!dataRva || !dataSize) return false;
  const auto data = AtRva(file, *sectionTable, *sectionCount, *dataRva);
  if (!data || data->size() < *dataSize) return false;
  return ParseVersionBlock(data->substr(0, *dataSize), version);
}

// Our own programs: the build puts the generated marker, a complete root
// block, into a section of its own (kOwnVersionSection), so the reader finds
// it through the section table without reading the whole program. Only
// little-endian ELF files are ours.
bool ElfFileVersion(std::string_view file, FileVersion& version) {
  if (file.size() < 6 || file[5] != 1) return false;  // EI_DATA: little-endian
  const bool elf64 = file[4] == 2;
  if (!elf64 && file[4] != 1) return false;  // EI_CLASS
  std::optional<std::uint64_t> tableAt;
  if (elf64) {
    const auto low = U32(file, 0x28);
    const auto high = U32(file, 0x2C);
    if (low && high) tableAt = (std::uint64_t{*high} << 32) | *low;
  } else if (const auto at = U32(file, 0x20)) {
    tableAt = *at;
  }
  const auto entrySize = U16(file, elf64 ? 0x3A : 0x2E);
  const auto count = U16(file, elf64 ? 0x3C : 0x30);
  const auto namesIndex = U16(file, elf64 ? 0x3E : 0x32);
  const std::uint16_t minimumEntry = elf64 ? 64 : 40;
  if (!tableAt || !entrySize || !count || !namesIndex || *entrySize < minimumEntry) return false;
  // Extended numbering (a count of 0 or the names index 0xFFFF) is used only
  // by files with tens of thousands of sections, which ours never are.
  if (*count == 0 || *namesIndex >= *count) return false;
  const auto table = Slice(file, *tableAt, std::uint64_t{*count} * *entrySize);
  if (!table) return false;

  // The file bytes of section i (none for a section without file data).
  const auto sectionBytes = [&](std::uint16_t i) -> std::optional<std::string_view> {
    const std::uint64_t at = std::uint64_t{i} * *entrySize;
    const auto type = U32(*table, at + 4);
    std::optional<std::uint64_t> offset, size;
    if (elf64) {
      const auto offLow = U32(*table, at + 24), offHigh = U32(*table, at + 28);
      const auto sizeLow = U32(*table, at + 32), sizeHigh = U32(*table, at + 36);
      if (offLow && offHigh && sizeLow && sizeHigh) {
        offset = (std::uint64_t{*offHigh} << 32) | *offLow;
        size = (std::uint64_t{*sizeHigh} << 32) | *sizeLow;
      }
    } else {
      const auto off = U32(*table, at + 16), sz = U32(*table, at + 20);
      if (off && sz) {
        offset = *off;
        size = *sz;
      }
    }
    if (!type || *type == 8 /* SHT_NOBITS */ || !offset || !size) return std::nullopt;
    return Slice(file, *offset, *size);
  };

  const auto names = sectionBytes(*namesIndex);
  if (!names) return false;
  for (std::uint16_t i = 0; i < *count; ++i) {
    const auto nameAt = U32(*table, std::uint64_t{i} * *entrySize);
    if (!nameAt || *nameAt >= names->size()) continue;
    const std::string_view rest = names->substr(*nameAt);
    const size_t end = rest.find('\0');
    if (end == std::string_view::npos || rest.substr(0, end) != kOwnVersionSection) continue;
    const auto block = sectionBytes(i);
    return block && ParseVersionBlock(*block, version);
  }
  return false;
}

}  // namespace

bool FileVersionFromBytes(std::string_view bytes, FileVersion& version) {
  FileVersion found;
  bool ok = false;
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "MZ") {
    ok = PeFileVersion(bytes, found);
  } else if (bytes.size() >= 4 && bytes.substr(0, 4) == "\x7F" "ELF") {
    ok = ElfFileVersion(bytes, found);
  }
  if (ok) version = found;
  return ok;
}

bool ReadFileVersion(const std::string& path, FileVersion& version) {
  UniqueFd fd;
  struct stat st {};
  if (OpenFile(path, OpenPolicy{.followLinks = true}, fd, &st) != 0 || st.st_size <= 0) return false;
  const auto size = static_cast<size_t>(st.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.Get(), 0);
  fd.Reset();
  if (mapped == MAP_FAILED) return false;
  const bool ok = FileVersionFromBytes(std::string_view(static_cast<const char*>(mapped), size), version);
  ::munmap(mapped, size);
  return ok;
}

}  // namespace platform
