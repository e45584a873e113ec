/*
 * Encodes data as an -lh5- stream. Parse turns the input into literal and match tokens with a
 * hash-chain search over an 8 KiB window. Lh5EncodeRaw cuts the tokens into blocks, and WriteBlock
 * writes each block's header (code count, literal/length code lengths through a pre-tree, position
 * code lengths) and then its codes through BitWriter, most significant bit first. Code lengths
 * come from HuffmanLengths and the codes from CanonicalCodes. For damage tests the first block's
 * header can be replaced, or its literal lengths altered, so that a decoder has to refuse it.
 */
#include "builders/Lh5Encoder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <queue>
#include <stdexcept>
#include <vector>

namespace vrtest {
namespace {

// Literal/length alphabet: 256 byte values plus 254 match lengths, 3 to 256.
constexpr int kLiteralCodes = 510;
constexpr int kPretreeCodes = 19;
// Position codes 0 to 13: code p covers stored distances of bit width p, enough for 0 to 8191.
constexpr int kPositionCodes = 14;
constexpr std::size_t kWindow = 8192;
constexpr std::size_t kMaxMatch = 256;

class BitWriter {
 public:
  // Writes the low `bits` bits of value, most significant first, pushing each byte as soon as 8
  // bits are collected.
  void Put(int bits, std::uint32_t value) {
    for (int i = bits - 1; i >= 0; --i) {
      acc_ = static_cast<std::uint8_t>((acc_ << 1) | ((value >> i) & 1u));
      if (++used_ == 8) {
        out_.push_back(static_cast<char>(acc_));
        acc_ = 0;
        used_ = 0;
      }
    }
  }
  std::string Finish() {
    // Pads the last partial byte with zero bits.
    if (used_ > 0) Put(8 - used_, 0);
    return std::move(out_);
  }

 private:
  std::string out_;
  std::uint8_t acc_ = 0;
  int used_ = 0;
};

struct Token {
  std::uint16_t code;      // 0-255 a byte, 256-509 a match of code - 253 bytes
  std::uint16_t distance;  // for matches: distance - 1 (0 to 8191)
};

// Huffman code lengths of at most `limit` bits; unused symbols get 0. When a
// tree is too deep the frequencies are halved until it fits.
std::vector<int> HuffmanLengths(std::vector<std::uint64_t> freq, int limit) {
  const std::size_t n = freq.size();
  std::vector<int> lengths(n, 0);
  std::vector<std::size_t> used;
  for (std::size_t s = 0; s < n; ++s) {
    if (freq[s] > 0) used.push_back(s);
  }
  // Zero or one used symbol: a lone symbol gets length 1, which callers detect and write as a
  // single code instead of a tree.
  if (used.size() < 2) {
    for (std::size_t s : used) lengths[s] = 1;
    return lengths;
  }
  for (;;) {
    using Node = std::pair<std::uint64_t, std::size_t>;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
    // Leaves are numbered 0 to used-1 and inner nodes from used on; k leaves make 2k-1 nodes, so
    // 2k slots suffice.
    std::vector<std::size_t> parent(2 * used.size(), 0);
    for (std::size_t i = 0; i < used.size(); ++i) queue.push({freq[used[i]], i});
    std::size_t next = used.size();
    while (queue.size() > 1) {
      const Node a = queue.top();
      queue.pop();
      const Node b = queue.top();
      queue.pop();
      parent[a.second] = next;
      parent[b.second] = next;
      queue.push({a.first + b.first, next++});
    }
    const std::size_t root = next - 1;
    int deepest = 0;
    for (std::size_t i = 0; i < used.size(); ++i) {
      int depth = 0;
      // A leaf's depth is the number of parent links up to the root.
      for (std::size_t node = i; node != root; node = parent[node]) ++depth;
      lengths[used[i]] = depth;
      deepest = std::max(deepest, depth);
    }
    if (deepest <= limit) return lengths;
    // Halving with rounding up keeps each used frequency at least 1, so no symbol drops out while
    // the tree flattens until its deepest code fits.
    for (std::size_t s : used) freq[s] = (freq[s] + 1) / 2;
  }
}

// Canonical codes: by length, then by symbol, most significant bit first.
std::vector<std::uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  std::uint32_t count[17] = {};
  for (int len : lengths) ++count[len];
  // Unused symbols (length 0) must not take code space.
  count[0] = 0;
  std::uint32_t next[17] = {};
  // First code of each length; e.g. lengths {1,2,2} give start 0 for length 1 and 2 for length 2,
  // hence codes 0, 10 and 11.
  for (int len = 1; len <= 16; ++len) next[len] = (next[len - 1] + count[len - 1]) << 1;
  std::vector<std::uint32_t> codes(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] > 0) codes[s] = next[lengths[s]]++;
  }
  return codes;
}

// Counts symbols with a non-zero length and reports the last of them in `only`, which is
// meaningful when the count is 1.
int UsedSymbols(const std::vector<int>& lengths, int& only) {
  int used = 0;
  only = 0;
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] > 0) {
      ++used;
      only = static_cast<int>(s);
    }
  }
  return used;
}

// Lengths of the pre-tree or of the position code: 3 bits each, 7 and more
// as 7 followed by one 1 bit per extra and a closing 0.
void WriteSmallLengths(BitWriter& w, const std::vector<int>& lengths, int countBits, int zeroRunAfter) {
  int n = static_cast<int>(lengths.size());
  while (n > 0 && lengths[static_cast<std::size_t>(n - 1)] == 0) --n;
  w.Put(countBits, static_cast<std::uint32_t>(n));
  int i = 0;
  while (i < n) {
    const int len = lengths[static_cast<std::size_t>(i++)];
    if (len <= 6) {
      w.Put(3, static_cast<std::uint32_t>(len));
    } else {
      w.Put(3, 7);
      for (int k = 7; k < len; ++k) w.Put(1, 1);
      w.Put(1, 0);
    }
    // After `zeroRunAfter` lengths (3 for the pre-tree) a 2-bit count skips up to three following
    // zeros; -1, used for positions, never matches.
    if (i == zeroRunAfter) {
      while (i < 6 && i < n && lengths[static_cast<std::size_t>(i)] == 0) ++i;
      w.Put(2, static_cast<std::uint32_t>(i - zeroRunAfter));
    }
  }
}

// One item of the literal/length lengths, as a pre-tree code and its extra bits.
struct LengthItem {
  int code;
  int extraBits;
  std::uint32_t extra;
};

// A length L becomes pre-tree code L+2. Zero runs become code 0 per zero (runs of 1 or 2), code 1
// with 4 extra bits (3 to 18), or code 2 with 9 extra bits (20 and more); e.g. 25 zeros give code
// 2 with extra 5. A run of 19 is split into one 0 and a run of 18, since code 1 stops at 18.
std::vector<LengthItem> LengthItems(const std::vector<int>& lengths, int n) {
  std::vector<LengthItem> items;
  int i = 0;
  while (i < n) {
    const int len = lengths[static_cast<std::size_t>(i++)];
    if (len != 0) {
      items.push_back({len + 2, 0, 0});
      continue;
    }
    int zeros = 1;
    while (i < n && lengths[static_cast<std::size_t>(i)] == 0) {
      ++i;
      ++zeros;
    }
    if (zeros <= 2) {
      for (int k = 0; k < zeros; ++k) items.push_back({0, 0, 0});
    } else if (zeros <= 18) {
      items.push_back({1, 4, static_cast<std::uint32_t>(zeros - 3)});
    } else if (zeros == 19) {
      items.push_back({0, 0, 0});
      items.push_back({1, 4, 15});
    } else {
      items.push_back({2, 9, static_cast<std::uint32_t>(zeros - 20)});
    }
  }
  return items;
}

void WriteLiteralLengths(BitWriter& w, const std::vector<int>& lengths, int forcedCount) {
  int only = 0;
  // One used literal/length symbol is written as a pre-tree count of 0 with single code 0, a
  // literal count of 0, and the symbol in 9 bits; the data then holds no literal codes.
  if (forcedCount == 0 && UsedSymbols(lengths, only) == 1) {
    w.Put(5, 0);
    w.Put(5, 0);
    w.Put(9, 0);
    w.Put(9, static_cast<std::uint32_t>(only));
    return;
  }
  int n = kLiteralCodes;
  while (n > 0 && lengths[static_cast<std::size_t>(n - 1)] == 0) --n;
  // forcedCount overrides the trimmed count, which lets all-zero lengths be written explicitly.
  if (forcedCount > 0) n = forcedCount;
  const std::vector<LengthItem> items = LengthItems(lengths, n);
  std::vector<std::uint64_t> freq(kPretreeCodes, 0);
  for (const LengthItem& item : items) ++freq[static_cast<std::size_t>(item.code)];
  const std::vector<int> pretree = HuffmanLengths(freq, 16);
  int onlyCode = 0;
  const bool single = UsedSymbols(pretree, onlyCode) == 1;
  // A pre-tree with one code spends no bits per item; only extra bits follow.
  if (single) {
    w.Put(5, 0);
    w.Put(5, static_cast<std::uint32_t>(onlyCode));
  } else {
    WriteSmallLengths(w, pretree, 5, 3);
  }
  const std::vector<std::uint32_t> codes = CanonicalCodes(pretree);
  w.Put(9, static_cast<std::uint32_t>(n));
  for (const LengthItem& item : items) {
    if (!single) w.Put(pretree[static_cast<std::size_t>(item.code)], codes[static_cast<std::size_t>(item.code)]);
    if (item.extraBits > 0) w.Put(item.extraBits, item.extra);
  }
}

// Code p is the bit width of the stored distance: e.g. 0 gives 0, 1 gives 1 and 5 (binary 101)
// gives 3.
int PositionCode(std::uint32_t distance) { return distance == 0 ? 0 : static_cast<int>(std::bit_width(distance)); }

// Writes a first block header that the decoder must refuse; true when the
// damage is of that kind (the rest of the stream does not matter then).
bool WriteBrokenHeader(BitWriter& w, Lh5Damage damage, const std::vector<int>& literalLengths) {
  switch (damage) {
    case Lh5Damage::PretreeCountTooLarge:
      w.Put(5, 20);
      for (int i = 0; i < 20; ++i) w.Put(3, 5);
      return true;
    case Lh5Damage::SinglePretreeOutOfRange:
      w.Put(5, 0);
      w.Put(5, 19);
      return true;
    case Lh5Damage::LengthOver16:
      w.Put(5, 3);
      w.Put(3, 7);
      for (int i = 7; i < 17; ++i) w.Put(1, 1);
      w.Put(1, 0);
      return true;
    case Lh5Damage::LiteralCountTooLarge:
      w.Put(5, 0);
      w.Put(5, 0);
      w.Put(9, 511);
      return true;
    case Lh5Damage::SingleLiteralOutOfRange:
      w.Put(5, 0);
      w.Put(5, 0);
      w.Put(9, 0);
      w.Put(9, 511);
      return true;
    case Lh5Damage::ZeroRunPastTable:
      // Pre-tree: code 0 of 1 bit, codes 1 and 2 of 2 bits ("10", "11").
      WriteSmallLengths(w, {1, 2, 2}, 5, 3);
      // Literal count 510, then pre-tree code 2 (bits "11") whose 9 extra bits start a zero run
      // longer than that count.
      w.Put(9, 510);
      w.Put(2, 3);
      w.Put(9, 511);  // 531 zero lengths
      return true;
    case Lh5Damage::PositionCountTooLarge:
      // Position damage needs a valid literal header in front of it.
      WriteLiteralLengths(w, literalLengths, 0);
      w.Put(4, 15);
      for (int i = 0; i < 15; ++i) w.Put(3, 4);
      return true;
    case Lh5Damage::SinglePositionOutOfRange:
      WriteLiteralLengths(w, literalLengths, 0);
      w.Put(4, 0);
      w.Put(4, 14);
      return true;
    default:
      return false;
  }
}

// Changes valid literal/length lengths into a set the decoder must refuse.
std::vector<int> DamageLiteralLengths(std::vector<int> lengths, Lh5Damage damage, int& forcedCount) {
  switch (damage) {
    case Lh5Damage::IncompleteLiteralCode:
      *std::find_if(lengths.begin(), lengths.end(), [](int l) { return l > 0; }) = 0;
      break;
    case Lh5Damage::OversubscribedLiteralCode:
      *std::find(lengths.begin(), lengths.end(), 0) = *std::max_element(lengths.begin(), lengths.end());
      break;
    case Lh5Damage::WrappingLiteralCode:
      std::fill(lengths.begin(), lengths.end(), 0);
      // Four 1-bit codes, where only two fit.
      for (int s = 'a'; s <= 'd'; ++s) lengths[static_cast<std::size_t>(s)] = 1;
      break;
    case Lh5Damage::EmptyLiteralTable:
      std::fill(lengths.begin(), lengths.end(), 0);
      // All-zero lengths would otherwise be trimmed to a count of 0; forcing 3 writes three zero
      // lengths.
      forcedCount = 3;
      break;
    default:
      break;
  }
  return lengths;
}

void WriteBlock(BitWriter& w, const Token* tokens, std::size_t count, Lh5Damage damage) {
  std::vector<std::uint64_t> literalFreq(kLiteralCodes, 0);
  std::vector<std::uint64_t> positionFreq(kPositionCodes, 0);
  for (std::size_t i = 0; i < count; ++i) {
    ++literalFreq[tokens[i].code];
    if (tokens[i].code >= 256) ++positionFreq[static_cast<std::size_t>(PositionCode(tokens[i].distance))];
  }
  const std::vector<int> literalLengths = HuffmanLengths(literalFreq, 16);
  const std::vector<int> positionLengths = HuffmanLengths(positionFreq, 16);
  const std::vector<std::uint32_t> literalCodes = CanonicalCodes(literalLengths);
  const std::vector<std::uint32_t> positionCodes = CanonicalCodes(positionLengths);

  // Each block opens with its token count in 16 bits, which is why blockCodes may not exceed
  // 65535.
  w.Put(16, static_cast<std::uint32_t>(count));
  if (WriteBrokenHeader(w, damage, literalLengths)) return;
  int forcedCount = 0;
  // Damaged lengths reach only the header; the codes below still use the undamaged lengths.
  WriteLiteralLengths(w, DamageLiteralLengths(literalLengths, damage, forcedCount), forcedCount);
  int onlyLiteral = 0;
  const bool singleLiteral = UsedSymbols(literalLengths, onlyLiteral) == 1;
  int onlyPosition = 0;
  // `<= 1` also covers blocks without matches, which are written as the single position code 0.
  const bool singlePosition = UsedSymbols(positionLengths, onlyPosition) <= 1;
  if (singlePosition) {
    w.Put(4, 0);
    w.Put(4, static_cast<std::uint32_t>(onlyPosition));
  } else {
    WriteSmallLengths(w, positionLengths, 4, -1);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Token& t = tokens[i];
    // With a single literal/length symbol the codes take no bits.
    if (!singleLiteral) w.Put(literalLengths[t.code], literalCodes[t.code]);
    if (t.code < 256) continue;
    const int p = PositionCode(t.distance);
    if (!singlePosition) w.Put(positionLengths[static_cast<std::size_t>(p)], positionCodes[static_cast<std::size_t>(p)]);
    // Extra bits are the stored distance without its top bit; e.g. 5 gives code 3 and the 2 extra
    // bits 01.
    if (p > 1) w.Put(p - 1, t.distance - (1u << (p - 1)));
  }
}

std::vector<Token> Parse(std::string_view text, const Lh5Options& options) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::vector<Token> tokens;
  tokens.reserve(n / 2 + 16);
  // Heads for the 15-bit hash of three bytes, and per-window-slot links to the previous position
  // with the same hash; positions are signed so -1 marks an empty entry.
  std::vector<std::int64_t> head(1u << 15, -1);
  std::vector<std::int64_t> previous(kWindow, -1);
  const auto hash = [&](std::size_t i) {
    return ((static_cast<std::size_t>(data[i]) << 10) ^ (static_cast<std::size_t>(data[i + 1]) << 5) ^ data[i + 2]) &
           0x7FFFu;
  };
  const auto insert = [&](std::size_t i) {
    // The last two positions have no three-byte hash and stay out of the chains.
    if (i + 3 > n) return;
    const std::size_t h = hash(i);
    previous[i % kWindow] = head[h];
    head[h] = static_cast<std::int64_t>(i);
  };
  std::size_t pos = 0;
  while (pos < n) {
    std::size_t bestLength = 0;
    std::size_t bestDistance = 0;
    if (options.matches && pos + 3 <= n) {
      const std::size_t longest = std::min(kMaxMatch, n - pos);
      std::int64_t candidate = head[hash(pos)];
      int chain = options.chainLength;
      // Follows the chain while candidates stay within the window and the chain budget lasts.
      while (candidate >= 0 && pos - static_cast<std::size_t>(candidate) <= kWindow && chain-- > 0) {
        const auto c = static_cast<std::size_t>(candidate);
        std::size_t length = 0;
        while (length < longest && data[c + length] == data[pos + length]) ++length;
        if (length > bestLength) {
          bestLength = length;
          bestDistance = pos - c;
          // A match as long as allowed (256 bytes or the rest of the input) cannot be beaten.
          if (length == longest) break;
        }
        const std::int64_t next = previous[c % kWindow];
        // A link that is not older than the candidate comes from a slot reused by a newer
        // position, so the chain ends there.
        if (next >= candidate) break;
        candidate = next;
      }
    }
    // Matches of 3 to 256 bytes become codes 256 to 509 with the distance stored minus 1; e.g. 4
    // bytes from 10 back give code 257 and distance 9.
    if (bestLength >= 3) {
      tokens.push_back({static_cast<std::uint16_t>(253 + bestLength), static_cast<std::uint16_t>(bestDistance - 1)});
      // Every covered position is hashed, so later matches can start inside this one.
      for (std::size_t i = 0; i < bestLength; ++i) insert(pos + i);
      pos += bestLength;
    } else {
      tokens.push_back({data[pos], 0});
      insert(pos);
      ++pos;
    }
  }
  return tokens;
}

}  // namespace

std::string Lh5EncodeRaw(std::string_view data, const Lh5Options& options) {
  // Zero would never advance the block loop, and more than 65535 does not fit the 16-bit count.
  if (options.blockCodes == 0 || options.blockCodes > 65535) throw std::invalid_argument("blockCodes");
  const std::vector<Token> tokens = Parse(data, options);
  BitWriter w;
  // Empty input gives no tokens and so no blocks: the raw stream is empty.
  for (std::size_t start = 0; start < tokens.size(); start += options.blockCodes) {
    const std::size_t count = std::min(options.blockCodes, tokens.size() - start);
    // Only the first block carries the damage; later blocks are written intact.
    WriteBlock(w, tokens.data() + start, count, start == 0 ? options.damage : Lh5Damage::None);
  }
  return w.Finish();
}

std::string Lh5Compress(std::string_view data, const Lh5Options& options) {
  const auto n = static_cast<std::uint32_t>(data.size());
  std::string out;
  // The size is cut to 32 bits before it is written.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFFu));
  return out + Lh5EncodeRaw(data, options);
}

}  // namespace vrtest
