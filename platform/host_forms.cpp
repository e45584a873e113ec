// What both forms of the windows share: control helpers, snapshots, the
// dialogs in use and the test recorder.
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include "platform/host_files.h"
#include "platform/host_forms.h"
#include "platform/host_forms_internal.h"

namespace platform {

ControlSpec MakeControl(std::string name, ControlKind kind, Bounds bounds, std::string caption) {
  ControlSpec layout;
  layout.name = std::move(name);
  layout.kind = kind;
  layout.bounds = bounds;
  layout.caption = std::move(caption);
  return layout;
}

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

int Snapshot::DistinctColors() const {
  std::set<std::uint32_t> colors;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    colors.insert(static_cast<std::uint32_t>(rgb[i]) << 16 | static_cast<std::uint32_t>(rgb[i + 1]) << 8 | rgb[i + 2]);
    if (colors.size() > 1000) break;
  }
  return static_cast<int>(colors.size());
}

namespace {

void PutBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type, 4);
  body += data;
  out += body;
  const auto crc = ::crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  PutBigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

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
  return ReplaceFileContents(path, png);
}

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

// ---- The event loop's end

namespace {
bool loopEnding = false;
}  // namespace

void EndEventLoop() { loopEnding = true; }
bool EventLoopEnding() { return loopEnding; }

std::unique_ptr<Form> CreateForm(const FormSpec& layout) {
  if (OpenDisplay()) return internal::CreateDisplayForm(layout);
  return internal::CreateConsoleForm(layout);
}

void RunEventLoop() {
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

Dialogs& CurrentDialogs() {
  std::lock_guard<std::mutex> guard(dialogsMutex);
  return dialogsInUse != nullptr ? *dialogsInUse : HostDialogs();
}

void UseDialogs(Dialogs* dialogs) {
  std::lock_guard<std::mutex> guard(dialogsMutex);
  dialogsInUse = dialogs;
}

void DialogRecorder::Message(MessageKind kind, const std::string& title, const std::string& text) {
  messages.push_back(Entry{kind, title, text});
  if (whileShown) whileShown();
}

bool DialogRecorder::AskYesNo(const std::string& /*title*/, const std::string& text, bool /*safeAnswer*/) {
  questions.push_back(text);
  if (whileShown) whileShown();
  return answerYes;
}

std::optional<std::string> DialogRecorder::AskSaveFile(const std::string& /*title*/, const std::string& proposedName) {
  saveRequests.push_back(proposedName);
  return saveAnswer;
}

}  // namespace platform
