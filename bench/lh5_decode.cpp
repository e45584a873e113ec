// LH5 decoding throughput of the update-file engine beside liblhasa decoding
// the same 32 MiB stream, from memory to a sink that keeps nothing; printed
// as a ratio (goal: 2 or more).
#include <lhasa.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>

#include "builders/Lh5Encoder.h"
#include "core/text/aCRC32.h"
#include "ratio_reporter.h"
#include "updatefile/Lh5Unit.h"

namespace {

// 32 << 20 is 33,554,432 bytes, the exact size of the data before compression and after decoding.
constexpr std::size_t kSize = 32u << 20;

// What an update payload looks like: text, tables of numbers, program code
// with repeated patterns, and some bytes that do not compress.
std::string MakeData() {
  static const char* const words[] = {"update", "file", "version", "entry", "folder", "client", "server",
                                      "record", "table", "value", "program", "library", "the", "of", "and"};
  // A fixed seed gives the same data, and so the same compressed stream, on every run.
  std::mt19937 rng(1234);
  std::string data;
  data.reserve(kSize + 4096);
  // Whole chunks are added until the size is reached, so the last one runs past kSize by less than
  // the 4096 reserved bytes; the resize at the end cuts it back.
  while (data.size() < kSize) {
    switch (rng() % 4) {
      case 0:
        for (int line = 0; line < 40; ++line) {
          for (int w = 0; w < 8; ++w) {
            data += words[rng() % 15];
            data += ' ';
          }
          data += std::to_string(rng() % 100000) + "\r\n";
        }
        break;
      case 1:
        for (int i = 0; i < 256; ++i) {
          const std::uint32_t v = rng() % 5000;
          data.append(reinterpret_cast<const char*>(&v), 4);
          data.append("\0\0\x01\x00", 4);
        }
        break;
      case 2: {
        // Once the data holds over 8192 bytes, this copies a stretch from within its last 8000
        // bytes. For example, at size 10000 with a draw of 500, from is 9499 and length is at most
        // 501. One byte of the copy is then flipped, so the repeat is not exact.
        const std::size_t from = data.size() > 8192 ? data.size() - 1 - rng() % 8000 : 0;
        const std::size_t length = std::min<std::size_t>(200 + rng() % 3000, data.size() - from);
        const std::string copy = data.substr(from, length);
        data += copy;
        data[data.size() - 1 - rng() % std::max<std::size_t>(length, 1)] ^= 0x11;
        break;
      }
      default:
        // Random bytes, which give the encoder nothing to match.
        for (int i = 0; i < 512; ++i) data.push_back(static_cast<char>(rng()));
        break;
    }
  }
  data.resize(kSize);
  return data;
}

// Reads straight from the string's buffer without copying it, so the string must outlive the
// stream. The const_cast only satisfies setg; nothing writes through it.
class MemoryInput : public std::streambuf {
 public:
  explicit MemoryInput(const std::string& data) {
    char* begin = const_cast<char*>(data.data());
    setg(begin, begin, begin + data.size());
  }
};

// Counts what is written and, only when checking is set, folds it into a CRC; the bytes themselves
// are dropped.
class DiscardingOutput : public std::streambuf {
 public:
  std::size_t count = 0;
  std::uint32_t crc = vr::CRC32Init();
  bool checking = false;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (checking) crc = vr::CRC32Update(s, crc, static_cast<std::size_t>(n));
    count += static_cast<std::size_t>(n);
    return n;
  }
  // Single characters go through xsputn, so both paths count and check alike. not_eof keeps an EOF
  // argument from being reported as a failure.
  int_type overflow(int_type c) override {
    const char ch = static_cast<char>(c);
    xsputn(&ch, 1);
    return traits_type::not_eof(c);
  }
};

struct LhasaSource {
  const std::string* data;
  std::size_t pos;
};

// Hands liblhasa the next bytes from pos onward and returns 0 once the string is used up.
size_t ReadLhasaSource(void* buffer, size_t length, void* user) {
  auto* source = static_cast<LhasaSource*>(user);
  const std::size_t n = std::min(length, source->data->size() - source->pos);
  std::memcpy(buffer, source->data->data() + source->pos, n);
  source->pos += n;
  return n;
}

// kSize is given as the expected output length, and reads go on until the decoder returns 0. The
// buffers are static, so this function is not reentrant.
std::size_t DecodeWithLiblhasa(const std::string& raw, std::uint32_t* crc) {
  static char method[] = "-lh5-";
  static unsigned char buffer[65536];
  LhasaSource source{&raw, 0};
  LHADecoder* decoder = lha_decoder_new(lha_decoder_for_name(method), ReadLhasaSource, &source, kSize);
  std::size_t total = 0;
  std::uint32_t running = vr::CRC32Init();
  for (;;) {
    const size_t n = lha_decoder_read(decoder, buffer, sizeof buffer);
    if (n == 0) break;
    if (crc != nullptr) running = vr::CRC32Update(buffer, running, n);
    total += n;
  }
  lha_decoder_free(decoder);
  if (crc != nullptr) *crc = vr::CRC32Final(running);
  return total;
}

// The engine is given the stream with its 4-byte length prefix, while liblhasa is given the raw
// stream.
std::size_t DecodeWithEngine(const std::string& stream, std::uint32_t* crc) {
  MemoryInput input(stream);
  std::istream in(&input);
  DiscardingOutput output;
  output.checking = crc != nullptr;
  std::ostream out(&output);
  vr::LH5Decompress(in, out);
  if (crc != nullptr) *crc = vr::CRC32Final(output.crc);
  return output.count;
}

// The 32 MiB, its compressed stream, and the stream with its length field;
// both decoders are checked once against the data before anything is timed.
struct Streams {
  std::string raw;
  std::string withLength;
};

const Streams& Data() {
  // Built once, on the first call. Each decoder's byte count and CRC are compared with the
  // original, and a mismatch exits before any timing.
  static const Streams streams = [] {
    const std::string data = MakeData();
    vrtest::Lh5Options options;
    options.chainLength = 16;
    Streams s;
    s.raw = vrtest::Lh5EncodeRaw(data, options);
    s.withLength.assign(4, '\0');
    // The length is stored least significant byte first: 32 MiB, which is 0x02000000, becomes the
    // bytes 00 00 00 02.
    for (int i = 0; i < 4; ++i) s.withLength[static_cast<std::size_t>(i)] = static_cast<char>((kSize >> (8 * i)) & 0xFFu);
    s.withLength += s.raw;
    const std::uint32_t expected = vr::CRC32Buffer(data.data(), data.size());
    std::uint32_t crc = 0;
    if (DecodeWithEngine(s.withLength, &crc) != kSize || crc != expected) {
      std::fprintf(stderr, "the engine decoded the stream wrongly\n");
      std::exit(1);
    }
    if (DecodeWithLiblhasa(s.raw, &crc) != kSize || crc != expected) {
      std::fprintf(stderr, "liblhasa decoded the stream wrongly\n");
      std::exit(1);
    }
    std::printf("LH5 stream: 32 MiB in %zu compressed bytes\n", s.raw.size());
    return s;
  }();
  return streams;
}

void BM_Lh5Engine(benchmark::State& state) {
  const Streams& s = Data();
  // The CRC pointer is null, so checking stays off and each iteration only decodes the full 32
  // MiB.
  for (auto _ : state) benchmark::DoNotOptimize(DecodeWithEngine(s.withLength, nullptr));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Lh5Liblhasa(benchmark::State& state) {
  const Streams& s = Data();
  for (auto _ : state) benchmark::DoNotOptimize(DecodeWithLiblhasa(s.raw, nullptr));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

// MinTime(2) keeps each benchmark repeating for at least two seconds.
BENCHMARK(BM_Lh5Engine)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Lh5Liblhasa)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

// The goal is a ratio of 2 or more.
int main(int argc, char** argv) {
  // Building and checking the streams here keeps that work out of the first timed iterations.
  Data();
  return vrbench::RunWithRatios(argc, argv, {{"BM_Lh5Engine", "BM_Lh5Liblhasa"}});
}
