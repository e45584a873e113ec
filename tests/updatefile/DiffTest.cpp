/*
 * Tests vr::ApplyDifference by feeding it difference streams built with DiffBuilder, plus an old
 * file, through string streams, then comparing the text written. Apply is the single path into the
 * function. It sums progress reports into a shared counter and, when a throw happens, hands back
 * what was written up to that point. ExpectCrcError wraps Apply for the refusal cases, each of
 * which must throw vr::Exception with the text "CRC Error".
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "builders/DiffBuilder.h"
#include "core/system/Exception.h"
#include "updatefile/aDiff.h"

using namespace vrtest;
using vrtest::Le32;

namespace {

// Never cleared by the helpers, so a test that checks it must zero it before its run.
std::int64_t progressTotal = 0;
void CountProgress(std::int32_t count) { progressTotal += count; }

std::string Apply(const std::string& diff, const std::string& old, std::string* partial = nullptr) {
  std::istringstream d(diff);
  std::istringstream o(old);
  std::ostringstream n;
  try {
    vr::ApplyDifference(d, o, n, CountProgress);
  } catch (...) {
    // Taken before rethrowing so a test can check which blocks reached the output before the
    // failure.
    if (partial != nullptr) *partial = n.str();
    throw;
  }
  return n.str();
}

void ExpectCrcError(const std::string& diff, const std::string& old) {
  try {
    Apply(diff, old);
    // Reached only when Apply returns normally; an exception of another type is not caught here
    // and fails the test.
    ADD_FAILURE() << "accepted";
  } catch (const vr::Exception& error) {
    EXPECT_STREQ(error.what(), "CRC Error");
  }
}

TEST(DiffTest, EndBlockOnlyGivesAnEmptyFile) { EXPECT_EQ(Apply(DiffBuilder().End(), "old"), ""); }

TEST(DiffTest, RebuildTakesPoolBytesIntoTheGapsBetweenCopies) {
  const std::string old = "ABCDEFGHIJKLMNOP";
  // 5 old bytes, the 3 pool bytes, then 3 old bytes from the tenth on.
  const std::string expected = "ABCDE" "xyz" "JKL";
  // Traced here as {length, 1-based old position, destination}: {5,1,1} writes ABCDE at 1..5 and
  // {3,10,9} writes JKL at 9..11. Positions 6..8 take the pool bytes in order.
  const std::string diff = DiffBuilder().Rebuild(old, expected, "xyz", {{5, 1, 1}, {3, 10, 9}}).End();
  EXPECT_EQ(Apply(diff, old), expected);

  // Pool bytes that end the block need a closing copy of length 0 one past
  // its end; without it they are not part of the block.
  const std::string withTail = DiffBuilder().Rebuild(old, "ABCDEqq", "qq", {{5, 1, 1}, {0, 1, 8}}).End();
  // "qq" fills positions 6..7, so the closing copy goes at destination 8.
  EXPECT_EQ(Apply(withTail, old), "ABCDEqq");
  const std::string withoutTail = DiffBuilder().Rebuild(old, "ABCDE", "qq", {{5, 1, 1}}).End();
  EXPECT_EQ(Apply(withoutTail, old), "ABCDE");
}

TEST(DiffTest, BlocksTakeConsecutiveOldRunsAndReportProgress) {
  const std::string old = "0123456789";
  const std::string diff = DiffBuilder()
                               .Literal("new-", 4)  // passes over "0123"
                               .Rebuild("456", "654", "", {{1, 3, 1}, {1, 2, 2}, {1, 1, 3}})
                               .Rebuild("789", "89!", "!", {{2, 2, 1}, {0, 1, 4}})
                               .End();
  progressTotal = 0;
  // The literal consumes old "0123". The copies write old bytes 3, 2 and 1 of "456" to make "654".
  // "789" gives "89" plus the pool byte "!", closed by a copy at destination 4.
  EXPECT_EQ(Apply(diff, old), "new-65489!");
  // The end block is read after the last report.
  EXPECT_EQ(progressTotal, static_cast<std::int64_t>(diff.size()) - 9);
}

TEST(DiffTest, MadeStreamsRebuildLargeFiles) {
  // With a fixed seed, the data and the 50 '#' overwrites are the same on every run. next drops
  // old bytes 0..999 and 301000..349999 and inserts text between the two kept runs.
  std::mt19937 rng(3);
  std::string old(700000, '\0');
  for (char& c : old) c = static_cast<char>(rng() % 64);
  std::string next = old.substr(1000, 300000) + "inserted text" + old.substr(350000);
  for (int i = 0; i < 50; ++i) next[rng() % next.size()] = '#';
  EXPECT_EQ(Apply(DiffBuilder::Make(old, next), old), next);
}

TEST(DiffTest, LiteralWithWrongCrcWritesNothingOfItsBlock) {
  // The CRC is taken over "secone", so the second block's check fails.
  const std::string diff = DiffBuilder().Literal("first").LiteralWithCrc("second", Crc32("secone")).End();
  std::string written;
  EXPECT_THROW(Apply(diff, "", &written), vr::Exception);
  EXPECT_EQ(written, "first");
}

// Every kind of bad difference data is refused as "CRC Error", without
// reading or writing outside the block buffers.
TEST(DiffTest, BadDataIsRefused) {
  const std::string old = "abcdefghij";
  // The declared pool and instruction sizes match the bytes given, and the old run's CRC is
  // correct. Each case made with raw therefore differs from an accepted block only in its pool and
  // instructions.
  const auto raw = [](std::int32_t oldLength, std::string_view pool, const std::vector<DiffInstruction>& list,
                      std::string_view oldRun) {
    const std::string bytes = DiffBuilder::Instructions(list);
    return DiffBuilder()
        .RebuildRaw(oldLength, 0, Crc32(oldRun), pool, bytes, static_cast<std::int32_t>(pool.size()),
                    static_cast<std::int32_t>(bytes.size()))
        .End();
  };
  // {1,3,1} puts "c" first and {2,1,2} puts "ab" after it, giving "cab".
  const std::string good = DiffBuilder().Literal("hello").Rebuild("abc", "cab", "", {{1, 3, 1}, {2, 1, 2}}).End();
  struct Case {
    const char* what;
    std::string diff;
  };
  // Hand-built headers use 32-bit little-endian fields. The 2 MiB limit is 2097152 bytes, so each
  // "above the limit" case uses 2097153. Read as signed, 0xFFFFFFFF is -1 and 0x80000000 is the
  // most negative value.
  const Case cases[] = {
      {"kind 2", Le32(0) + std::string(1, '\2') + Le32(5)},
      {"old run larger than the limit", Le32(2 * 1024 * 1024 + 1) + std::string(1, '\0') + Le32(0)},
      {"negative old run", Le32(0xFFFFFFFFu) + std::string(1, '\0') + Le32(0)},
      {"old file shorter than the old run", DiffBuilder().Literal("x", 11).End()},
      {"literal above the limit", Le32(0) + std::string(1, '\0') + Le32(2 * 1024 * 1024 + 1) + Le32(0)},
      {"negative literal length", Le32(0) + std::string(1, '\0') + Le32(0x80000000u) + Le32(0)},
      {"old run fails its CRC", DiffBuilder().RebuildRaw(3, 0, Crc32("abd"), "", "", 0, 0).End()},
      {"pool above the limit", DiffBuilder().RebuildRaw(0, 0, 0, "", "", 2 * 1024 * 1024 + 1, 0).End()},
      {"instruction list above the limit", DiffBuilder().RebuildRaw(0, 0, 0, "", "", 0, 0x7FFFFFFF).End()},
      {"copy before the old run", raw(3, "", {{1, 0, 1}}, "abc")},
      {"copy past the old run", raw(3, "", {{2, 3, 1}}, "abc")},
      {"gap past the pool", raw(3, "pq", {{1, 1, 4}}, "abc")},
      {"decreasing destination", raw(3, "pq", {{1, 1, 3}, {1, 1, 2}}, "abc")},
      // Taken in any order, these instructions would give "pqaa": the CRC
      // of that text does not make them acceptable.
      {"decreasing destination with the CRC of what it would give",
       DiffBuilder()
           .RebuildRaw(3, Crc32("pqaa"), Crc32("abc"), "pq", DiffBuilder::Instructions({{1, 1, 3}, {1, 1, 2}}), 2, 20)
           .End()},
      {"rebuilt block fails its CRC", DiffBuilder().RebuildRaw(3, 1234, Crc32("abc"), "", "", 0, 0).End()},
      {"no end block", DiffBuilder().Literal("hello").Unfinished()},
      {"cut in a field", good.substr(0, 6)},
      {"cut in the data", good.substr(0, 16)},
      {"cut before the end block's length", good.substr(0, good.size() - 1)},
      {"empty", ""},
  };
  // Every case shares the 10-byte old text, so Literal("x", 11) asks for one old byte more than
  // exists.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectCrcError(c.diff, old);
  }
  // The intact stream is accepted, so its truncated copies above fail only because they are cut.
  EXPECT_EQ(Apply(good, old), "hellocab");

  // Copies that would fill the rebuilt block past 2 MiB.
  const std::string bigOld(65535, 'z');
  std::vector<DiffInstruction> list;
  // Destinations 1, 65536, … follow each other without gaps. 32 copies fill 2097120 bytes, under 2
  // MiB, and the 33rd brings the total to 2162655.
  for (std::int32_t k = 0; k < 33; ++k) list.push_back({65535, 1, k * 65535 + 1});
  ExpectCrcError(raw(65535, "", list, bigOld), bigOld);
}

}  // namespace
