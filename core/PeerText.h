#pragma once
// Texts that come from a peer (a server's reply, a status, a server's error
// text) pass here before they enter a log line or a message: a peer must not
// be able to start a line of its own in a log, nor fill one without end.
#include <cstddef>
#include <string>
#include <string_view>

namespace vr {

// The most bytes of a peer's text that one log line or message carries.
inline constexpr std::size_t kMaxPeerTextBytes = 2048;

// `text` with every line break (CR LF, a lone CR, a lone LF) made one blank
// and, when it is longer than `limit`, cut there (never inside a UTF-8
// character) and followed by a note of how many bytes were left out. A
// server's own error text is kept whole (limit npos): only its line breaks go.
std::string PeerText(std::string_view text, std::size_t limit = kMaxPeerTextBytes);

}  // namespace vr
