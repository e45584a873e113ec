#pragma once
// Access to the INI files of the system. A file is parsed once, at the first
// read, and every key is read from that parse until this object (or a copy
// of it) writes the file, which gives it the parse of the bytes it wrote: a
// configuration of a hundred thousand keys costs one pass at a program's
// start, not one per key read. The reading rules:
//  - a file is UTF-8 text (with or without the UTF-8 mark); one whose bytes
//    are not UTF-8 was written on the system's original platform and is read
//    as Windows-1252 text, and keys written into it are written so too;
//  - section and key names are compared without regard to case;
//  - a value is the text after the first "=" of the key's line, without
//    leading and trailing blanks (spaces and tabs), and loses one enclosing
//    pair of quotes (double or single, as the platform's INI reading does);
//  - an absent key gives the default, a present empty one the empty text;
//  - a missing file behaves as a file without keys;
//  - values are read up to 2047 characters;
//  - a section counts as present when it holds at least one key;
//  - writing replaces the value in place, or adds the key (after the last key
//    of its section) or the section (at the end), creating the file when
//    needed; every other byte stays as it was (a byte-order mark, the kind of
//    line breaks, comments, spacing). The file is replaced through a temporary
//    name and a rename, so a crash never leaves half a file. A read-only file
//    is not written, nor one that exists but cannot be read (that would lose
//    its other keys), nor a name or value that would break its line;
//  - a file of more than kMaxConfigurationFile bytes is refused unread:
//    every read and write of it throws vr::Exception with the text
//    'O arquivo "<path>" não foi lido: tem <n> bytes, mais que o limite de
//    <kMaxConfigurationFile> bytes.', and the file stays as it is.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vr {

// The largest configuration file the programs read: "vrCFG.ini" (and the
// copies of it the loader keeps in log\), "zeb.ini", the certificate file
// beside the loader. A configuration holds a few KiB; its balancer section,
// the longest part the programs write, at most 32 balancers of two
// addresses (about 132 KB with the longest values a reader takes). A file
// planted in place of one (a sparse file costs its planter no disk) costs a
// program no more than this.
inline constexpr std::uint64_t kMaxConfigurationFile = std::uint64_t{1} << 20;

// The text of a refused file of `size` bytes, past kMaxConfigurationFile.
std::string ConfigurationTooLarge(const std::string& path, std::uint64_t size);

// The start of `value` a reader of the configuration takes: at most 2,047
// characters, never cutting a UTF-8 sequence in two.
std::string_view ValueAsRead(std::string_view value);

// A section or key name, or a value, as the reader takes it: without leading
// and trailing blanks (spaces and tabs); other control characters belong to
// the text. (The system's table values lose every control character too:
// Trimmed.)
std::string_view TrimBlanks(std::string_view text);

class IniFile {
 public:
  // `path` may be a path text of the data (backslashes, drive letters).
  explicit IniFile(std::string path);
  // The file `path` when `before` (another object) already parsed it: its
  // parse serves this object too, when it is of the same host file and found
  // the file (a file that was missing may have been put in place since).
  IniFile(std::string path, const IniFile& before);

  const std::string& Path() const { return path_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback = {}) const;
  // The value read as an integer (ParseInteger), or `fallback` when it is not one.
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t fallback) const;
  bool SectionExists(std::string_view section) const;

  // Throws vr::Exception when the file cannot be written; the file is then
  // unchanged.
  void WriteString(std::string_view section, std::string_view key, std::string_view value) const;

  // Replaces the whole file with `data` through a temporary name and a
  // rename; the keys are read from `data` from then on. Throws vr::Exception
  // when the file cannot be written; it is then unchanged.
  void ReplaceWith(std::string_view data) const;

  // Replaces the section `section` of the file with `lines` (WithSectionReplaced),
  // through a temporary name and a rename; a file that would not change is
  // not written. The file must be there. Throws vr::Exception when it cannot
  // be read or written, or when a line would not read back as a line of the
  // section; it is then unchanged.
  void ReplaceSection(std::string_view section, const std::vector<std::string>& lines) const;

  // When the file is no longer the version parsed (another program or an
  // update installed another file there, or removed it), forgets the parse:
  // the next read parses the file as it is then. True when it did. One look
  // at the file's status, no read.
  bool Refresh() const;

 private:
  struct Parse;
  struct State;
  // The parse of the file, made at the first call.
  std::shared_ptr<const Parse> Parsed() const;
  // Writes `data` as the whole file at `hostPath` and keeps it as the parse.
  void Store(const std::string& hostPath, std::string data) const;
  std::string path_;
  std::shared_ptr<State> state_;
};

// The bytes of an INI file with its section `section` replaced: every part
// of the file the reader takes for that section (a header line of its name,
// by the reading rules, and the lines up to the next header) left out, then
// the section written at the end, its header and `lines`, each ended by
// CR LF, after an empty line unless the file has no line or ends with an
// empty one. Every other byte stays as it was. The new lines are written in
// the file's encoding: nothing when the file is Windows-1252 text and they
// hold a character that code page does not have.
std::optional<std::string> WithSectionReplaced(std::string_view data, std::string_view section,
                                               const std::vector<std::string>& lines);

// The platform's integer reading: an optional sign and decimal digits, or
// hexadecimal digits after "$" or "0x", within the signed 32-bit range.
// Anything else (the empty text, trailing characters) gives false.
bool ParseInteger(std::string_view texto, std::int32_t& valor);
std::int32_t ParseIntegerOr(std::string_view texto, std::int32_t padrao);
// The same for a value that must be an integer: anything else throws
// vr::Exception ("'x' não é um valor inteiro válido").
std::int32_t ToInteger(std::string_view texto);

}  // namespace vr
