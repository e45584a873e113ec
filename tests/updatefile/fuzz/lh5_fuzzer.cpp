// libFuzzer target: any bytes as an LH5 stream (length field first, at most
// 1 MiB declared) must decode or give ECompressedDataError.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>

#include "updatefile/Lh5Unit.h"

namespace {
class Discard : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() >= 4) bytes[2] = static_cast<char>(bytes[2] & 0x0F), bytes[3] = 0;  // at most 1 MiB
  std::istringstream in(bytes);
  Discard sink;
  std::ostream out(&sink);
  try {
    vr::LH5Decompress(in, out);
  } catch (const vr::ECompressedDataError&) {
  }
  return 0;
}
