#include "updatefile/DoUpdate.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/files/Common.h"
#include "core/text/Windows1252.h"
#include "core/text/aCRC32.h"
#include "core/system/uvrUpdUtil.h"
#include "core/system/HostPath.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_open.h"
#include "platform/host_file_replace.h"
#include "platform/host_file_status.h"
#include "platform/host_file_streams.h"
#include "platform/host_paths.h"
#include "updatefile/FileSignature.h"
#include "updatefile/Lh5Unit.h"
#include "updatefile/Progress.h"
#include "updatefile/TemporaryFileStream.h"
#include "updatefile/UpdateGlobals.h"
#include "updatefile/aDiff.h"

namespace vr {
namespace {

// --- the engine's texts ---
const char* const kNoUpdateFile = "Can't find file containing changes\r\n   %s";
const char* const kReadError = "Error reading the changes in file\r\n   %s";
const char* const kNotSupported =
    "The file\r\n   %s\r\nis not an Update File supported by this version of Update.\r\n"
    "Expecting ID label \"%s\" but found \"%s\" instead.";
const char* const kInvalidChanges = "Invalid changes. The Update File may be corrupt.";
const char* const kFileNotFound = "File not found.";
const char* const kCannotCreateFolder = "Cannot create Directory:\r\n   %s";
const char* const kInUse = "%s\r\nFile may be in use by another process or may be marked read-only.";
const char* const kAlreadyUpdated = "File already updated to version \"%s\"";
const char* const kNotExpectedVersion = "File is not expected version \"%s\"";
const char* const kErrorApplying = "Error applying changes.";
const char* const kUpdatedFailsCrc = "Updated file fails CRC check.";
const char* const kAddedFailsCrc = "Added file fails CRC check.";
const char* const kCannotDeleteOld =
    "Cannot delete old file. The file may be read-only. If so, change the attribute and try again.";
const char* const kCannotReplace =
    "Cannot replace file. The file may be read-only. If so, change the attribute and try again.";
const char* const kNoTempName = "Cannot create a unique name for a temporary file.";
const char* const kUpdatedTo = "Updated file to version \"%s\":\r\n   %s\r\n";
const char* const kGaveNewName =
    "Gave updated file\r\n   %s\r\na new, temporary name because it appears to be in use:\r\n   %s\r\n";
const char* const kDeleted = "Deleted obsolete file:\r\n   %s\r\n";
const char* const kAdded = "Added new file:\r\n   %s\r\n";
const char* const kSkipping = "Skipping file: %s\r\n   %s\r\n";
const char* const kUndoing = "Undoing changes because this update must be \"all or nothing.\"";
const char* const kCannotDeleteChanged = "Cannot delete changed version of file\r\n   %s";
const char* const kCannotRemoveFolder = "Cannot remove created directory\r\n   %s";
const char* const kCannotRestore =
    "Cannot restore original file\r\n   %s\r\nwhich had been temporarily renamed\r\n   %s";
const char* const kNotApplied = "Updates not applied.\r\n%s";
const char* const kNoMessages = "There are no messages to report.";
// An entry name that would reach outside the base folder.
const char* const kNameNotAllowed = "File name leaves the update folder or is not valid:\r\n   %s";
// A pipe, device or socket under the name of a file to patch: reading it
// could wait forever.
const char* const kNotRegularFile = "Not a regular file.";
// A new version that cannot be given the access rights of the one it
// replaces (a program would no longer run): the entry fails.
const char* const kCannotCopyRights = "Cannot give file\r\n   %s\r\nthe access rights of its old version:\r\n%s";
// What the run could not finish on a file it changed or made; the entry
// itself stands.
const char* const kCannotSetDate = "Cannot set the date of file\r\n   %s\r\n%s";
const char* const kCannotDeleteTemporary = "Cannot delete temporary file\r\n   %s\r\n%s";

constexpr std::string_view kIdLabel = "Vevava-32  1.04";
constexpr std::int64_t kGroupHeaderSize = 68;
constexpr std::int64_t kEntrySize = 285;
constexpr std::size_t kCopyBufferSize = 65536;

std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string text;
  auto arg = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && arg != args.end()) {
      text += *arg++;
      ++i;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

void AddMessage(std::string message) { UpdateMessages.push_back(std::move(message)); }

std::int32_t Le32(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) |
                                   (static_cast<std::uint32_t>(p[3]) << 24));
}

// Update files are made on the system's original platform: their names and
// labels are 8-bit Windows-1252 text, which becomes UTF-8 here.
std::string TextOfFile(const unsigned char* bytes, std::size_t count) {
  return Utf8FromWindows1252(std::string_view(reinterpret_cast<const char*>(bytes), count));
}

// A short string: one length byte, then the characters, within `size` bytes.
bool ReadShortString(const unsigned char* bytes, std::size_t size, std::string& text) {
  if (bytes[0] >= size) return false;
  text = TextOfFile(bytes + 1, bytes[0]);
  return true;
}

// The days of month `month` (0 for January) of `year`.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 1 && leap ? 29 : kDays[month];
}

// A packed MS-DOS date and time (local time) as seconds since 1970, when it
// is a real date: mktime would carry a day past the month's end, or hour 24,
// over into the next month or day.
std::optional<std::int64_t> DosDateTime(std::uint32_t packed) {
  const std::uint32_t date = packed >> 16;
  const std::uint32_t time = packed & 0xFFFFu;
  std::tm tm{};
  tm.tm_year = static_cast<int>((date >> 9) & 0x7Fu) + 80;
  tm.tm_mon = static_cast<int>((date >> 5) & 0x0Fu) - 1;
  tm.tm_mday = static_cast<int>(date & 0x1Fu);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3Fu);
  tm.tm_sec = static_cast<int>(time & 0x1Fu) * 2;
  tm.tm_isdst = -1;
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > DaysInMonth(tm.tm_year + 1900, tm.tm_mon) ||
      tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59) {
    return std::nullopt;
  }
  const std::time_t seconds = std::mktime(&tm);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

// An entry name must name a file below the base folder: no absolute path,
// drive letter, network root, "." or ".." component, empty component or
// control character.
bool IsNameInsideBase(std::string_view name) {
  if (name.empty()) return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return false;
  }
  if (name.size() >= 2 && name[1] == ':') return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find_first_of("\\/", start);
    const std::string_view part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// The update file and the files of the run are read as the names given
// find them (a name below the base folder that is a link was refused when it
// was resolved), without waiting on a pipe.
const platform::OpenPolicy kReadFollowingLinks{.followLinks = true};

// A file or folder as the messages name it and as the host finds it.
struct Place {
  std::string text;
  std::string host;
};

struct TUndoUpdateInfo {
  enum class Kind {
    Folder,   // a folder the run created
    Created,  // a file the run put under a name that was free
    Replaced  // a file moved aside to Backup (replaced or deleted)
  };
  Kind What;
  Place Target;  // what the change produced or touched
  Place Backup;  // where the previous file was put aside (Replaced only)
};

// What is found under a name. Only "no such file" means absent: any other
// failure to look is an error of the entry, never a free name.
enum class Presence { Absent, File, Folder, Other };

// The entry failed in a way that leaves the position of the next entry
// unknown (a length pointing outside its group): the rest cannot be read.
class EDamagedStructure : public EDifferenceError {
 public:
  using EDifferenceError::EDifferenceError;
};

// Deletes a file that the run itself produced (a new file, a backup), also
// when it carries the read-only mark of the file it replaces or came from.
// A file already gone counts as deleted.
int RemoveOwnFile(const std::string& host) {
  platform::FileStatus status;
  // Best effort: a mark that stays makes the removal below fail, which is
  // answered.
  if (platform::StatFile(host, status) == 0 && status.readOnly) (void)platform::SetReadOnly(host, false);
  const int error = platform::RemoveUnlessReadOnly(host);
  return error == ENOENT ? 0 : error;
}

struct Entry {
  std::string name;
  TFileSignature oldSignature;
  TFileSignature newSignature;
  std::uint32_t date = 0;
  std::uint8_t operation = 0;
  std::int64_t dataStart = 0;   // first byte after the entry
  std::int64_t dataLength = 0;  // the content, or the difference stream of a patch
};

class UpdateFileRun {
 public:
  explicit UpdateFileRun(std::string fileName) : fileName_(std::move(fileName)) {}

  void Process() {
    try {
      Run();
    } catch (...) {
      Finish();
      throw;
    }
    Finish();
  }

 private:
  void Run() {
    OpenAndVerify();
    const std::int64_t declaredLength = PeekPayloadLength();
    payload_ = std::make_unique<TTemporaryFileStream>(BaseDir);
    try {
      LH5Decompress(*file_, *payload_);
    } catch (const ECompressedDataError&) {
      throw EUpdateFileError(kInvalidChanges);
    }
    payloadSize_ = payload_->Size();
    // The decoder produced the declared length; a payload of another size
    // lost part of it on the way to the disk, and its last groups would be
    // passed over unseen.
    if (payloadSize_ != declaredLength) throw EUpdateFileError(Format(kReadError, {fileName_}));
    payload_->seekg(0);
    if (AllOrNothing) undo_.emplace();
    ProgressDlg.SetOverallMax(static_cast<std::int32_t>(payloadSize_));
    ProgressDlg.SetPatchName(std::string(platform::NamePart(fileName_)));
    ProgressDlg.Show();

    baseHost_ = HostPath(BaseDir);
    if (baseHost_.empty() || baseHost_.back() != '/') baseHost_ += '/';

    try {
      ProcessGroups();
    } catch (const EUpdateFileError&) {
      throw;
    } catch (...) {
      // Whatever stops the run once files were changed, all or nothing holds.
      if (undo_ && !undo_->empty()) UndoChanges();
      throw;
    }
    if (undo_) DeleteBackups();
  }

  // Last, in every case: the update file is closed, the payload deleted,
  // and the temporary files that could not be deleted when their time came
  // get one more try; what still stays is reported.
  void Finish() {
    file_.reset();
    if (payload_) {
      if (payload_->Discard() != 0) leftovers_.push_back(Place{payload_->FileName(), payload_->FileName()});
      payload_.reset();
    }
    for (const Place& leftover : leftovers_) {
      if (IsKeptBackup(leftover)) continue;
      if (const int error = RemoveOwnFile(leftover.host); error != 0) {
        AddMessage(Format(kCannotDeleteTemporary, {leftover.text, MensagemErroSistema(error)}));
      }
    }
    leftovers_.clear();
  }

  // A backup that still holds an original the undo could not put back, or
  // that a pending record will still need.
  bool IsKeptBackup(const Place& place) const {
    for (const Place& kept : unrestored_) {
      if (kept.host == place.host) return true;
    }
    if (undo_) {
      for (const TUndoUpdateInfo& record : *undo_) {
        if (record.What == TUndoUpdateInfo::Kind::Replaced && record.Backup.host == place.host) return true;
      }
    }
    return false;
  }

  // --- the container ---

  void OpenAndVerify() {
    const std::string host = HostPath(fileName_);
    platform::FileStatus status;
    if (platform::StatFile(host, status) != 0 || !status.isRegular) {
      throw EUpdateFileError(Format(kNoUpdateFile, {fileName_}));
    }
    if (platform::OpenStream(host, kReadFollowingLinks, file_) != 0) {
      throw EUpdateFileError(Format(kReadError, {fileName_}));
    }
    char label[15];
    if (!ReadFromFile(label, sizeof label)) throw EUpdateFileError(Format(kReadError, {fileName_}));
    if (std::string_view(label, sizeof label) != kIdLabel) {
      throw EUpdateFileError(
          Format(kNotSupported, {fileName_, kIdLabel, TextOfFile(reinterpret_cast<const unsigned char*>(label), sizeof label)}));
    }
    unsigned char crc[4];
    if (!ReadFromFile(crc, sizeof crc)) throw EUpdateFileError(Format(kReadError, {fileName_}));
    if (CRC32Stream(*file_) != static_cast<std::uint32_t>(Le32(crc))) throw EUpdateFileError(kInvalidChanges);
    unsigned char flags[2];
    if (!ReadFromFile(flags, sizeof flags)) throw EUpdateFileError(Format(kReadError, {fileName_}));
    AllOrNothing = flags[0] != 0;
    RenameIfInUse = flags[1] != 0;
  }

  // The payload length that the container declares, read without moving past
  // it (the decoder reads it itself); -1 when the file ends before it.
  std::int64_t PeekPayloadLength() {
    const auto start = file_->tellg();
    unsigned char length[4];
    const bool read = ReadFromFile(length, sizeof length);
    file_->clear();
    file_->seekg(start);
    return read ? Le32(length) : -1;
  }

  bool ReadFromFile(void* buffer, std::size_t count) {
    file_->read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(file_->gcount()) == count;
  }

  // --- the payload ---

  void ReadPayload(std::int64_t position, void* buffer, std::size_t count) {
    payload_->clear();
    payload_->seekg(position);
    payload_->read(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
    if (static_cast<std::size_t>(payload_->gcount()) != count) throw Exception(Format(kReadError, {fileName_}));
  }

  void CopyPayload(std::int64_t position, std::int64_t count, std::ostream& out) {
    std::vector<char> buffer(kCopyBufferSize);
    while (count > 0) {
      const auto part = static_cast<std::size_t>(std::min<std::int64_t>(count, kCopyBufferSize));
      ReadPayload(position, buffer.data(), part);
      out.write(buffer.data(), static_cast<std::streamsize>(part));
      if (!out) throw Exception("Cannot write " + std::to_string(part) + " bytes.");
      position += static_cast<std::int64_t>(part);
      count -= static_cast<std::int64_t>(part);
    }
  }

  void ProcessGroups() {
    std::int64_t position = 0;
    while (position < payloadSize_) {
      const std::int64_t groupStart = position;
      unsigned char header[kGroupHeaderSize];
      if (payloadSize_ - groupStart < kGroupHeaderSize) GroupUnreadable();
      ReadPayload(groupStart, header, sizeof header);
      const std::int64_t groupLength = Le32(header);
      if (groupLength < kGroupHeaderSize || groupLength > payloadSize_ - groupStart) GroupUnreadable();
      if (!ReadShortString(header + 4, 32, oldLabel_) || !ReadShortString(header + 36, 32, newLabel_)) {
        GroupUnreadable();
      }
      const std::int64_t groupEnd = groupStart + groupLength;
      position = groupStart + kGroupHeaderSize;
      while (position < groupEnd) position = ProcessEntry(position, groupEnd);
    }
  }

  [[noreturn]] void GroupUnreadable() {
    if (undo_ && !undo_->empty()) UndoChanges();
    throw EUpdateFileError(Format(kReadError, {fileName_}));
  }

  // Applies the entry at `position`; returns the position of the next one.
  std::int64_t ProcessEntry(std::int64_t position, std::int64_t groupEnd) {
    std::string fullName;
    notes_.clear();
    try {
      const Entry entry = ReadEntry(position, groupEnd);
      fullName = BaseDir + entry.name;
      ApplyEntry(entry);
      for (std::string& note : notes_) AddMessage(std::move(note));
      notes_.clear();
      return entry.dataStart + entry.dataLength;
    } catch (const EDifferenceError& error) {
      AddMessage(Format(kSkipping, {fullName, error.what()}));
      const bool damaged = dynamic_cast<const EDamagedStructure*>(&error) != nullptr;
      const bool mayGoOn = dynamic_cast<const EHarmlessDifferenceError*>(&error) != nullptr ||
                           dynamic_cast<const EDifferenceErrorButCanContinue*>(&error) != nullptr;
      if (undo_ && !mayGoOn) {
        UndoChanges();
        throw EUpdateFileError("");
      }
      if (damaged) throw EUpdateFileError(error.what());
      if (dynamic_cast<const EFileNotFound*>(&error) != nullptr) throw;
      return nextEntry_;
    }
  }

  // Reads the entry and works out where its data ends; every length is
  // checked against what is left of its group before it is used.
  Entry ReadEntry(std::int64_t position, std::int64_t groupEnd) {
    if (groupEnd - position < kEntrySize) throw EDamagedStructure(Format(kReadError, {fileName_}));
    unsigned char bytes[kEntrySize];
    ReadPayload(position, bytes, sizeof bytes);
    Entry entry;
    entry.name = TextOfFile(bytes + 1, bytes[0]);
    entry.oldSignature = ReadFileSignature(bytes + 256);
    entry.newSignature = ReadFileSignature(bytes + 268);
    entry.date = static_cast<std::uint32_t>(Le32(bytes + 280));
    entry.operation = bytes[284];
    entry.dataStart = position + kEntrySize;
    const std::int64_t left = groupEnd - entry.dataStart;

    std::int64_t length = 0;
    switch (entry.operation) {
      case 3:
        break;
      case 2:
      case 4:
        length = static_cast<std::int32_t>(entry.newSignature.SizeLow);
        break;
      default: {
        // A patch's difference block, or the data of an unknown operation,
        // starts with its length.
        if (left < 4) throw EDamagedStructure(kInvalidChanges);
        unsigned char field[4];
        ReadPayload(entry.dataStart, field, sizeof field);
        length = Le32(field);
        if (entry.operation == 1 && length < 4) throw EDamagedStructure(kInvalidChanges);
        entry.dataStart += 4;
        break;
      }
    }
    if (length < 0 || length > groupEnd - entry.dataStart) throw EDamagedStructure(kInvalidChanges);
    entry.dataLength = length;
    nextEntry_ = entry.dataStart + entry.dataLength;
    return entry;
  }

  void ApplyEntry(const Entry& entry) {
    const std::string fullName = BaseDir + entry.name;
    ProgressDlg.SetCurrentFile(fullName);
    if (entry.operation < 1 || entry.operation > 4) return;
    const Place place = Resolve(entry.name);
    switch (entry.operation) {
      case 1:
        PatchExistingFile(place, entry);
        break;
      case 2:
        AddNewFile(place, entry, false);
        break;
      case 3:
        DeleteObsoleteFile(place);
        break;
      case 4: {
        // Delete then add, as one swap: the old file stays until the new one
        // has passed its check.
        const Presence found = Probe(place);
        if (found == Presence::Absent || found == Presence::Folder) throw EHarmlessDifferenceError(kFileNotFound);
        AddNewFile(place, entry, true);
        break;
      }
    }
  }

  // --- names below the base folder ---

  Place Resolve(const std::string& name) {
    if (!IsNameInsideBase(name)) throw EDifferenceError(Format(kNameNotAllowed, {name}));
    Place place{BaseDir + name, HostPath(BaseDir + name)};
    if (place.host.size() <= baseHost_.size() || place.host.compare(0, baseHost_.size(), baseHost_) != 0) {
      throw EDifferenceError(Format(kNameNotAllowed, {name}));
    }
    // Nothing below the base folder is followed: a link could lead outside.
    for (std::size_t slash = place.host.find('/', baseHost_.size()); slash != std::string::npos;
         slash = place.host.find('/', slash + 1)) {
      if (platform::IsLink(place.host.substr(0, slash))) throw EDifferenceError(Format(kNameNotAllowed, {name}));
    }
    if (platform::IsLink(place.host)) throw EDifferenceError(Format(kNameNotAllowed, {name}));
    return place;
  }

  static Presence Probe(const Place& place, platform::FileStatus* found = nullptr) {
    platform::FileStatus status;
    const int error = platform::StatFile(place.host, status);
    if (found != nullptr) *found = status;
    if (error == ENOENT || error == ENOTDIR) return Presence::Absent;
    if (error != 0) throw EDifferenceError(Format(kInUse, {MensagemErroSistema(error)}));
    if (status.isDirectory) return Presence::Folder;
    return status.isRegular ? Presence::File : Presence::Other;
  }

  // A free name in the base folder for a backup. The system makes unique
  // names by creating an empty file; one that cannot be deleted at once is
  // replaced by the backup's rename, or deleted when the run ends.
  Place GetTempUpdateName() {
    std::string host;
    if (platform::CreateUniqueFile(baseHost_, "Upd", host, nullptr) != 0) throw EDifferenceError(kNoTempName);
    Place place{BaseDir + std::string(platform::NamePart(host)), host};
    if (platform::RemoveUnlessReadOnly(host) != 0) leftovers_.push_back(place);
    return place;
  }

  // A new file of the run under a unique temporary name in the base folder,
  // created and opened in one step.
  struct NewFile {
    Place place;
    std::unique_ptr<std::iostream> stream;
  };
  NewFile CreateTemporary() {
    NewFile file;
    std::string host;
    if (platform::CreateUniqueFile(baseHost_, "Upd", host, &file.stream) != 0) throw Exception(kNoTempName);
    file.place = Place{BaseDir + std::string(platform::NamePart(host)), host};
    return file;
  }

  // Deletes a temporary file of the run unless it was given its final name;
  // one that cannot be deleted now gets another try when the run ends.
  class TemporaryGuard {
   public:
    TemporaryGuard(UpdateFileRun& run, Place place) : run_(run), place_(std::move(place)) {}
    ~TemporaryGuard() {
      if (!released_ && RemoveOwnFile(place_.host) != 0) run_.leftovers_.push_back(place_);
    }
    TemporaryGuard(const TemporaryGuard&) = delete;
    TemporaryGuard& operator=(const TemporaryGuard&) = delete;
    void Release() { released_ = true; }

   private:
    UpdateFileRun& run_;
    Place place_;
    bool released_ = false;
  };

  static void CloseFile(std::unique_ptr<std::iostream>& stream) {
    if (!stream) return;
    stream->flush();
    const bool good = static_cast<bool>(*stream);
    stream.reset();
    if (!good) throw Exception("Cannot write the new file.");
  }

  // --- the operations ---

  void PatchExistingFile(const Place& place, const Entry& entry) {
    switch (Probe(place)) {
      case Presence::Absent:
      case Presence::Folder:
        throw EFileNotFound(kFileNotFound);
      case Presence::Other:
        throw EDifferenceError(kNotRegularFile);
      case Presence::File:
        break;
    }

    TFileSignature signature;
    std::unique_ptr<std::iostream> oldFile;
    NewFile temporary;
    std::optional<TemporaryGuard> guard;
    try {
      signature = GetHostFileSignature(place.host);
      if (const int error = platform::OpenStream(place.host, kReadFollowingLinks, oldFile); error != 0) {
        throw Exception(MensagemErroSistema(error));
      }
      temporary = CreateTemporary();
      guard.emplace(*this, temporary.place);
    } catch (const std::exception& error) {
      throw EDifferenceError(Format(kInUse, {error.what()}));
    }
    if (signature == entry.newSignature) throw EDifferenceErrorButCanContinue(Format(kAlreadyUpdated, {newLabel_}));
    if (signature != entry.oldSignature) throw EDifferenceError(Format(kNotExpectedVersion, {oldLabel_}));

    {
      std::unique_ptr<TTemporaryFileStream> difference;
      try {
        // The block is its stream (length - 4 bytes) and the stream's CRC.
        const std::int64_t streamLength = entry.dataLength - 4;
        difference = std::make_unique<TTemporaryFileStream>(BaseDir);
        CopyPayload(entry.dataStart, streamLength, *difference);
        unsigned char crc[4];
        ReadPayload(entry.dataStart + streamLength, crc, sizeof crc);
        ProgressDlg.SetMax(static_cast<std::int32_t>(entry.dataLength));
        difference->flush();
        if (!*difference) throw Exception(kInvalidChanges);
        difference->seekg(0);
        if (CRC32Stream(*difference) != static_cast<std::uint32_t>(Le32(crc))) throw Exception(kInvalidChanges);
      } catch (const std::exception&) {
        DropDifference(difference);
        throw EDifferenceError(kInvalidChanges);
      }
      try {
        ApplyDifference(*difference, *oldFile, *temporary.stream, AdvanceProgress, differenceBuffers_);
        CloseFile(temporary.stream);
      } catch (const std::exception&) {
        DropDifference(difference);
        throw EDifferenceError(kErrorApplying);
      }
      DropDifference(difference);
    }
    oldFile.reset();

    TFileSignature rebuilt;
    try {
      rebuilt = GetHostFileSignature(temporary.place.host);
    } catch (const std::exception& error) {
      throw EDifferenceError(Format(kInUse, {error.what()}));
    }
    if (rebuilt != entry.newSignature) throw EDifferenceError(kUpdatedFailsCrc);

    SwapIn(temporary.place, place, entry.date, true);
    guard->Release();
    AddMessage(Format(kUpdatedTo, {newLabel_, place.text}));
    ChangedFiles.push_back(place.text);
  }

  void DropDifference(std::unique_ptr<TTemporaryFileStream>& difference) {
    if (!difference) return;
    if (difference->Discard() != 0) leftovers_.push_back(Place{difference->FileName(), difference->FileName()});
    difference.reset();
  }

  void AddNewFile(const Place& place, const Entry& entry, bool replacing) {
    NewFile temporary;
    std::optional<TemporaryGuard> guard;
    TFileSignature added;
    try {
      ForceDirectoriesUndoable(place);
      ProgressDlg.SetMax(static_cast<std::int32_t>(entry.dataLength));
      temporary = CreateTemporary();
      guard.emplace(*this, temporary.place);
      CopyPayload(entry.dataStart, entry.dataLength, *temporary.stream);
      AdvanceProgress(static_cast<std::int32_t>(entry.dataLength));
      CloseFile(temporary.stream);
      added = GetHostFileSignature(temporary.place.host);
    } catch (const std::exception& error) {
      throw EDifferenceError(Format(kInUse, {error.what()}));
    }
    if (added != entry.newSignature) throw EDifferenceError(kAddedFailsCrc);
    SwapIn(temporary.place, place, entry.date, false);
    guard->Release();
    if (replacing) AddMessage(Format(kDeleted, {place.text}));
    AddMessage(Format(kAdded, {place.text}));
  }

  void DeleteObsoleteFile(const Place& place) {
    const Presence found = Probe(place);
    if (found == Presence::Absent || found == Presence::Folder) throw EHarmlessDifferenceError(kFileNotFound);
    if (undo_) {
      const Place backup = GetTempUpdateName();
      if (platform::RenameUnlessReadOnly(place.host, backup.host) != 0) throw EDifferenceError(kCannotDeleteOld);
      undo_->push_back(TUndoUpdateInfo{TUndoUpdateInfo::Kind::Replaced, place, backup});
    } else if (platform::RemoveUnlessReadOnly(place.host) != 0) {
      throw EDifferenceError(kCannotDeleteOld);
    }
    AddMessage(Format(kDeleted, {place.text}));
  }

  // Gives the new file `temporary` the name of `target` in one rename, so a
  // failed swap leaves the old file as it was. With all or nothing the old
  // file first gets a second name, the backup that the undo restores. A
  // name that was free is taken only while it stays free: a file there that
  // could not be seen is never replaced. Before the rename the new file gets
  // the entry's date (which, when it cannot be set, is reported with the
  // entry) and the access rights of the file it replaces (which, when they
  // cannot be given, fail the entry: the old file stays). Returns the name
  // the new file now has.
  Place SwapIn(const Place& temporary, const Place& target, std::uint32_t date, bool mayUseNewName) {
    platform::FileStatus status;
    const Presence found = Probe(target, &status);
    const bool exists = found == Presence::File || found == Presence::Other;
    std::optional<Place> backup;
    bool movedAside = false;
    if (exists) {
      // A file marked read-only cannot be deleted; with all or nothing it is
      // only moved aside, which the mark allows.
      if (!undo_ && status.readOnly) throw EDifferenceError(kCannotDeleteOld);
      if (undo_) {
        backup = GetTempUpdateName();
        if (status.readOnly || platform::LinkFile(target.host, backup->host) != 0) {
          // Read-only, or no second name on this file system: move the old
          // file aside.
          if (platform::RenameUnlessReadOnly(target.host, backup->host) != 0) throw EDifferenceError(kCannotDeleteOld);
          movedAside = true;
        }
      }
    }
    platform::NewVersionOptions version;
    version.replaced = movedAside ? backup->host : target.host;
    version.lastWriteUnix = DosDateTime(date);
    version.publish = exists ? platform::PublishRule::ReplaceUnlessReadOnly : platform::PublishRule::NoReplace;
    const platform::NewVersionResult placed = platform::PlaceNewVersion(temporary.host, target.host, version);
    if (placed.date != 0) notes_.push_back(Format(kCannotSetDate, {target.text, MensagemErroSistema(placed.date)}));
    if (placed.published) {
      if (undo_) {
        undo_->push_back(backup ? TUndoUpdateInfo{TUndoUpdateInfo::Kind::Replaced, target, *backup}
                                : TUndoUpdateInfo{TUndoUpdateInfo::Kind::Created, target, Place{}});
      }
      return target;
    }
    if (backup) {
      if (!movedAside) {
        if (platform::RemoveUnlessReadOnly(backup->host) != 0) leftovers_.push_back(*backup);
      } else if (platform::RenameUnlessReadOnly(backup->host, target.host) != 0) {
        // The undo puts it back.
        undo_->push_back(TUndoUpdateInfo{TUndoUpdateInfo::Kind::Replaced, target, *backup});
      }
    }
    if (placed.bits != 0) {
      throw EDifferenceError(Format(kCannotCopyRights, {target.text, MensagemErroSistema(placed.bits)}));
    }
    if (!mayUseNewName || !RenameIfInUse) throw EDifferenceError(kCannotReplace);
    const Place other = NewNameBeside(target);
    // A "New_" file already there, left by an earlier run, is never replaced.
    if (platform::MoveFileNoReplace(temporary.host, other.host) != 0) throw EDifferenceError(kCannotReplace);
    if (undo_) undo_->push_back(TUndoUpdateInfo{TUndoUpdateInfo::Kind::Created, other, Place{}});
    AddMessage(Format(kGaveNewName, {target.text, other.text}));
    return other;
  }

  static Place NewNameBeside(const Place& target) {
    const std::string_view textFolder = platform::FolderPart(target.text);
    const std::string_view hostFolder = platform::FolderPart(target.host);
    return Place{std::string(textFolder) + "New_" + std::string(platform::NamePart(target.text)),
                 std::string(hostFolder) + "New_" + std::string(platform::NamePart(target.host))};
  }

  // Creates the missing folders of `place` below the base folder, outermost
  // first, each with its own undo record.
  void ForceDirectoriesUndoable(const Place& place) {
    const std::string relativeText = place.text.substr(BaseDir.size());
    std::size_t textSlash = relativeText.find_first_of("\\/");
    std::size_t hostSlash = place.host.find('/', baseHost_.size());
    while (textSlash != std::string::npos && hostSlash != std::string::npos) {
      const Place folder{BaseDir + relativeText.substr(0, textSlash), place.host.substr(0, hostSlash)};
      platform::FileStatus status;
      if (platform::StatFile(folder.host, status) != 0 || !status.isDirectory) {
        // Only a folder this run created is the undo's to remove: a file in
        // the way of the folder is the user's and stays. The record is kept
        // before anything else can fail.
        if (platform::MakeFolder(folder.host) == 0 && undo_) {
          undo_->push_back(TUndoUpdateInfo{TUndoUpdateInfo::Kind::Folder, folder, Place{}});
        }
        if (platform::StatFile(folder.host, status) != 0 || !status.isDirectory) {
          throw Exception(Format(kCannotCreateFolder, {folder.text}));
        }
      }
      textSlash = relativeText.find_first_of("\\/", textSlash + 1);
      hostSlash = place.host.find('/', hostSlash + 1);
    }
  }

  // --- the undo ---

  // Every record is visited, whatever fails. A file is deleted only when the
  // run itself put it under a free name; an original goes back by one rename
  // over the changed version, so at every moment it has one of its two
  // names.
  void UndoChanges() {
    AddMessage(kUndoing);
    for (auto record = undo_->rbegin(); record != undo_->rend(); ++record) {
      switch (record->What) {
        case TUndoUpdateInfo::Kind::Folder:
          if (const int error = platform::RemoveFolder(record->Target.host); error != 0 && error != ENOENT) {
            AddMessage(Format(kCannotRemoveFolder, {record->Target.text}));
          }
          break;
        case TUndoUpdateInfo::Kind::Created:
          if (RemoveOwnFile(record->Target.host) != 0) {
            AddMessage(Format(kCannotDeleteChanged, {record->Target.text}));
          }
          break;
        case TUndoUpdateInfo::Kind::Replaced:
          Restore(*record);
          break;
      }
    }
    undo_->clear();
  }

  void Restore(const TUndoUpdateInfo& record) {
    // The changed version may carry the read-only mark of the original.
    // Best effort: a mark that stays makes the rename below fail, which is
    // reported.
    platform::FileStatus status;
    if (platform::StatFile(record.Target.host, status) == 0 && status.readOnly) {
      (void)platform::SetReadOnly(record.Target.host, false);
    }
    if (platform::RenameUnlessReadOnly(record.Backup.host, record.Target.host) != 0) {
      AddMessage(Format(kCannotRestore, {record.Target.text, record.Backup.text}));
      unrestored_.push_back(record.Backup);
    }
  }

  void DeleteBackups() {
    for (const TUndoUpdateInfo& record : *undo_) {
      if (record.What == TUndoUpdateInfo::Kind::Replaced && RemoveOwnFile(record.Backup.host) != 0) {
        leftovers_.push_back(record.Backup);
      }
    }
    undo_->clear();
  }

  std::string fileName_;
  std::string baseHost_;
  std::unique_ptr<std::iostream> file_;
  std::unique_ptr<TTemporaryFileStream> payload_;
  std::int64_t payloadSize_ = 0;
  std::optional<std::vector<TUndoUpdateInfo>> undo_;
  std::string oldLabel_;
  std::string newLabel_;
  std::int64_t nextEntry_ = 0;
  // Reports of the entry being applied, added when it has been applied.
  std::vector<std::string> notes_;
  // Temporary files to delete when the run ends.
  std::vector<Place> leftovers_;
  // The decoding blocks of every difference of this update file.
  DifferenceBuffers differenceBuffers_;
  // Backups that hold an original the undo could not put back.
  std::vector<Place> unrestored_;
};

}  // namespace

void ApplyUpdateFile(const std::string& FileName) {
  UpdateMessages.clear();
  ChangedFiles.clear();
  struct Finally {
    ~Finally() {
      ProgressDlg.Finish();
      if (UpdateMessages.empty()) AddMessage(kNoMessages);
    }
  } finally;
  try {
    UpdateFileRun(FileName).Process();
  } catch (const EUpdateFileError& error) {
    AddMessage(Format(kNotApplied, {error.what()}));
    throw;
  }
}

}  // namespace vr
