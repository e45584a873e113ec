#include "core/config/IniFile.h"

#include <cerrno>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/files/uvrUpdFileUtil.h"
#include "core/text/TextLines.h"
#include "core/text/Windows1252.h"
#include "core/system/Exception.h"
#include "core/system/HostPath.h"
#include "platform/host_file_identity.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_replace.h"
#include "platform/host_file_status.h"
#include "platform/host_file_streams.h"
#include "platform/host_paths.h"
#include "platform/host_system.h"
#include "platform/host_text.h"

namespace vr {

std::string_view ValueAsRead(std::string_view value) {
  constexpr size_t kMaxValueCharacters = 2047;
  size_t characters = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if ((static_cast<unsigned char>(value[i]) & 0xC0) == 0x80) continue;
    if (++characters > kMaxValueCharacters) return value.substr(0, i);
  }
  return value;
}

std::string ConfigurationTooLarge(const std::string& path, std::uint64_t size) {
  return UnreadFileText(path, TooLargeReason(size, kMaxConfigurationFile));
}

std::string_view TrimBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

namespace {

// The configuration is rewritten in place of itself, on the disk before it
// takes its name: a power failure leaves the old or the new file.
const platform::ReplaceOptions kConfigurationWrite{.sync = true, .role = platform::FileRole::RewrittenFile};

// Reads the configuration file `hostPath` (named `path` in messages) whole,
// up to kMaxConfigurationFile: a larger one throws, unread. Returns 0 or the
// error number of the read.
int ReadConfiguration(const std::string& path, const std::string& hostPath, std::string& data,
                      platform::ReadFileInfo& info) {
  const int error = platform::ReadFileNoFollow(hostPath, data, &info, kMaxConfigurationFile);
  if (error == EFBIG) throw Exception(ConfigurationTooLarge(path, static_cast<std::uint64_t>(info.identity.size)));
  return error;
}

// The file's bytes for a rewrite: a missing file is empty when `missingIsEmpty`.
// Throws when it cannot be read: writing then would replace keys unread.
std::string ReadForRewrite(const std::string& path, const std::string& hostPath, bool missingIsEmpty) {
  std::string data;
  platform::ReadFileInfo info;
  int error = ReadConfiguration(path, hostPath, data, info);
  if (missingIsEmpty && (error == ENOENT || error == ENOTDIR)) error = 0;
  if (error != 0) throw Exception("Erro ao ler o arquivo \"" + path + "\": " + platform::SystemErrorText(error));
  return data;
}

bool SameName(std::string_view a, std::string_view b) {
  return platform::UpperCase(a) == platform::UpperCase(b);
}

// The section name of a header line "[name]", when the line is one.
bool SectionHeader(const std::string& line, std::string& name) {
  const std::string trimmed(TrimBlanks(line));
  if (trimmed.size() < 2 || trimmed.front() != '[') return false;
  const auto close = trimmed.find(']');
  if (close == std::string::npos) return false;
  name = TrimBlanks(std::string_view(trimmed).substr(1, close - 1));
  return true;
}

// The key name of a "key=value" line, when the line is one.
bool KeyLine(const std::string& line, std::string& key, std::string& value) {
  const auto equals = line.find('=');
  if (equals == std::string::npos) return false;
  key = TrimBlanks(std::string_view(line).substr(0, equals));
  if (key.empty() || key[0] == ';') return false;
  value = TrimBlanks(std::string_view(line).substr(equals + 1));
  return true;
}

std::string CleanValue(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(ValueAsRead(value));
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// A file without the UTF-8 mark whose bytes are not UTF-8 was written on the
// system's original platform, where INI files are Windows-1252 text.
bool IsWindows1252File(std::string_view data) { return data.substr(0, 3) != kUtf8Mark && !IsValidUtf8(data); }

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// One line of a file's bytes: its text from `start` to `end`, then its line
// break (CR LF, CR, LF, or none at the end of the file) up to `next`.
struct LineSpan {
  size_t start;
  size_t end;
  size_t next;
};

// The lines as the reader sees them (a UTF-8 byte-order mark is not part of
// the first line's text).
std::vector<LineSpan> SplitLineSpans(std::string_view data) {
  std::vector<LineSpan> lines;
  const size_t mark = data.substr(0, 3) == kUtf8Mark ? 3 : 0;
  TextLineCursor cursor(data.substr(mark));
  for (std::string_view line; cursor.Next(line);) {
    const size_t end = mark + cursor.Position() - cursor.Break().size();
    lines.push_back({end - line.size(), end, mark + cursor.Position()});
  }
  return lines;
}

// The file's bytes with `key` of `section` set to `value`: the value of the
// key's line replaced in place, or a line "key=value" added after the last
// key of the section, or the section added at the end of the file. Every
// other byte stays as it was (a byte-order mark, the kind of line breaks,
// comments, spacing); added lines end with the file's own kind of break and
// the file's own encoding. Nothing when the file is Windows-1252 text and the
// new text holds a character that code page does not have.
std::optional<std::string> WithKey(const std::string& data, const std::string& section, const std::string& key,
                                   std::string_view value) {
  const bool windows1252 = IsWindows1252File(data);
  std::string sectionBytes = section, keyBytes = key, valueBytes(value);
  if (windows1252 && !(Windows1252FromUtf8(section, sectionBytes) && Windows1252FromUtf8(key, keyBytes) &&
                       Windows1252FromUtf8(value, valueBytes))) {
    return std::nullopt;
  }
  const std::vector<LineSpan> lines = SplitLineSpans(data);
  std::string lineBreak = "\r\n";
  for (const LineSpan& line : lines) {
    if (line.next > line.end) {
      lineBreak = data.substr(line.end, line.next - line.end);
      break;
    }
  }
  // Names are compared as text; positions in the line are the same in both
  // encodings, since "=", blanks and brackets are ASCII.
  const auto text = [&data, windows1252](const LineSpan& line) {
    const std::string bytes = data.substr(line.start, line.end - line.start);
    return windows1252 ? Utf8FromWindows1252(bytes) : bytes;
  };

  bool inSection = false;
  bool sectionFound = false;
  size_t insertAt = 0;  // a line start: after the header or the last key line of the section
  for (const LineSpan& line : lines) {
    const std::string content = text(line);
    std::string name;
    if (SectionHeader(content, name)) {
      if (inSection) break;  // end of the matching section
      inSection = SameName(name, section);
      if (inSection) {
        sectionFound = true;
        insertAt = line.next;
      }
      continue;
    }
    if (!inSection) continue;
    std::string lineKey, oldValue;
    if (!KeyLine(content, lineKey, oldValue)) continue;
    if (SameName(lineKey, key)) {
      // The value's text, without the blanks around it, gives way to the new one.
      const std::string_view lineBytes = std::string_view(data).substr(line.start, line.end - line.start);
      const std::string_view oldBytes = TrimBlanks(lineBytes.substr(lineBytes.find('=') + 1));
      std::string result = data;
      result.replace(static_cast<size_t>(oldBytes.data() - data.data()), oldBytes.size(), valueBytes);
      return result;
    }
    insertAt = line.next;
  }

  std::string added;
  if (!sectionFound) {
    insertAt = data.size();
    added = "[" + sectionBytes + "]" + lineBreak;
  }
  added += keyBytes + "=" + valueBytes + lineBreak;
  // A last line without a break of its own gets one before the new lines.
  const bool breakFirst = insertAt == data.size() && !lines.empty() && lines.back().next == lines.back().end;
  std::string result = data;
  result.insert(insertAt, breakFirst ? lineBreak + added : added);
  return result;
}

// The name of a key in a parse: its section's and its own, upper-cased (a
// line break is in neither, so it parts them).
std::string KeyName(std::string_view section, std::string_view key) {
  return platform::UpperCase(section) + '\n' + platform::UpperCase(key);
}

}  // namespace

// The keys of a file as the reading rules see them.
struct IniFile::Parse {
  bool fileFound = false;
  std::string hostPath;
  // The version of the file read (not known for bytes this object wrote).
  platform::FileIdentity identity;
  // The value of each key, as its line gives it (first line of the key wins,
  // as a reader going down the file finds it).
  std::unordered_map<std::string, std::string> values;
  // The upper-cased names of the sections that hold a key.
  std::unordered_set<std::string> sectionsWithKeys;

  // The parse of a file's bytes (as written on the disk).
  static std::shared_ptr<const Parse> Of(std::string hostPath, std::string data, bool found,
                                         const platform::FileIdentity& identity = {}) {
    auto parse = std::make_shared<Parse>();
    parse->hostPath = std::move(hostPath);
    parse->fileFound = found;
    parse->identity = identity;
    if (data.substr(0, 3) == kUtf8Mark) {
      data.erase(0, 3);
    } else if (IsWindows1252File(data)) {
      data = Utf8FromWindows1252(data);
    }
    TextLineCursor lines(data);
    std::string section;  // upper-cased; empty before the first header
    bool inSection = false;
    for (std::string_view view; lines.Next(view);) {
      const std::string line(view);
      std::string name;
      if (SectionHeader(line, name)) {
        section = platform::UpperCase(name);
        inSection = true;
        continue;
      }
      std::string key, value;
      if (!inSection || !KeyLine(line, key, value)) continue;
      parse->values.try_emplace(section + '\n' + platform::UpperCase(key), std::move(value));
      parse->sectionsWithKeys.insert(section);
    }
    return parse;
  }
};

// Shared by the copies of an IniFile: what one writes, the others read.
struct IniFile::State {
  std::mutex lock;
  std::shared_ptr<const Parse> parse;
};

IniFile::IniFile(std::string path) : path_(std::move(path)), state_(std::make_shared<State>()) {}

IniFile::IniFile(std::string path, const IniFile& before) : IniFile(std::move(path)) {
  std::shared_ptr<const Parse> parse;
  {
    std::lock_guard<std::mutex> guard(before.state_->lock);
    parse = before.state_->parse;
  }
  if (parse && parse->fileFound && parse->hostPath == HostPath(path_)) state_ = before.state_;
}

std::shared_ptr<const IniFile::Parse> IniFile::Parsed() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  if (!state_->parse) {
    // A file that cannot be read behaves as a missing one, which has no keys;
    // one past the bound is refused, and is looked at again at the next read.
    std::string hostPath = HostPath(path_);
    std::string data;
    platform::ReadFileInfo info;
    const bool found = ReadConfiguration(path_, hostPath, data, info) == 0;
    if (!found) data.clear();
    state_->parse = Parse::Of(std::move(hostPath), std::move(data), found,
                              found ? info.identity : platform::FileIdentity());
  }
  return state_->parse;
}

bool IniFile::Refresh() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  if (!state_->parse) return false;
  platform::FileIdentity now;
  if (platform::IdentifyFile(state_->parse->hostPath, now) != 0) now = platform::FileIdentity();
  if (now == state_->parse->identity) return false;
  state_->parse.reset();
  return true;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  const std::shared_ptr<const Parse> parse = Parsed();
  const auto it = parse->values.find(KeyName(section, key));
  return it == parse->values.end() ? std::string(fallback) : CleanValue(it->second);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t fallback) const {
  return ParseIntegerOr(ReadString(section, key), fallback);
}

bool IniFile::SectionExists(std::string_view section) const {
  return Parsed()->sectionsWithKeys.contains(platform::UpperCase(section));
}

void IniFile::WriteString(std::string_view section, std::string_view key,
                          std::string_view value) const {
  // A name or value that would end its line, or a key name that would read
  // back as something else, would change other keys of the file.
  const std::string cleanKey(TrimBlanks(key));
  const std::string cleanSection(TrimBlanks(section));
  if (cleanSection.empty() || cleanSection.find(']') != std::string::npos || HasLineBreak(section) ||
      cleanKey.empty() || cleanKey[0] == ';' || cleanKey[0] == '[' ||
      cleanKey.find('=') != std::string::npos || HasLineBreak(key) || HasLineBreak(value)) {
    throw Exception("Não é possível gravar no arquivo \"" + path_ + "\" a chave \"" + std::string(key) +
                    "\" da seção \"" + std::string(section) +
                    "\": o nome ou o valor contém um caractere não permitido.");
  }
  const std::string hostPath = HostPath(path_);
  platform::FileStatus status;
  if (platform::StatFile(hostPath, status) == 0 && status.isRegular && status.readOnly) {
    throw Exception("Erro ao gravar o arquivo \"" + path_ + "\": o arquivo é somente leitura.");
  }
  // A file that cannot be read is not written: that would replace the whole
  // configuration with one key.
  const std::string data = ReadForRewrite(path_, hostPath, true);
  const std::optional<std::string> written = WithKey(data, cleanSection, cleanKey, value);
  if (!written) {
    throw Exception("Não é possível gravar no arquivo \"" + path_ + "\" a chave \"" + std::string(key) +
                    "\" da seção \"" + std::string(section) +
                    "\": o nome ou o valor contém um caractere que não existe na codificação Windows-1252 do arquivo.");
  }
  // A write that changes nothing writes nothing: a user who may not write
  // the installation folder still starts the client.
  if (*written == data) return;
  Store(hostPath, std::move(*written));
}

void IniFile::ReplaceWith(std::string_view data) const { Store(HostPath(path_), std::string(data)); }

void IniFile::Store(const std::string& hostPath, std::string data) const {
  const int error = platform::ReplaceFileContents(hostPath, data, kConfigurationWrite);
  if (error != 0) {
    throw Exception("Erro ao gravar o arquivo \"" + path_ + "\": " + platform::SystemErrorText(error));
  }
  std::shared_ptr<const Parse> parse = Parse::Of(hostPath, std::move(data), true);
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->parse = std::move(parse);
}

void IniFile::ReplaceSection(std::string_view section, const std::vector<std::string>& lines) const {
  // A line that would end early, or that the reader would take for a header,
  // would put keys in another section.
  const std::string cleanSection(TrimBlanks(section));
  bool allowed = !cleanSection.empty() && cleanSection.find(']') == std::string::npos && !HasLineBreak(section);
  for (const std::string& line : lines) {
    std::string name;
    allowed = allowed && !HasLineBreak(line) && !SectionHeader(line, name);
  }
  if (!allowed) {
    throw Exception("Não é possível gravar no arquivo \"" + path_ + "\" a seção \"" + std::string(section) +
                    "\": uma linha contém um caractere não permitido.");
  }
  const std::string hostPath = HostPath(path_);
  const std::string data = ReadForRewrite(path_, hostPath, false);
  const std::optional<std::string> written = WithSectionReplaced(data, cleanSection, lines);
  if (!written) {
    throw Exception("Não é possível gravar no arquivo \"" + path_ + "\" a seção \"" + std::string(section) +
                    "\": uma linha contém um caractere que não existe na codificação Windows-1252 do arquivo.");
  }
  if (*written == data) return;
  Store(hostPath, std::move(*written));
}

std::optional<std::string> WithSectionReplaced(std::string_view data, std::string_view section,
                                               const std::vector<std::string>& lines) {
  const bool windows1252 = IsWindows1252File(data);
  std::string added = "[" + std::string(section) + "]\r\n";
  for (const std::string& line : lines) added += line + "\r\n";
  if (windows1252) {
    std::string encoded;
    if (!Windows1252FromUtf8(added, encoded)) return std::nullopt;
    added = std::move(encoded);
  }
  // The file without the section, each line kept with its own line break.
  const size_t mark = data.substr(0, 3) == kUtf8Mark ? 3 : 0;
  std::string result(data.substr(0, mark));
  bool inSection = false;
  for (const LineSpan& line : SplitLineSpans(data)) {
    const std::string_view bytes = data.substr(line.start, line.end - line.start);
    std::string name;
    if (SectionHeader(windows1252 ? Utf8FromWindows1252(bytes) : std::string(bytes), name)) {
      inSection = SameName(name, section);
    }
    if (!inSection) result += data.substr(line.start, line.next - line.start);
  }
  // An empty line before the section, unless the file has no line or ends
  // with an empty one.
  if (result.size() > mark) {
    if (result.back() != '\n' && result.back() != '\r') result += "\r\n";
    const size_t lastBreak = result.size() - (result.ends_with("\r\n") ? 2 : 1);
    const char before = lastBreak > mark ? result[lastBreak - 1] : '\n';
    if (before != '\n' && before != '\r') result += "\r\n";
  }
  return result + added;
}

bool ParseInteger(std::string_view texto, std::int32_t& valor) {
  size_t i = 0;
  bool negativo = false;
  if (i < texto.size() && (texto[i] == '+' || texto[i] == '-')) {
    negativo = texto[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < texto.size() && texto[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < texto.size() && texto[i] == '0' && (texto[i + 1] == 'x' || texto[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= texto.size()) return false;
  std::int64_t acumulado = 0;
  for (; i < texto.size(); ++i) {
    const char c = texto[i];
    int digito;
    if (c >= '0' && c <= '9') digito = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digito = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digito = c - 'A' + 10;
    else return false;
    acumulado = acumulado * base + digito;
    if (acumulado > 0xFFFFFFFFLL) return false;
  }
  if (base == 16 && !negativo) {
    // Hexadecimal texts cover the whole 32-bit pattern, as the platform reads them.
    valor = static_cast<std::int32_t>(static_cast<std::uint32_t>(acumulado));
    return true;
  }
  if (negativo) acumulado = -acumulado;
  if (acumulado < std::numeric_limits<std::int32_t>::min() ||
      acumulado > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  valor = static_cast<std::int32_t>(acumulado);
  return true;
}

std::int32_t ParseIntegerOr(std::string_view texto, std::int32_t padrao) {
  std::int32_t valor = 0;
  return ParseInteger(texto, valor) ? valor : padrao;
}

std::int32_t ToInteger(std::string_view texto) {
  std::int32_t valor = 0;
  if (!ParseInteger(texto, valor)) throw Exception("'" + std::string(texto) + "' não é um valor inteiro válido");
  return valor;
}

}  // namespace vr
