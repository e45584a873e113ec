#pragma once
// Texts that come from a peer (a server's reply, a status, a server's error
// text) or from the client database pass here before they enter a log line,
// the console or a message: a peer must not be able to start a line of its
// own in a log, send the terminal an escape sequence, nor fill a line without
// end.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// A text as a peer or the database sent it. Its bytes stay inside: the
// program shows it only through PeerText (Shown, ShownLines), and works with
// it through the operations below. The bytes themselves leave only by
// ForConnection, where a peer's text is needed as it came.
class PeerString {
 public:
  PeerString() = default;
  explicit PeerString(std::string text) : text_(std::move(text)) {}

  bool empty() const { return text_.empty(); }
  // Whether the text is `known`, byte for byte.
  bool operator==(std::string_view known) const { return text_ == known; }
  // The field `n` (from 1) of the text separated by `separator`, as GetToken
  // finds it.
  PeerString Field(std::string_view separator, int n) const;

  // PeerText of the text.
  std::string Shown(std::size_t limit = kMaxPeerTextBytes) const { return PeerText(text_, limit); }
  // The text as the lines of a log: each line PeerText, at most
  // kMaxPeerTextLines lines taken from its first kMaxPeerTextBlockBytes, and
  // the rest counted in one closing line.
  std::vector<std::string> ShownLines() const;

  // The bytes as the peer sent them, for the program to connect with: an
  // address, a URL, a GUID to send back. A text that is shown is Shown.
  const std::string& ForConnection() const { return text_; }

 private:
  std::string text_;
};

}  // namespace vr
