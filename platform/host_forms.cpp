// What both forms of the windows share: control helpers, snapshots, the
// dialogs in use and the test recorder.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include "platform/host_forms.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_replace.h"
#include "platform/host_forms_internal.h"

namespace platform {

ControlDesign MakeControl(std::string name, ControlKind kind, Bounds bounds, std::string caption) {
  ControlDesign layout;
  layout.name = std::move(name);
  layout.kind = kind;
  layout.bounds = bounds;
  layout.caption = std::move(caption);
  return layout;
}

// Each setter reads the whole bounds, changes one field and writes them back with a single
// SetBounds, so the other three fields keep their current values.
void Control::SetLeft(int left) {
  Bounds b = GetBounds();
  b.left = left;
  SetBounds(b);
}
void Control::SetTop(int top) {
  Bounds b = GetBounds();
  b.top = top;
  SetBounds(b);
}
void Control::SetWidth(int width) {
  Bounds b = GetBounds();
  b.width = width;
  SetBounds(b);
}
void Control::SetHeight(int height) {
  Bounds b = GetBounds();
  b.height = height;
  SetBounds(b);
}

// Packs each RGB triple into one 24-bit key, e.g. (255, 0, 0) becomes 0xFF0000, and counts
// distinct keys. It stops once more than 1000 are seen, so the result is at most 1001. Bytes left
// over after the last whole triple are ignored.
int Snapshot::DistinctColors() const {
  std::set<std::uint32_t> colors;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    colors.insert(static_cast<std::uint32_t>(rgb[i]) << 16 | static_cast<std::uint32_t>(rgb[i + 1]) << 8 | rgb[i + 2]);
    if (colors.size() > 1000) break;
  }
  return static_cast<int>(colors.size());
}

namespace {

// Writes the most significant byte first: 13 becomes the four bytes 00 00 00 0D, the order PNG
// uses for lengths, sizes and CRCs.
void PutBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The length counts only the data. The CRC covers the four type bytes plus the data, not the
// length. `type` must point at four or more characters.
void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type, 4);
  body += data;
  out += body;
  const auto crc = ::crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  PutBigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

// Rejects empty images and pixel buffers of the wrong size with EINVAL; a 2 by 3 image needs
// exactly 18 bytes. Each row gets a leading filter byte 0, so that image packs 21 raw bytes. Any
// compress failure is reported as ENOMEM. Otherwise the result of ReplaceFileContents is returned.
int WritePng(const Snapshot& snapshot, const std::string& path) {
  if (snapshot.width <= 0 || snapshot.height <= 0 ||
      snapshot.rgb.size() != static_cast<size_t>(snapshot.width) * static_cast<size_t>(snapshot.height) * 3) {
    return EINVAL;
  }
  std::string raw;
  const size_t row = static_cast<size_t>(snapshot.width) * 3;
  raw.reserve((row + 1) * static_cast<size_t>(snapshot.height));
  for (int y = 0; y < snapshot.height; ++y) {
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(snapshot.rgb.data()) + row * static_cast<size_t>(y), row);
  }
  // compressBound gives the worst-case size. compress then stores the real size in packedSize, and
  // the buffer is cut to it.
  uLongf packedSize = ::compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (::compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                 static_cast<uLong>(raw.size())) != Z_OK) {
    return ENOMEM;
  }
  packed.resize(packedSize);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  PutBigEndian(header, static_cast<std::uint32_t>(snapshot.width));
  PutBigEndian(header, static_cast<std::uint32_t>(snapshot.height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", std::string());
  return ReplaceFileContents(path, png, ReplaceOptions{.sync = true, .role = FileRole::RewrittenFile});
}

// CR LF, LF CR, a lone CR and a lone LF each become one LF. For example "a\r\n\n" gives "a\n\n",
// and "\r\r" gives two LFs.
std::string internal::UnixLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      const char other = c == '\r' ? '\n' : '\r';
      if (i + 1 < text.size() && text[i + 1] == other) ++i;
      out += '\n';
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// Only spaces are removed, not tabs.
std::string TrimRightBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The length of the first character of `text` (UTF-8), at least 1.
size_t CharacterLength(std::string_view text) {
  // Counts the lead byte plus any following continuation bytes (10xxxxxx). Empty input still
  // yields 1.
  size_t n = 1;
  while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
  return n;
}

// Fills lines greedily. Each piece carries the blanks before its word. When a piece does not fit,
// the current line is emitted without trailing blanks and the piece loses its leading blanks. With
// a width of 5 and length as the measure, "ab cd ef" gives "ab cd" and "ef".
void WrapLine(std::string_view line, int width, const std::function<int(std::string_view)>& measure,
              std::vector<std::string>& lines) {
  const size_t before = lines.size();
  std::string current;
  size_t at = 0;
  while (at < line.size()) {
    // The next piece: the blanks before a word and the word.
    size_t end = at;
    while (end < line.size() && line[end] == ' ') ++end;
    while (end < line.size() && line[end] != ' ') ++end;
    std::string piece(line.substr(at, end - at));
    at = end;
    // The first piece of a line is always taken, so a line never starts empty because of an
    // overlong word.
    if (!current.empty() && measure(current + piece) > width) {
      lines.push_back(TrimRightBlanks(current));
      current.clear();
      piece.erase(0, piece.find_first_not_of(' '));
      // A piece of nothing but blanks at a break is dropped.
      if (piece.empty()) continue;
    }
    current += piece;
    // A word that does not fit on a line of its own.
    while (measure(current) > width) {
      // The cut starts after one character, so each split makes progress even when one character
      // is wider than the line.
      size_t cut = CharacterLength(current);
      while (cut < current.size()) {
        const size_t next = cut + CharacterLength(std::string_view(current).substr(cut));
        if (measure(std::string_view(current).substr(0, next)) > width) break;
        cut = next;
      }
      // A single character wider than the line stays on it whole; otherwise this loop would never
      // end.
      if (cut >= current.size()) break;
      lines.push_back(current.substr(0, cut));
      current.erase(0, cut);
    }
  }
  // Each call adds at least one line, so an empty input line yields one empty string.
  if (!current.empty() || lines.size() == before) lines.push_back(TrimRightBlanks(current));
}

}  // namespace

// Splits only at LF, and the width is raised to at least 1. A trailing LF adds a final empty line:
// "a\n" gives "a" and "".
std::vector<std::string> internal::WrapText(const std::string& text, int width,
                                            const std::function<int(std::string_view)>& measure) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    WrapLine(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start),
             std::max(1, width), measure, lines);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Reads "label|patterns" pairs. "Text|*.txt|All|*.*" becomes "Text\t*.txt\nAll\t*", and "*.c;*.h"
// becomes "{*.c,*.h}". A last label without patterns is ignored, and a pair whose patterns are all
// empty is skipped.
std::string internal::ToolkitFilter(const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = filter.find('|', start);
    parts.push_back(filter.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    // Patterns separated by ";" are alternatives; "*.*" is any name.
    std::vector<std::string> patterns;
    size_t from = 0;
    for (;;) {
      const size_t end = parts[i + 1].find(';', from);
      std::string pattern = parts[i + 1].substr(from, end == std::string::npos ? std::string::npos : end - from);
      if (pattern == "*.*") pattern = "*";
      if (!pattern.empty()) patterns.push_back(pattern);
      if (end == std::string::npos) break;
      from = end + 1;
    }
    if (patterns.empty()) continue;
    std::string joined = patterns[0];
    if (patterns.size() > 1) {
      joined = "{" + patterns[0];
      for (size_t p = 1; p < patterns.size(); ++p) joined += "," + patterns[p];
      joined += "}";
    }
    if (!out.empty()) out += '\n';
    out += parts[i] + '\t' + joined;
  }
  return out;
}

// Accepts "*.txt", ".txt" or "txt" as the extension. "", "*" and "*." leave the name unchanged. It
// appends only when the last path part is non-empty and has no dot: "dir/report" becomes
// "dir/report.txt", while "dir/" and ".profile" stay as they are.
std::string WithDefaultExtension(const std::string& name, const std::string& extension) {
  std::string suffix = extension;
  if (!suffix.empty() && suffix[0] == '*') suffix.erase(0, 1);
  if (suffix.empty() || suffix == ".") return name;
  if (suffix[0] != '.') suffix.insert(0, 1, '.');
  const size_t slash = name.find_last_of('/');
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  if (last.empty() || last.find('.') != std::string::npos) return name;
  return name + suffix;
}

// ---- The event loop's end

namespace {
// Set by EndEventLoop and cleared when RunEventLoop returns.
bool loopEnding = false;
}  // namespace

void EndEventLoop() { loopEnding = true; }
bool EventLoopEnding() { return loopEnding; }

// Uses a display form when a display can be opened and a console form otherwise.
std::unique_ptr<Form> CreateForm(const FormDesign& layout) {
  if (OpenDisplay()) return internal::CreateDisplayForm(layout);
  return internal::CreateConsoleForm(layout);
}

void RunEventLoop() {
  // Chooses the loop by whether a display is already open, matching the kind of forms CreateForm
  // made.
  if (DisplayOpen()) {
    internal::RunDisplayLoop();
  } else {
    internal::RunConsoleLoop();
  }
  loopEnding = false;  // a later loop runs afresh
}

// ---- Dialogs

namespace {
std::mutex dialogsMutex;
Dialogs* dialogsInUse = nullptr;
}  // namespace

// The lock covers only the pointer read; the reference is used after it is released.
Dialogs& CurrentDialogs() {
  std::lock_guard<std::mutex> guard(dialogsMutex);
  return dialogsInUse != nullptr ? *dialogsInUse : HostDialogs();
}

// Stores the pointer without taking ownership, so the dialogs must outlive their use. Passing
// nullptr goes back to HostDialogs().
void UseDialogs(Dialogs* dialogs) {
  std::lock_guard<std::mutex> guard(dialogsMutex);
  dialogsInUse = dialogs;
}

// Records the message first, then runs whileShown, as if during the dialog.
void DialogRecorder::Message(MessageKind kind, const std::string& title, const std::string& text) {
  messages.push_back(Entry{kind, title, text});
  if (whileShown) whileShown();
}

// Ignores the title and the safe answer, and always returns answerYes.
bool DialogRecorder::AskYesNo(const std::string& /*title*/, const std::string& text, bool /*safeAnswer*/) {
  questions.push_back(text);
  if (whileShown) whileShown();
  return answerYes;
}

// Records the name and options but does not run whileShown. It returns the preset saveAnswer.
std::optional<std::string> DialogRecorder::AskSaveFile(const std::string& /*title*/, const std::string& proposedName,
                                                       const SaveFileOptions& options) {
  saveRequests.push_back(proposedName);
  saveOptions.push_back(options);
  return saveAnswer;
}

}  // namespace platform
