#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <sstream>

#include "core/files/Common.h"
#include "core/text/aCRC32.h"
#include "core/files/uvrUpdFileUtil.h"
#include "support/TempDir.h"

using namespace vr;

namespace {

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

TEST(CRC32Test, CheckValueAndEmpty) {
  EXPECT_EQ(CRC32Buffer("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(CrcText(CRC32Buffer("123456789", 9)), "-873187034");
  EXPECT_EQ(CrcText(0x7FFFFFFFu), "2147483647");
  EXPECT_EQ(CRC32Buffer("", 0), 0u);
  EXPECT_EQ(CRC32Update("abc", 0x12345678u, 0), 0x12345678u);
  EXPECT_EQ(Crc32Table[0], 0u);
  EXPECT_EQ(Crc32Table[1], 0x77073096u);
}

TEST(CRC32Test, FastFormAgreesWithTableAndZlibAtEveryLengthAndAlignment) {
  const std::string data = RandomBytes(4096 + 64, 7);
  for (size_t offset = 0; offset < 17; ++offset) {
    for (size_t len : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 79u, 80u, 127u, 128u, 255u, 1000u, 4096u}) {
      const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + offset;
      const uint32_t expected = static_cast<uint32_t>(::crc32(0, p, static_cast<uInt>(len)));
      EXPECT_EQ(CRC32Buffer(p, len), expected) << offset << "/" << len;
      EXPECT_EQ(CRC32Final(CRC32UpdateReference(p, CRC32Init(), len)), expected);
      EXPECT_EQ(CRC32Final(CRC32UpdateByTables(p, CRC32Init(), len)), expected);
    }
  }
}

TEST(CRC32Test, PiecewiseEqualsWhole) {
  const std::string data = RandomBytes(100000, 3);
  for (size_t cut : {0u, 1u, 7u, 65520u, 99999u}) {
    uint32_t crc = CRC32Update(data.data(), CRC32Init(), cut);
    crc = CRC32Update(data.data() + cut, crc, data.size() - cut);
    EXPECT_EQ(CRC32Final(crc), CRC32Buffer(data.data(), data.size())) << cut;
  }
}

TEST(CRC32Test, StreamCoversTheRestAndKeepsPosition) {
  for (size_t size : {0u, 1u, 65519u, 65520u, 65521u, 200000u}) {
    const std::string data = RandomBytes(size, static_cast<unsigned>(size));
    std::istringstream stream(data);
    EXPECT_EQ(CRC32Stream(stream), CRC32Buffer(data.data(), data.size())) << size;
    EXPECT_EQ(stream.tellg(), 0);
    if (size > 10) {
      stream.seekg(10);
      EXPECT_EQ(CRC32Stream(stream), CRC32Buffer(data.data() + 10, data.size() - 10));
      EXPECT_EQ(stream.tellg(), 10);
      char next = 0;
      stream.read(&next, 1);  // still readable from where it was
      EXPECT_EQ(next, data[10]);
    }
  }
}

// A stream whose reads fail after some bytes.
class FailingBuffer : public std::stringbuf {
 public:
  explicit FailingBuffer(const std::string& s) : std::stringbuf(s) {}
 protected:
  std::streamsize xsgetn(char* s, std::streamsize n) override {
    if (++reads_ > 1) throw std::runtime_error("disk error");
    return std::stringbuf::xsgetn(s, n);
  }
 private:
  int reads_ = 0;
};

TEST(CRC32Test, StreamRestoresPositionOnReadError) {
  FailingBuffer buffer(RandomBytes(200000, 1));
  std::istream stream(&buffer);
  stream.exceptions(std::ios::badbit);
  stream.seekg(5);
  EXPECT_ANY_THROW(CRC32Stream(stream));
  EXPECT_EQ(stream.tellg(), 5);
}

TEST(CRC32Test, FileChecksum) {
  vrtest::TempDir dir;
  const std::string data = RandomBytes(70000, 9);
  vrtest::WriteFile(dir.File("a.bin"), data);
  vrtest::WriteFile(dir.File("empty.bin"), "");
  EXPECT_EQ(CalcularCRCArquivo(dir.File("a.bin")), CRC32Buffer(data.data(), data.size()));
  EXPECT_EQ(CalcularCRCArquivo(dir.File("empty.bin")), 0u);
  EXPECT_THROW(CalcularCRCArquivo(dir.File("missing.bin")), std::exception);
}

}  // namespace
