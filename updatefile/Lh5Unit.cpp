#include "updatefile/Lh5Unit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace vr {
namespace {

constexpr std::size_t kWindowSize = 8192;   // the -lh5- window
constexpr int kLiteralCodes = 510;          // 256 bytes and match lengths 3 to 256
constexpr int kPretreeCodes = 19;           // codes of the literal/length code lengths
constexpr int kPositionCodes = 14;          // distance classes of an 8 KiB window
constexpr std::size_t kInputSize = 65536;   // compressed bytes read per refill
constexpr std::size_t kChunkSize = 65536;   // decompressed bytes written per chunk
constexpr std::size_t kCopySlack = 256 + 8; // the last match may run past a chunk

const char* const kBadTable = "The compressed data holds a bad code table.";
const char* const kEndsEarly = "The compressed data ends before its declared length.";
const char* const kNegativeLength = "The compressed data declares a negative length.";

// A table entry holds the symbol in its low 16 bits and the code length in
// bits 16 to 20; codes longer than the first-level lookup point, with the top
// bit set, at a second-level table of the remaining bits.
constexpr std::uint32_t kNoCode = 0xFFFFFFFFu;
constexpr std::uint32_t kSecondLevel = 0x80000000u;

// Canonical Huffman codes (assigned by length, then by symbol, most
// significant bit first) decoded from a 16-bit look-ahead in at most two
// lookups.
template <int TableBits, int Symbols>
class HuffmanTable {
 public:
  static constexpr std::uint32_t kFirstLevel = 1u << TableBits;
  static constexpr std::uint32_t kSecondSize = 1u << (16 - TableBits);

  // Every code is the one given symbol and takes no bits.
  void Single(int symbol) {
    std::fill(entries_.begin(), entries_.begin() + kFirstLevel, static_cast<std::uint32_t>(symbol));
  }

  // Builds the table from code lengths of 0 to 16 bits. The lengths must
  // form a complete prefix code; a set with no codes at all is accepted, and
  // then any use of the table is refused.
  void Build(const std::uint8_t* lengths) {
    std::uint32_t count[17] = {};
    for (int s = 0; s < Symbols; ++s) ++count[lengths[s]];
    count[0] = 0;
    std::uint32_t weight = 0;
    for (int len = 1; len <= 16; ++len) weight += count[len] << (16 - len);
    std::fill(entries_.begin(), entries_.begin() + kFirstLevel, kNoCode);
    if (weight == 0) return;
    if (weight != 0x10000u) throw ECompressedDataError(kBadTable);

    std::uint32_t next[17] = {};
    for (int len = 1; len <= 16; ++len) next[len] = (next[len - 1] + count[len - 1]) << 1;
    std::uint32_t free = kFirstLevel;
    for (int s = 0; s < Symbols; ++s) {
      const int len = lengths[s];
      if (len == 0) continue;
      const std::uint32_t code = next[len]++;
      const std::uint32_t entry = static_cast<std::uint32_t>(s) | (static_cast<std::uint32_t>(len) << 16);
      if (len <= TableBits) {
        const std::uint32_t start = code << (TableBits - len);
        std::fill_n(entries_.begin() + start, 1u << (TableBits - len), entry);
        continue;
      }
      const std::uint32_t prefix = code >> (len - TableBits);
      if (entries_[prefix] == kNoCode) {
        entries_[prefix] = kSecondLevel | free;
        std::fill_n(entries_.begin() + free, kSecondSize, kNoCode);
        free += kSecondSize;
      }
      const std::uint32_t base = entries_[prefix] & 0xFFFFu;
      const std::uint32_t low = code & ((1u << (len - TableBits)) - 1u);
      std::fill_n(entries_.begin() + base + (low << (16 - len)), 1u << (16 - len), entry);
    }
  }

  std::uint32_t Lookup(std::uint32_t peek16) const {
    std::uint32_t entry = entries_[peek16 >> (16 - TableBits)];
    if (entry != kNoCode && (entry & kSecondLevel) != 0) {
      entry = entries_[(entry & 0xFFFFu) + (peek16 & (kSecondSize - 1u))];
    }
    return entry;
  }

 private:
  // A complete code has at most one second-level table per symbol.
  std::array<std::uint32_t, kFirstLevel + Symbols * kSecondSize> entries_{};
};

class Lh5Decoder {
 public:
  Lh5Decoder(std::istream& source, std::ostream& dest) : source_(source), dest_(dest) {}

  void Run() {
    unsigned char header[4];
    source_.read(reinterpret_cast<char*>(header), 4);
    if (source_.gcount() != 4) throw ECompressedDataError(kEndsEarly);
    const auto length = static_cast<std::int32_t>(static_cast<std::uint32_t>(header[0]) |
                                                  (static_cast<std::uint32_t>(header[1]) << 8) |
                                                  (static_cast<std::uint32_t>(header[2]) << 16) |
                                                  (static_cast<std::uint32_t>(header[3]) << 24));
    if (length < 0) throw ECompressedDataError(kNegativeLength);
    if (length == 0) return;

    // The first kWindowSize bytes of the output buffer hold the window that
    // matches reach back into; it starts zeroed.
    std::size_t pos = kWindowSize;
    std::size_t remaining = static_cast<std::size_t>(length);
    while (remaining > 0) {
      const std::size_t chunk = std::min(remaining, kChunkSize);
      const std::size_t limit = kWindowSize + chunk;
      pos = DecodeUpTo(pos, limit);
      CheckNotPastEnd();
      dest_.write(reinterpret_cast<const char*>(output_.data() + kWindowSize), static_cast<std::streamsize>(chunk));
      if (!dest_) throw Exception("Cannot write the decompressed data.");
      remaining -= chunk;
      // Keep the window and what the last match wrote past the chunk.
      std::memmove(output_.data(), output_.data() + limit - kWindowSize, kWindowSize + (pos - limit));
      pos = kWindowSize + (pos - limit);
    }
  }

 private:
  // Decodes codes until the output reaches `limit`; the last match may end
  // up to 255 bytes past it.
  std::size_t DecodeUpTo(std::size_t pos, const std::size_t limit) {
    std::uint8_t* const out = output_.data();
    while (pos < limit) {
      if (blockLeft_ == 0) ReadBlockHeader();
      --blockLeft_;
      Refill();
      // 57 bits or more are buffered now: enough for a length code, a
      // position code and its extra bits (16 + 16 + 12).
      std::uint32_t entry = literal_.Lookup(static_cast<std::uint32_t>(bits_ >> 48));
      if (entry == kNoCode) [[unlikely]] throw ECompressedDataError(kBadTable);
      Consume(entry >> 16);
      const std::uint32_t symbol = entry & 0xFFFFu;
      if (symbol < 256) {
        out[pos++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      const std::size_t length = symbol - 253;
      entry = position_.Lookup(static_cast<std::uint32_t>(bits_ >> 48));
      if (entry == kNoCode) [[unlikely]] throw ECompressedDataError(kBadTable);
      Consume(entry >> 16);
      const std::uint32_t code = entry & 0xFFFFu;
      std::size_t distance = 0;
      if (code > 0) {
        const unsigned extra = code - 1;
        distance = (std::size_t{1} << extra) + (extra ? static_cast<std::size_t>(bits_ >> (64 - extra)) : 0);
        Consume(extra);
      }
      std::uint8_t* dst = out + pos;
      const std::uint8_t* src = dst - distance - 1;
      if (distance + 1 >= 8) {
        // Eight bytes at a time: each read lies wholly before its write.
        for (std::size_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
      } else {
        for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
      }
      pos += length;
    }
    return pos;
  }

  void ReadBlockHeader() {
    const std::uint32_t codes = GetBits(16);
    blockLeft_ = codes == 0 ? 0x10000u : codes;  // the count is a 16-bit counter
    ReadSmallLengths(pretree_, pretreeLengths_.data(), kPretreeCodes, 5, 3);
    ReadLiteralLengths();
    ReadSmallLengths(position_, positionLengths_.data(), kPositionCodes, 4, -1);
  }

  template <class Table>
  void ReadSmallLengths(Table& table, std::uint8_t* lengths, int symbols, unsigned countBits, int zeroRunAfter) {
    const int n = static_cast<int>(GetBits(countBits));
    if (n == 0) {
      const int only = static_cast<int>(GetBits(countBits));
      if (only >= symbols) throw ECompressedDataError(kBadTable);
      table.Single(only);
      return;
    }
    if (n > symbols) throw ECompressedDataError(kBadTable);
    int i = 0;
    while (i < n) {
      std::uint32_t len = GetBits(3);
      if (len == 7) {
        while (GetBits(1) != 0) {
          if (++len > 16) throw ECompressedDataError(kBadTable);
        }
      }
      lengths[i++] = static_cast<std::uint8_t>(len);
      if (i == zeroRunAfter) {
        std::uint32_t zeros = GetBits(2);
        while (zeros-- > 0 && i < symbols) lengths[i++] = 0;
      }
    }
    while (i < symbols) lengths[i++] = 0;
    table.Build(lengths);
  }

  void ReadLiteralLengths() {
    const int n = static_cast<int>(GetBits(9));
    if (n == 0) {
      const int only = static_cast<int>(GetBits(9));
      if (only >= kLiteralCodes) throw ECompressedDataError(kBadTable);
      literal_.Single(only);
      return;
    }
    if (n > kLiteralCodes) throw ECompressedDataError(kBadTable);
    std::uint8_t* const lengths = literalLengths_.data();
    int i = 0;
    while (i < n) {
      if (count_ < 16) Refill();
      const std::uint32_t entry = pretree_.Lookup(static_cast<std::uint32_t>(bits_ >> 48));
      if (entry == kNoCode) throw ECompressedDataError(kBadTable);
      Consume(entry >> 16);
      const int code = static_cast<int>(entry & 0xFFFFu);
      if (code <= 2) {
        const int zeros = code == 0 ? 1 : code == 1 ? static_cast<int>(GetBits(4)) + 3 : static_cast<int>(GetBits(9)) + 20;
        if (zeros > kLiteralCodes - i) throw ECompressedDataError(kBadTable);
        std::fill_n(lengths + i, zeros, 0);
        i += zeros;
      } else {
        lengths[i++] = static_cast<std::uint8_t>(code - 2);
      }
    }
    std::fill(lengths + i, lengths + kLiteralCodes, 0);
    literal_.Build(lengths);
  }

  // --- bit reader: most significant bit first, up to 64 bits buffered ---

  std::uint32_t GetBits(unsigned n) {
    if (n == 0) return 0;
    if (count_ < n) Refill();
    const auto value = static_cast<std::uint32_t>(bits_ >> (64 - n));
    Consume(n);
    return value;
  }

  void Consume(unsigned n) {
    bits_ <<= n;
    count_ -= n;
  }

  void Refill() {
    if (count_ > 56) return;
    if (inEnd_ - inPos_ >= 8) {
      FastRefill();
    } else {
      SlowRefill();
    }
  }

  // Loads whole bytes until 56 to 63 bits are buffered. The bits below the
  // buffered count are the stream's next bits too, so loading them again
  // later changes nothing.
  void FastRefill() {
    std::uint64_t next;
    std::memcpy(&next, input_.data() + inPos_, 8);
    bits_ |= __builtin_bswap64(next) >> count_;
    inPos_ += (63 - count_) >> 3;
    count_ |= 56;
  }

  void SlowRefill() {
    if (!sourceEnded_ && inEnd_ - inPos_ < 8) FillInput();
    if (inEnd_ - inPos_ >= 8) {
      FastRefill();
      return;
    }
    while (count_ <= 56) {
      if (inPos_ < inEnd_) {
        bits_ |= static_cast<std::uint64_t>(input_[inPos_++]) << (56 - count_);
      } else {
        ++zerosPastEnd_;  // looked at, not yet used: see CheckNotPastEnd
      }
      count_ += 8;
    }
  }

  void FillInput() {
    const std::size_t left = inEnd_ - inPos_;
    std::memmove(input_.data(), input_.data() + inPos_, left);
    inPos_ = 0;
    inEnd_ = left;
    while (!sourceEnded_ && inEnd_ < kInputSize) {
      source_.read(reinterpret_cast<char*>(input_.data() + inEnd_), static_cast<std::streamsize>(kInputSize - inEnd_));
      const std::streamsize got = source_.gcount();
      if (source_.bad()) throw Exception("Cannot read the compressed data.");
      if (got <= 0 || source_.eof()) sourceEnded_ = true;
      if (got > 0) inEnd_ += static_cast<std::size_t>(got);
    }
  }

  // The reader looks ahead past the end of the data; a stream whose codes
  // actually used bits beyond it is cut short.
  void CheckNotPastEnd() const {
    if (zerosPastEnd_ * 8 > count_) throw ECompressedDataError(kEndsEarly);
  }

  std::istream& source_;
  std::ostream& dest_;

  std::array<std::uint8_t, kInputSize> input_{};
  std::size_t inPos_ = 0;
  std::size_t inEnd_ = 0;
  bool sourceEnded_ = false;
  std::uint64_t bits_ = 0;
  unsigned count_ = 0;
  std::uint64_t zerosPastEnd_ = 0;

  std::uint32_t blockLeft_ = 0;
  HuffmanTable<12, kLiteralCodes> literal_;
  HuffmanTable<8, kPretreeCodes> pretree_;
  HuffmanTable<8, kPositionCodes> position_;
  std::array<std::uint8_t, kLiteralCodes> literalLengths_{};
  std::array<std::uint8_t, kPretreeCodes> pretreeLengths_{};
  std::array<std::uint8_t, kPositionCodes> positionLengths_{};

  std::array<std::uint8_t, kWindowSize + kChunkSize + kCopySlack> output_{};
};

}  // namespace

void LH5Decompress(std::istream& Source, std::ostream& Dest) {
  // The decoder's tables and buffers (about 260 KiB) live for one call.
  auto decoder = std::make_unique<Lh5Decoder>(Source, Dest);
  decoder->Run();
}

}  // namespace vr
