// Bounded random-mutation run over block decoding: valid blocks from the
// encoder, damaged at random, must give values or an error of the system's
// kind, never a crash, a sanitizer report or a huge allocation. Fixed seed;
// stops after a number of rounds or a few seconds, whichever comes first.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "BlockBytes.h"
#include "BlockReading.h"

using namespace vr;
using namespace vrtest;

namespace {

// Builds four encoded blocks from fixed value lists covering strings, references to a string, an
// integer and a variant, string, smallint and variant arrays, a double, null and empty. Each block
// is stamped with ResultSig | actInvoke before its bytes are taken.
std::vector<std::vector<std::uint8_t>> Seeds() {
  TDataBlockInterpreter interpreter(nullptr, "Sockets");
  Variant text("referência"), number(7), inner(Variant("x"));
  VariantArray strings;
  strings.elementType = platform::varOleStr;
  strings.bounds = {{0, 2}};
  strings.items = {Variant("a"), Variant(""), Variant("ção")};
  VariantArray matrix;
  matrix.elementType = platform::varSmallint;
  matrix.bounds = {{1, 2}, {0, 1}};
  // Four smallint elements in a 2x2 array take 8 bytes, all set to 0x11.
  matrix.memory.assign(8, 0x11);
  VariantArray variants;
  variants.elementType = platform::varVariant;
  variants.bounds = {{0, 1}};
  variants.items = {Variant(5), Variant::Array(strings)};
  const std::vector<std::vector<Variant>> sets = {
      {Variant(0), Variant("GetDadosRequisitosBanco5")},
      {Variant(0), Variant(3), Variant(1), Variant(true), Variant(2), Variant(0),
       Variant::ByRef(platform::varOleStr, text), Variant::ByRef(platform::varInteger, number)},
      {Variant(0), Variant::ByRefVariant(inner), Variant::Array(strings), Variant::Double(2.5)},
      {Variant::Array(matrix), Variant::Array(variants), Variant::Null(), Variant()},
  };
  std::vector<std::vector<std::uint8_t>> seeds;
  for (const auto& values : sets) {
    IDataBlockPtr block = TDataBlock::Create();
    for (const Variant& v : values) interpreter.WriteValue(v, *block);
    block->SetActionWord(ResultSig | actInvoke);
    seeds.push_back(BlockBytes(*block));
  }
  return seeds;
}

std::vector<std::uint8_t> Mutate(std::vector<std::uint8_t> data, std::mt19937& rng) {
  // One to four mutations per input, each picking one of five kinds.
  const int changes = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < changes; ++i) {
    const std::size_t size = data.size();
    // at() gives 0 on an empty buffer, so the insert case still has a valid position; the other
    // cases check the size first.
    const auto at = [&] { return size == 0 ? std::size_t{0} : rng() % size; };
    switch (rng() % 5) {
      case 0:
        if (size > 0) data[at()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        if (size > 0) data[at()] = static_cast<std::uint8_t>(rng());
        break;
      case 2: {
        // An interesting 32-bit word at an aligned place: counts and codes.
        static const std::uint32_t words[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x2000u, 0x4000u, 0x400Cu,
                                              0x200Cu,     0x0Du,       64u,         0u,      0x6008u};
        if (size >= 4) {
          // Rounds the position down to a multiple of 4. The loop stops at the end, so near a tail
          // shorter than 4 only part of the word is written.
          const std::size_t p = (at() / 4) * 4;
          const std::uint32_t w = words[rng() % (sizeof words / sizeof words[0])];
          for (int b = 0; b < 4 && p + static_cast<std::size_t>(b) < size; ++b) {
            data[p + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(w >> (8 * b));
          }
        }
        break;
      }
      case 3:
        // Cuts the buffer from a random position to its end, which can leave it empty.
        if (size > 0) data.erase(data.begin() + static_cast<std::ptrdiff_t>(at()), data.end());
        break;
      default: {
        // Inserts 1 to 8 random bytes at a random position.
        std::vector<std::uint8_t> bytes(1 + rng() % 8);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(at()), bytes.begin(), bytes.end());
        break;
      }
    }
  }
  return data;
}

}  // namespace

TEST(BlockFuzzTest, DamagedBlocksAreReadOrRefused) {
  const auto seeds = Seeds();
  // Each undamaged seed must read without error and return more than 0, so the run starts from
  // valid input.
  for (const auto& seed : seeds) EXPECT_GT(ReadWholeBlock(seed.data(), seed.size()), 0u);
  std::mt19937 rng(20240611);
  const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  int read = 0, refused = 0;
  // Bounded by 60,000 rounds or 4 seconds, whichever ends first.
  for (int round = 0; round < 60000 && std::chrono::steady_clock::now() < stop; ++round) {
    const auto damaged = Mutate(seeds[rng() % seeds.size()], rng);
    try {
      ReadWholeBlock(damaged.data(), damaged.size());
      ++read;
    } catch (const Exception&) {
      ++refused;
    }
  }
  // Both outcomes must occur, so the mutations neither all break the input nor all leave it
  // readable.
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0);
}
