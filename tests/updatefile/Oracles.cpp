/*
 * Gives the tests two independent ways to decode an -lh5- stream and compare them: the engine's
 * LH5Decompress over a length-prefixed stream, and liblhasa's decoder over the bare raw stream,
 * fed from memory through a read callback. WithLength turns a raw stream into the engine's input
 * form, so one encoded stream can go to both decoders.
 */
#include "Oracles.h"

#include <lhasa.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "builders/DiffBuilder.h"
#include "updatefile/Lh5Unit.h"

namespace vrtest {

std::string DecodeWithEngine(std::string_view stream) {
  std::istringstream in{std::string(stream)};
  std::ostringstream out;
  vr::LH5Decompress(in, out);
  return out.str();
}

namespace {
struct Source {
  std::string_view data;
  std::size_t pos = 0;
};

// liblhasa's read callback: it copies at most `length` bytes from the current position and
// advances that position, so once all data is consumed it returns 0.
size_t ReadSource(void* buffer, size_t length, void* user) {
  auto* source = static_cast<Source*>(user);
  const std::size_t n = std::min(length, source->data.size() - source->pos);
  std::memcpy(buffer, source->data.data() + source->pos, n);
  source->pos += n;
  return n;
}
}  // namespace

std::optional<std::string> DecodeWithLiblhasa(std::string_view raw, std::size_t length) {
  // A writable array rather than a literal, because lha_decoder_for_name takes a non-const char
  // pointer.
  char method[] = "-lh5-";
  Source source{raw};
  LHADecoder* decoder = lha_decoder_new(lha_decoder_for_name(method), ReadSource, &source, length);
  if (decoder == nullptr) return std::nullopt;
  std::string out;
  std::string buffer(65536, '\0');
  // Reads in 64 KiB chunks until the decoder returns 0, which ends the loop whether the stream
  // finished or failed.
  for (;;) {
    const size_t n = lha_decoder_read(decoder, reinterpret_cast<uint8_t*>(buffer.data()), buffer.size());
    if (n == 0) break;
    out.append(buffer, 0, n);
  }
  lha_decoder_free(decoder);
  // Any output size other than `length` counts as failure, so callers get exactly `length` bytes
  // or nothing.
  if (out.size() != length) return std::nullopt;
  return out;
}

std::string WithLength(std::string_view raw, std::size_t length) {
  return Le32(static_cast<std::uint32_t>(length)) + std::string(raw);
}

}  // namespace vrtest
