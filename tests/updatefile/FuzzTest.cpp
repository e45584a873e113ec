// Bounded random-mutation runs over the LH5 decoder and the update-file
// reader: valid inputs from the builders, damaged at random, must give an
// error of the system's kind or a result, never a crash, a sanitizer report
// or a write outside the base folder. Each run has a fixed seed, always does
// its minimum number of rounds, and goes on beyond it for a few seconds, up
// to a maximum.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <streambuf>

#include "Oracles.h"
#include "UpdateFolder.h"
#include "builders/DiffBuilder.h"
#include "builders/Lh5Encoder.h"
#include "builders/UpdateFileBuilder.h"
#include "core/files/Common.h"
#include "updatefile/DoUpdate.h"
#include "updatefile/Lh5Unit.h"
#include "updatefile/UpdateGlobals.h"

using namespace vrtest;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Counts what is written and keeps nothing.
class CountingBuffer : public std::streambuf {
 public:
  std::size_t count = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    count += static_cast<std::size_t>(n);
    return n;
  }
  int_type overflow(int_type c) override {
    ++count;
    return traits_type::not_eof(c);
  }
};

std::string Mutate(std::string data, std::mt19937& rng) {
  const int changes = 1 + static_cast<int>(rng() % 6);
  for (int i = 0; i < changes; ++i) {
    const std::size_t size = data.size();
    const auto at = [&] { return size == 0 ? std::size_t{0} : rng() % size; };
    switch (rng() % 6) {
      case 0:
        if (size > 0) data[at()] = static_cast<char>(data[at()] ^ (1 << (rng() % 8)));
        break;
      case 1:
        if (size > 0) data[at()] = static_cast<char>(rng());
        break;
      case 2: {
        std::string bytes(1 + rng() % 8, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        data.insert(at(), bytes);
        break;
      }
      case 3:
        if (size > 0) data.erase(at(), 1 + rng() % 16);
        break;
      case 4:
        data.resize(at());
        break;
      default:
        if (size > 8) {
          const std::size_t from = at();
          const std::size_t length = std::min<std::size_t>(1 + rng() % 32, size - from);
          data.replace(at() % (size - length + 1), length, data.substr(from, length));
        }
        break;
    }
  }
  return data;
}

// Whether to do one more round: always below `minimum`, then while time is
// left, never beyond `maximum`. A slow machine does fewer rounds, never too
// few.
bool MoreRounds(int rounds, int minimum, int maximum, Clock::time_point start, double seconds) {
  if (rounds < minimum) return true;
  return rounds < maximum && std::chrono::duration<double>(Clock::now() - start).count() <= seconds;
}

TEST(FuzzTest, Lh5DecoderSurvivesDamagedStreams) {
  std::mt19937 rng(20240611);
  std::vector<std::string> seeds;
  Lh5Options literals;
  literals.matches = false;
  Lh5Options smallBlocks;
  smallBlocks.blockCodes = 40;
  std::string text;
  while (text.size() < 20000) text += "update file entry " + std::to_string(text.size() % 977) + "\r\n";
  seeds.push_back(Lh5EncodeRaw(text));
  seeds.push_back(Lh5EncodeRaw(text.substr(0, 3000), smallBlocks));
  seeds.push_back(Lh5EncodeRaw(std::string(5000, 'a'), literals));
  seeds.push_back(Lh5EncodeRaw(std::string(9000, '\0')));
  std::vector<std::size_t> lengths = {text.size(), 3000, 5000, 9000};
  const fs::path fixtures = VRUPDATE_LH5_FIXTURES;
  for (const char* name : {"runs.bin", "text.txt", "skewed.bin"}) {
    seeds.push_back(ReadFile((fixtures / "streams" / (std::string(name) + ".lh5")).string()));
    lengths.push_back(fs::file_size(fixtures / "sources" / name));
  }

  const auto start = Clock::now();
  int rounds = 0;
  int decoded = 0;
  for (; MoreRounds(rounds, 101, 20000, start, 2.0); ++rounds) {
    const std::size_t pick = rng() % seeds.size();
    std::size_t length = lengths[pick];
    if (rng() % 8 == 0) length = rng() % (1u << 20);  // a wrong declared length, at most 1 MiB
    std::istringstream in(WithLength(Mutate(seeds[pick], rng), length));
    CountingBuffer sink;
    std::ostream out(&sink);
    try {
      vr::LH5Decompress(in, out);
      EXPECT_EQ(sink.count, length);
      ++decoded;
    } catch (const vr::ECompressedDataError&) {
    }
  }
  RecordProperty("rounds", rounds);
  EXPECT_GT(rounds, 100);
  EXPECT_GT(decoded, 0);
}

TEST(FuzzTest, UpdateFileReaderSurvivesDamagedFiles) {
  std::mt19937 rng(4711);
  const std::string oldDll(3000, 'o');
  std::string newDll = oldDll;
  newDll.replace(1000, 5, "NEW!!");
  const auto seedBuilder = [&](bool allOrNothing) {
    UpdateFileBuilder update;
    update.Options().allOrNothing = allOrNothing;
    update.Group("1", "2")
        .Patch("a.dll", oldDll, newDll)
        .Add("sub\\n.txt", "new file")
        .Delete("b.txt")
        .DeleteThenAdd("c.cfg", "configuration")
        .Other(9, "skip")
        .Group("2", "3")
        .Add("d.txt", "d");
    return update;
  };
  const UpdateFileBuilder seeds[] = {seedBuilder(false), seedBuilder(true)};

  UpdateFolder folder;
  const auto install = [&] {
    fs::remove_all(folder.Base());
    fs::create_directories(folder.Base());
    folder.Put("a.dll", oldDll);
    folder.Put("b.txt", "b");
    folder.Put("c.cfg", "c");
  };
  const auto outsideBefore = Snapshot(folder.Outside());

  const auto start = Clock::now();
  int rounds = 0;
  for (; MoreRounds(rounds, 51, 5000, start, 3.0); ++rounds) {
    const UpdateFileBuilder& seed = seeds[rng() % 2];
    std::string bytes;
    switch (rng() % 3) {
      case 0:  // the container as it is, damaged anywhere
        bytes = Mutate(seed.Build(), rng);
        break;
      case 1:  // a damaged payload in a sound container
        bytes = MakeContainer(Mutate(seed.Payload(), rng), seed.Options());
        break;
      default: {  // damaged compressed data with a matching file CRC
        const std::string good = seed.Build();
        const std::string body = good.substr(19, 6) + Mutate(good.substr(25), rng);
        bytes = good.substr(0, 15) + Le32(Crc32(body)) + body;
        break;
      }
    }
    install();
    folder.Write(bytes);
    const auto installed = Snapshot(folder.Base());
    try {
      vr::ApplyUpdateFile(folder.UpdateFile());
    } catch (const vr::Exception&) {
      // A run that stops with all or nothing leaves the folder as it was.
      if (vr::AllOrNothing) {
        EXPECT_EQ(Snapshot(folder.Base()), installed);
      }
    }
    EXPECT_FALSE(vr::UpdateMessages.empty());
    for (const std::string& name : TemporaryFiles(folder.Base())) {
      const std::string file = fs::path(name).filename().string();
      EXPECT_FALSE(file.starts_with("Upd") || file.starts_with("vr_")) << "left behind: " << name;
    }
    for (const auto& entry : fs::directory_iterator(folder.Root())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "app" || name == "outside" || name == "changes.upd") << "written outside: " << name;
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(Snapshot(folder.Outside()), outsideBefore);
  RecordProperty("rounds", rounds);
  EXPECT_GT(rounds, 50);
}

}  // namespace
