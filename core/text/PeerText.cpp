#include "core/text/PeerText.h"

#include "core/text/TextLines.h"
#include "core/text/uvrFuncoes.h"

namespace vr {

namespace {

// The C0 range but TAB, and DEL: line breaks, escape sequences, bells,
// backspaces and the rest that a terminal or a log reader acts upon.
bool IsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

}  // namespace

std::string PeerText(std::string_view text, std::size_t limit) {
  std::size_t keep = text.size();
  if (keep > limit) {
    keep = limit;
    // Back to the first byte of a character.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string result;
  result.reserve(keep < text.size() ? keep + 48 : keep);
  std::size_t i = 0;
  for (; i < keep; ++i) {
    const char c = text[i];
    if (IsControl(static_cast<unsigned char>(c))) {
      // A CR LF pair is one line break, and one blank.
      if (c == '\r' && i + 1 < keep && text[i + 1] == '\n') ++i;
      result += ' ';
    } else {
      result += c;
    }
  }
  if (i < text.size()) result += " [... mais " + std::to_string(text.size() - i) + " bytes omitidos]";
  return result;
}

PeerString PeerString::Field(std::string_view separator, int n) const {
  return PeerString(GetToken(text_, separator, n));
}

std::vector<std::string> PeerString::ShownLines() const {
  std::vector<std::string> shown;
  TextLineCursor lines(text_);
  std::string_view line;
  while (shown.size() < kMaxPeerTextLines && lines.Position() < kMaxPeerTextBlockBytes && lines.Next(line)) {
    shown.push_back(PeerText(line));
  }
  // The rest is only counted: a text of millions of line breaks costs no
  // line, and no memory, per line.
  const std::size_t restStart = lines.Position();
  std::size_t rest = 0;
  while (lines.Next(line)) ++rest;
  if (rest > 0) {
    shown.push_back("[... mais " + std::to_string(rest) + " linhas (" + std::to_string(text_.size() - restStart) +
                    " bytes) omitidas]");
  }
  return shown;
}

}  // namespace vr
