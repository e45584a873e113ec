#pragma once
// Texts that come from a peer (a server's reply, a status, a server's error
// text) or from the client database pass here before they enter a log line,
// the console or a message: a peer must not be able to start a line of its
// own in a log, send the terminal an escape sequence, nor fill a line without
// end.
#include <cstddef>
#include <string>
#include <string_view>

namespace vr {

// The most bytes of a peer's text that one log line or message carries.
inline constexpr std::size_t kMaxPeerTextBytes = 2048;
// A peer's text of many lines (a server's message) adds at most this many
// lines to a log, taken from its first this many bytes.
inline constexpr std::size_t kMaxPeerTextLines = 100;
inline constexpr std::size_t kMaxPeerTextBlockBytes = 16 * 1024;

// `text` as a log line or a message may show it: every control character
// (the C0 range but TAB, and DEL) made one blank, a CR LF pair one blank as
// the line break it is; and, when it is longer than `limit` bytes, cut there
// (never inside a UTF-8 character) and followed by a note of how many bytes
// were left out. A server's own error text is kept whole (limit npos): only
// its control characters go.
std::string PeerText(std::string_view text, std::size_t limit = kMaxPeerTextBytes);

// A text as a peer or the database sent it. What a reader hands on in this
// form reaches a log line, the console or a message only through PeerText
// (Shown); the bytes themselves (Raw) serve what the program does with the
// text: compare it, parse it, store it.
class PeerString {
 public:
  PeerString() = default;
  explicit PeerString(std::string raw) : raw_(std::move(raw)) {}

  const std::string& Raw() const { return raw_; }
  bool empty() const { return raw_.empty(); }
  // PeerText of the text.
  std::string Shown(std::size_t limit = kMaxPeerTextBytes) const { return PeerText(raw_, limit); }

 private:
  std::string raw_;
};

}  // namespace vr
