/*
 * Checks the LH5 decoder from both sides: streams made by an outside archiver and by the test
 * encoder must decode to their sources through the engine and through liblhasa, while damaged code
 * tables, short streams and bad lengths must throw vr::ECompressedDataError. DecodeWithEngine
 * takes the stream with its output length in front, made by WithLength or Le32. DecodeWithLiblhasa
 * takes the raw stream and the length as separate arguments.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "Oracles.h"
#include "builders/DiffBuilder.h"
#include "builders/Lh5Encoder.h"
#include "support/TempDir.h"
#include "updatefile/Lh5Unit.h"

using namespace vrtest;
namespace fs = std::filesystem;

namespace {

std::string RandomBytes(std::size_t size, unsigned seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  // Each byte is rng() % alphabet, so an alphabet of 5 gives only the bytes 0 to 4. The same seed
  // always gives the same bytes.
  for (char& c : out) c = static_cast<char>(rng() % static_cast<unsigned>(alphabet));
  return out;
}

std::string Text(std::size_t size, unsigned seed) {
  static const char* const words[] = {"update ", "file ", "group ", "entry ", "patch ", "the ", "of ", "block ",
                                      "window ", "\r\n", "version ", "4.0.8.7 "};
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < size) out += words[rng() % 12];
  out.resize(size);
  return out;
}

// Streams cut from archives that jlha made (see fixtures/make_lh5_fixtures.py):
// the engine and liblhasa must both give back the source file.
TEST(Lh5Test, ArchiverStreamsDecodeToTheirSources) {
  const fs::path fixtures = VRUPDATE_LH5_FIXTURES;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(fixtures / "streams")) {
    const std::string raw = ReadFile(entry.path().string());
    const std::string source = ReadFile((fixtures / "sources" / entry.path().stem()).string());
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(DecodeWithEngine(WithLength(raw, source.size())), source);
    EXPECT_EQ(DecodeWithLiblhasa(raw, source.size()), source);
    ++count;
  }
  // A minimum count makes an empty or moved fixture folder fail, instead of passing with no loop
  // at all.
  EXPECT_GE(count, 7);
}

// Our own encoder's streams, checked by liblhasa as well, cover what the
// archiver's do not choose: block sizes, literal-only blocks, one-code tables,
// long codes and outputs much longer than a chunk.
TEST(Lh5Test, EncodedStreamsAgreeWithLiblhasa) {
  struct Case {
    const char* what;
    std::string data;
    Lh5Options options;
  };
  Lh5Options literals;
  literals.matches = false;
  Lh5Options tinyBlocks;
  tinyBlocks.blockCodes = 3;
  Lh5Options oneCodeBlocks;
  oneCodeBlocks.blockCodes = 1;
  Lh5Options bigBlocks;
  bigBlocks.blockCodes = 65535;
  std::string skewed;
  // Counts grow as 1, 2, 3, 5, 8 and so on, each the sum of the two before it. Such lopsided
  // frequencies push the rarest symbols' codes toward the greatest length.
  for (int symbol = 0, count = 1, previous = 1; symbol < 24; ++symbol) {
    skewed += std::string(static_cast<std::size_t>(count), static_cast<char>('A' + symbol));
    const int next = count + previous;
    previous = count;
    count = next;
  }
  // Shuffling breaks up the long runs, so the literal codes carry all the data.
  std::shuffle(skewed.begin(), skewed.end(), std::mt19937(5));
  const Case cases[] = {
      {"one byte", "x", {}},
      {"one symbol, literals only", std::string(5000, 'q'), literals},
      {"one symbol with matches", std::string(70000, '\0'), {}},
      {"text", Text(100000, 1), {}},
      {"random", RandomBytes(40000, 2), {}},
      {"small alphabet", RandomBytes(300000, 3, 5), bigBlocks},
      {"literals only", RandomBytes(20000, 4, 40), literals},
      {"tiny blocks", Text(3000, 5), tinyBlocks},
      {"one code per block", Text(700, 6), oneCodeBlocks},
      {"long codes", skewed, literals},
      {"far matches", RandomBytes(8100, 7) + RandomBytes(8100, 7) + Text(20000, 8), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string raw = Lh5EncodeRaw(c.data, c.options);
    // ASSERT stops this case at once, so that an encoder fault is not reported as a decoder fault.
    ASSERT_EQ(DecodeWithLiblhasa(raw, c.data.size()), c.data) << "the encoder itself is wrong";
    EXPECT_EQ(DecodeWithEngine(WithLength(raw, c.data.size())), c.data);
  }
}

TEST(Lh5Test, WritesAtTheDestinationsPositionAndNothingForLengthZero) {
  const std::string data = Text(20000, 9);
  std::istringstream in(Lh5Compress(data));
  std::ostringstream out;
  out << "kept:";
  // The stream already holds "kept:", so the decoded text must follow it and not overwrite it.
  vr::LH5Decompress(in, out);
  EXPECT_EQ(out.str(), "kept:" + data);

  // A length of 0 writes nothing, whatever follows.
  EXPECT_EQ(DecodeWithEngine(Le32(0) + "\xff\x13garbage"), "");
}

TEST(Lh5Test, BrokenCodeTablesAreRefused) {
  const Lh5Damage damages[] = {
      Lh5Damage::IncompleteLiteralCode, Lh5Damage::OversubscribedLiteralCode, Lh5Damage::WrappingLiteralCode,
      Lh5Damage::EmptyLiteralTable,     Lh5Damage::LiteralCountTooLarge,      Lh5Damage::PretreeCountTooLarge,
      Lh5Damage::PositionCountTooLarge, Lh5Damage::ZeroRunPastTable,          Lh5Damage::LengthOver16,
      Lh5Damage::SingleLiteralOutOfRange, Lh5Damage::SinglePositionOutOfRange, Lh5Damage::SinglePretreeOutOfRange,
  };
  const std::string data = Text(5000, 10);
  for (const Lh5Damage damage : damages) {
    SCOPED_TRACE(static_cast<int>(damage));
    Lh5Options options;
    options.damage = damage;
    try {
      // Each damage is placed in a stream that is otherwise sound, so a refusal can only come from
      // the broken table.
      DecodeWithEngine(Lh5Compress(data, options));
      ADD_FAILURE() << "accepted";
    } catch (const vr::ECompressedDataError& error) {
      EXPECT_STREQ(error.what(), "The compressed data holds a bad code table.");
    }
  }
}

TEST(Lh5Test, StreamsThatEndEarlyAreRefused) {
  const std::string data = Text(30000, 11) + RandomBytes(10000, 12);
  const std::string raw = Lh5EncodeRaw(data);
  // The cuts are one byte short, half the stream, three bytes and nothing at all. Each must throw
  // rather than return short output.
  for (const std::size_t keep : {raw.size() - 1, raw.size() / 2, std::size_t{3}, std::size_t{0}}) {
    SCOPED_TRACE(keep);
    EXPECT_THROW(DecodeWithEngine(WithLength(raw.substr(0, keep), data.size())), vr::ECompressedDataError);
  }
  // More output declared than the data holds, also after a one-code block.
  EXPECT_THROW(DecodeWithEngine(WithLength(raw, data.size() + 1000)), vr::ECompressedDataError);
  Lh5Options literals;
  literals.matches = false;
  // 100 literals declared as 200000 bytes: the decoder must not pad the output once the data runs
  // out.
  EXPECT_THROW(DecodeWithEngine(WithLength(Lh5EncodeRaw(std::string(100, 'a'), literals), 200000)),
               vr::ECompressedDataError);
  // A length field cut short, and a negative length.
  EXPECT_THROW(DecodeWithEngine("\x10\x00"), vr::ECompressedDataError);
  // 0x80000000 is the smallest value with the top bit set.
  EXPECT_THROW(DecodeWithEngine(Le32(0x80000000u) + raw), vr::ECompressedDataError);
}

}  // namespace
