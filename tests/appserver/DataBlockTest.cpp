// Blocks and values byte for byte: the worked examples and the edge cases of
// the wire format, encoded and decoded, and a table of malformed values that
// must each be refused with a clear error.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "BlockBytes.h"
#include "appserver/uvrSCONNECT.h"

using namespace vr;
using namespace vrtest;
using platform::VarType;

namespace {

// An interpreter that sends nothing (reading objects makes proxies only).
struct Codec {
  TDataBlockInterpreter interpreter{nullptr, "Sockets"};

  // Encodes one value into a fresh block and returns only its data area as spaced hex. The
  // expected strings therefore start at the type word and leave out the 8-byte header.
  std::string Encode(const Variant& v) {
    IDataBlockPtr block = TDataBlock::Create();
    interpreter.WriteValue(v, *block);
    return HexText(DataBytes(*block));
  }
  // Loads the hex into a fresh block's data area and reads one value from it. With wholeBlock set
  // it also expects Remaining() to reach 0, so a decoder that left bytes unread, or a row with
  // stray bytes after its value, fails here.
  Variant Decode(const std::string& hex, ValueFlags* flags = nullptr, bool wholeBlock = true) {
    const std::vector<std::uint8_t> bytes = Hex(hex);
    IDataBlockPtr block = TDataBlock::Create();
    block->WriteData(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    Variant v = interpreter.ReadValue(*block, flags);
    if (wholeBlock) {
      EXPECT_EQ(block->Remaining(), 0) << hex;
    }
    return v;
  }
};

// A 2x3 integer array with bounds [0..1][0..2], whose memory holds six little-endian 32-bit values
// 0 to 5. On the wire it goes as the type word with 0x2000 set, a dimension count of 2, both low
// bounds, both high bounds, then a byte count of 6 x 4 = 24 (18 hex) and the 24 bytes.
VariantArray IntMatrix() {
  VariantArray a;
  a.elementType = platform::varInteger;
  a.bounds = {{0, 1}, {0, 2}};
  for (std::int32_t i = 0; i < 6; ++i) {
    // Only the first byte of each 4-byte element is set, which is the whole value while i stays
    // below 256.
    for (int b = 0; b < 4; ++b) a.memory.push_back(static_cast<std::uint8_t>(b == 0 ? i : 0));
  }
  return a;
}

// Elements of a string array are held as Variants in items, not in memory. On the wire each goes
// as a full value with its own type code, and no byte count comes before them.
VariantArray StringArray() {
  VariantArray a;
  a.elementType = platform::varOleStr;
  a.bounds = {{1, 2}};
  a.items = {Variant("x"), Variant("yz")};
  return a;
}

}  // namespace

TEST(DataBlockTest, GoldenValuesEncodeAndDecode) {
  Variant text("ab"), seven(7), answer(42);
  struct Row {
    const char* name;
    Variant value;
    const char* bytes;
    Variant decoded;  // what reading the bytes gives
  };
  // Simple copies two raw bytes from this address; -2 in little-endian order is FE FF, as the row
  // expects.
  const std::int16_t minusTwo = -2;
  // Every value is a little-endian 32-bit type word followed by its content; 0x4000 in that word
  // marks a reference and 0x2000 an array. A reference is written as what it points at with the
  // bit set, and it reads back as a plain value, which is why decoded differs from value in those
  // rows. String counts are in 16-bit units: ação takes 4, and the one character beyond the basic
  // plane takes 2 as a surrogate pair.
  const std::vector<Row> rows = {
      {"Boolean true", Variant(true), "0B 00 00 00 FF FF", Variant(true)},
      {"Boolean false", Variant(false), "0B 00 00 00 00 00", Variant(false)},
      {"string ab held by reference", Variant::ByRef(platform::varOleStr, text), "08 40 00 00 02 00 00 00 61 00 62 00",
       Variant("ab")},
      {"variant held by reference holding 7", Variant::ByRefVariant(seven), "00 40 00 00 03 00 00 00 07 00 00 00",
       Variant(7)},
      {"integer held by reference", Variant::ByRef(platform::varInteger, answer), "03 40 00 00 2A 00 00 00",
       Variant(42)},
      {"empty string", Variant(""), "08 00 00 00 00 00 00 00", Variant("")},
      {"accented text", Variant("ação"), "08 00 00 00 04 00 00 00 61 00 E7 00 E3 00 6F 00", Variant("ação")},
      {"text beyond the basic plane", Variant("\xF0\x9F\x98\x80"), "08 00 00 00 02 00 00 00 3D D8 00 DE",
       Variant("\xF0\x9F\x98\x80")},
      {"null", Variant::Null(), "01 00 00 00", Variant::Null()},
      {"empty", Variant(), "00 00 00 00", Variant()},
      {"code 14 travels alone", Variant::OfType(14), "0E 00 00 00", Variant::OfType(14)},
      {"code 15 travels alone", Variant::OfType(15), "0F 00 00 00", Variant::OfType(15)},
      {"16-bit integer", Variant::Simple(platform::varSmallint, &minusTwo, 2), "02 00 00 00 FE FF",
       Variant::Simple(platform::varSmallint, &minusTwo, 2)},
      {"double", Variant::Double(1.5), "05 00 00 00 00 00 00 00 00 00 F8 3F", Variant::Double(1.5)},
      {"2x3 array of 32-bit integers", Variant::Array(IntMatrix()),
       "03 20 00 00 02 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 02 00 00 00 18 00 00 00 "
       "00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00",
       Variant::Array(IntMatrix())},
      {"array of strings [1..2]", Variant::Array(StringArray()),
       "08 20 00 00 01 00 00 00 01 00 00 00 02 00 00 00 08 00 00 00 01 00 00 00 78 00 "
       "08 00 00 00 02 00 00 00 79 00 7A 00",
       Variant::Array(StringArray())},
  };
  // Each row gets a fresh interpreter and is checked both ways. The decoded bytes are compared
  // with decoded rather than with value.
  for (const Row& row : rows) {
    Codec codec;
    EXPECT_EQ(codec.Encode(row.value), row.bytes) << row.name;
    EXPECT_TRUE(codec.Decode(row.bytes) == row.decoded) << row.name;
  }
}

TEST(DataBlockTest, FreeObjectCallAndEmptyBlock) {
  // Captures the bytes of each block handed to Send and returns no reply block.
  struct Recorder : ISendDataBlock {
    std::vector<std::vector<std::uint8_t>> sent;
    IDataBlockPtr Send(const IDataBlockPtr& data, bool) override {
      sent.push_back(BlockBytes(*data));
      return nullptr;
    }
  } recorder;
  TDataBlockInterpreter interpreter(&recorder, "Sockets");
  interpreter.RequestFreeObject(0);
  ASSERT_EQ(recorder.sent.size(), 1u);
  // BlockBytes includes the header: the action word, a data size of 8, then the integer value 0 as
  // the object index.
  EXPECT_EQ(HexText(recorder.sent[0]), "05 DA 00 00 08 00 00 00 03 00 00 00 00 00 00 00");

  IDataBlockPtr empty = TDataBlock::Create();
  // A new block is all header, with an action word of zero and a data size of zero.
  EXPECT_EQ(HexText(BlockBytes(*empty)), "00 00 00 00 00 00 00 00");
  EXPECT_EQ(empty->GetHeaderSize(), 8);
}

TEST(DataBlockTest, ReadFlagsOfReferenceForms) {
  Codec codec;
  ValueFlags flags;
  // A variant held by reference that wraps a string sets both flags and decodes to the inner
  // string.
  EXPECT_TRUE(codec.Decode("00 40 00 00 08 00 00 00 01 00 00 00 61 00", &flags) == Variant("a"));
  EXPECT_TRUE(flags.byRef);
  EXPECT_TRUE(flags.isVariant);
  // A string held by reference, with no variant around it, sets byRef alone.
  EXPECT_TRUE(codec.Decode("08 40 00 00 01 00 00 00 61 00", &flags) == Variant("a"));
  EXPECT_TRUE(flags.byRef);
  EXPECT_FALSE(flags.isVariant);
  // A Boolean's two bytes are taken as they come.
  const Variant odd = codec.Decode("0B 00 00 00 01 00");
  // The byte stays 1 rather than being turned into FF FF, yet it still reads as true.
  EXPECT_EQ(odd.Data()[0], 1);
  EXPECT_TRUE(odd.ToBoolean());
}

// Codes without content read as a value of that code alone (the reference
// bit dropped), whatever follows them.
TEST(DataBlockTest, CodesWithoutContentAreRead) {
  // Codes 0C, 0E and 0F, with and without 0x4000. The expected type is the code without the
  // reference bit, while byRef still reports whether the bit was set.
  const struct {
    const char* bytes;
    std::uint16_t type;
    bool byRef;
  } rows[] = {
      {"0C 00 00 00", platform::varVariant, false},
      {"0C 40 00 00", platform::varVariant, true},
      {"0E 40 00 00", 14, true},
      {"0F 00 00 00", 15, false},
  };
  for (const auto& row : rows) {
    TDataBlockInterpreter interpreter{nullptr, "Sockets"};
    // An integer 7 follows each code, so the second ReadValue proves that reading the code took
    // exactly its four bytes.
    const std::vector<std::uint8_t> bytes = Hex(std::string(row.bytes) + " 03 00 00 00 07 00 00 00");
    IDataBlockPtr block = TDataBlock::Create();
    block->WriteData(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    ValueFlags flags;
    const Variant value = interpreter.ReadValue(*block, &flags);
    EXPECT_EQ(value.Type(), row.type) << row.bytes;
    EXPECT_EQ(flags.byRef, row.byRef) << row.bytes;
    EXPECT_FALSE(flags.isVariant) << row.bytes;
    // The next value is read whole: nothing of it was taken.
    EXPECT_TRUE(interpreter.ReadValue(*block) == Variant(7)) << row.bytes;
  }
}

TEST(DataBlockTest, ValuesThatCannotBeWritten) {
  Codec codec;
  // An object Variant over a null pointer is enough here. The message prints the whole type word
  // in four hex digits, reference bit included.
  Variant object(std::shared_ptr<IDispatch>{});
  const struct {
    Variant value;
    const char* message;
  } rows[] = {
      {Variant::ByRef(platform::varDispatch, object), "Tipo de variante: 4009 não suportado"},
      {Variant::OfType(platform::varVariant), "Tipo de variante: 000C não suportado"},
      {Variant::OfType(platform::varUnknown), "Tipo de variante: 000D não suportado"},
      {Variant::OfType(20), "Tipo de variante: 0014 não suportado"},
  };
  // Encode must throw EInterpreterError; reaching ADD_FAILURE means the value was written.
  for (const auto& row : rows) {
    try {
      codec.Encode(row.value);
      ADD_FAILURE() << row.message;
    } catch (const EInterpreterError& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
  }
}

TEST(DataBlockTest, MarkerAndReceivedBuffers) {
  // The check looks at the whole 16-bit action word: DC in the high byte is refused, while DB and
  // DA pass with these low bytes.
  EXPECT_THROW(CheckPacketMarker(0xDC02), Exception);
  EXPECT_NO_THROW(CheckPacketMarker(0xDB7F));
  EXPECT_NO_THROW(CheckPacketMarker(0xDA05));

  // Each buffer is an 8-byte header (the action word, then the declared data size, both
  // little-endian) followed by data. With check set, the declared size must match the bytes given
  // exactly. Without it, a short buffer loads what came and the declared 5 is still returned. A
  // buffer under 8 bytes, or one with a bad marker with or without check, is refused.
  const struct {
    const char* bytes;
    bool check;
    bool valid;
    std::int32_t declared;
    std::int32_t dataSize;
  } rows[] = {
      {"02 DB 00 00 04 00 00 00 01 02 03 04", true, true, 4, 4},
      {"02 DB 00 00 00 00 00 00", true, true, 0, 0},
      {"02 DB 00 00 05 00 00 00 01 02 03 04", true, false, 0, 0},  // one byte short
      {"02 DB 00 00 05 00 00 00 01 02 03 04", false, true, 5, 4},  // the rest may follow
      {"02 DB 00 00 04 00", true, false, 0, 0},                    // under 8 bytes
      {"02 DC 00 00 00 00 00 00", false, false, 0, 0},             // bad marker
  };
  for (const auto& row : rows) {
    TDataBlock block;
    const std::vector<std::uint8_t> bytes = Hex(row.bytes);
    if (!row.valid) {
      try {
        block.LoadFromBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), row.check);
        ADD_FAILURE() << row.bytes;
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), kInvalidPacketText) << row.bytes;
      }
      continue;
    }
    // The return value is the declared size, which can exceed GetDataSize when check is off.
    EXPECT_EQ(block.LoadFromBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), row.check), row.declared);
    EXPECT_EQ(block.GetDataSize(), row.dataSize) << row.bytes;
    // The first two bytes, 02 DB, read little-endian give 0xDB02.
    EXPECT_EQ(block.GetActionWord(), 0xDB02);
  }
}

// One block through writes that grow it past many doublings, a size set and
// then filled as a receive fills it, cuts, resets and reloads: its bytes are
// always those of a plain byte vector taken through the same steps.
TEST(DataBlockTest, BytesSurviveGrowthCutsResetsAndReloads) {
  // A fixed seed, so a failing step number reproduces. The sizes sit around the 8-byte header,
  // just below and above 4096, and at two large values that force repeated growth.
  std::mt19937 random(21);
  const std::int32_t sizes[] = {0, 1, 7, 8, 9, 4095, 4097, 70000, 300000};
  auto bytes = [&](std::int32_t n) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(n));
    for (auto& b : v) b = static_cast<std::uint8_t>(random());
    return v;
  };
  TDataBlock block;
  std::vector<std::uint8_t> data;  // the data area
  // Where the next WriteData lands in the model. It mirrors the block's write position, which
  // SetDataSize pulls back only when the new size falls below it.
  std::size_t writeAt = 0;
  for (int step = 0; step < 300; ++step) {
    const std::int32_t n = sizes[random() % std::size(sizes)];
    switch (random() % 5) {
      case 0:
      case 1: {
        const auto more = bytes(n);
        block.WriteData(more.data(), n);
        // A write inside the existing data overwrites it and grows the area only by what passes
        // the end.
        if (writeAt + more.size() > data.size()) data.resize(writeAt + more.size());
        std::copy(more.begin(), more.end(), data.begin() + static_cast<std::ptrdiff_t>(writeAt));
        writeAt += more.size();
        break;
      }
      case 2: {
        // A new size; the bytes it adds are written by the caller.
        const std::size_t old = data.size();
        // The added bytes are not known after SetDataSize, so the block and the model get the same
        // random bytes before they are compared.
        block.SetDataSize(n);
        data.resize(static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) > old) {
          const auto fill = bytes(n - static_cast<std::int32_t>(old));
          // The data area starts 8 bytes into the buffer, after the header.
          std::copy(fill.begin(), fill.end(), block.GetBuffer() + 8 + old);
          std::copy(fill.begin(), fill.end(), data.begin() + static_cast<std::ptrdiff_t>(old));
        }
        writeAt = std::min(writeAt, data.size());
        break;
      }
      case 3:
        // Reset empties the data area and moves the write position back to 0.
        block.Reset();
        data.clear();
        writeAt = 0;
        break;
      case 4: {
        // A header with marker 02 DB and a declared size of 0. Check is false, so the mismatch
        // with the data that follows is accepted, as in the received-buffer table.
        std::vector<std::uint8_t> whole = {0x02, 0xDB, 0, 0, 0, 0, 0, 0};
        data = bytes(n);
        whole.insert(whole.end(), data.begin(), data.end());
        block.LoadFromBuffer(whole.data(), static_cast<std::int32_t>(whole.size()), false);
        // After a reload, the next write appends after the loaded data.
        writeAt = data.size();
        break;
      }
    }
    ASSERT_EQ(block.GetDataSize(), static_cast<std::int32_t>(data.size())) << step;
    // GetStream is the header plus the data, so the data is compared from offset 8.
    const auto stream = block.GetStream();
    ASSERT_EQ(stream.size(), data.size() + 8) << step;
    ASSERT_TRUE(std::equal(data.begin(), data.end(), stream.begin() + 8)) << step;
  }
}

TEST(DataBlockTest, CopyByReferenceKeepsOrReplaces) {
  Variant text("old"), number(1), any("x");
  // The value is written into the variable that the reference names. Typed string and typed
  // integer targets take the new content, while the variant reference takes the new value with its
  // own type, Boolean.
  TDataBlockInterpreter::CopyByReference(Variant("new"), Variant::ByRef(platform::varOleStr, text));
  TDataBlockInterpreter::CopyByReference(Variant(5), Variant::ByRef(platform::varInteger, number));
  TDataBlockInterpreter::CopyByReference(Variant(true), Variant::ByRefVariant(any));
  EXPECT_EQ(text.Text(), "new");
  EXPECT_EQ(number.AsInt32(), 5);
  EXPECT_TRUE(any == Variant(true));
  // Empty and null leave typed storage as it was.
  TDataBlockInterpreter::CopyByReference(Variant::Null(), Variant::ByRef(platform::varOleStr, text));
  EXPECT_EQ(text.Text(), "new");
}

// Each of these data areas breaks the format; reading it gives the error,
// never a crash, a sanitizer report or a large allocation.
TEST(DataBlockTest, MalformedValuesAreRefused) {
  // Forty variant-by-reference type words wrap a single integer 1, and the table expects the depth
  // to be refused.
  const std::string deep = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "00 40 00 00 ";
    return s + "03 00 00 00 01 00 00 00";
  }();
  // Array rows follow the layout shown for IntMatrix: dimension count, all low bounds, all high
  // bounds, then, for fixed-size elements, a byte count that must equal the element count times
  // the element size. For example, two 32-bit elements need 8, so 4 is refused; one element needs
  // 4, so 8 is refused. The two-dimension row asks for 65536 x 65536 strings.
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } rows[] = {
      {"type code cut short", "03 00", kInvalidPacketText},
      {"integer cut short", "03 00 00 00 01 00", kInvalidPacketText},
      {"string longer than the block", "08 00 00 00 05 00 00 00 61 00", kInvalidPacketText},
      {"negative string count", "08 00 00 00 FF FF FF FF", kInvalidPacketText},
      {"huge string count", "08 00 00 00 FF FF FF 7F 61 00", kInvalidPacketText},
      {"object index missing", "09 00 00 00", kInvalidPacketText},
      {"unknown kind", "14 00 00 00 00 00 00 00", "Tipo de variante: 0014 não suportado"},
      {"unknown interface", "0D 00 00 00", "Tipo de variante: 000D não suportado"},
      {"bits above the code", "03 00 01 00 01 00 00 00", "Tipo de variante: 10003 não suportado"},
      {"array without dimensions", "03 20 00 00 00 00 00 00 00 00 00 00", kInvalidPacketText},
      {"array with negative dimensions", "03 20 00 00 FF FF FF FF", kInvalidPacketText},
      {"array with 33 dimensions", "03 20 00 00 21 00 00 00", kInvalidPacketText},
      {"array bounds cut short", "03 20 00 00 02 00 00 00 00 00 00 00", kInvalidPacketText},
      {"array with high below low", "03 20 00 00 01 00 00 00 05 00 00 00 00 00 00 00 00 00 00 00", kInvalidPacketText},
      {"oversized array", "03 20 00 00 01 00 00 00 00 00 00 00 FE FF FF 7F F8 FF FF FF", kInvalidPacketText},
      {"oversized array in two dimensions",
       "08 20 00 00 02 00 00 00 00 00 00 00 00 00 00 00 FF FF 00 00 FF FF 00 00", kInvalidPacketText},
      {"byte count below the elements",
       "03 20 00 00 01 00 00 00 00 00 00 00 01 00 00 00 04 00 00 00 01 00 00 00", kInvalidPacketText},
      {"byte count above the elements",
       "03 20 00 00 01 00 00 00 00 00 00 00 00 00 00 00 08 00 00 00 01 00 00 00 02 00 00 00", kInvalidPacketText},
      {"byte count past the end",
       "03 20 00 00 01 00 00 00 00 00 00 00 01 00 00 00 08 00 00 00 01 00 00 00", kInvalidPacketText},
      {"array of error codes", "0A 20 00 00 01 00 00 00 00 00 00 00 00 00 00 00 04 00 00 00 01 00 00 00",
       "Tipo de variante: 200A não suportado"},
      {"array of strings holding an integer",
       "08 20 00 00 01 00 00 00 00 00 00 00 00 00 00 00 03 00 00 00 01 00 00 00", kInvalidPacketText},
      {"array of strings cut short", "08 20 00 00 01 00 00 00 00 00 00 00 01 00 00 00 08 00 00 00 00 00 00 00",
       kInvalidPacketText},
      {"nesting 40 deep", deep, kInvalidPacketText},
  };
  for (const auto& row : rows) {
    Codec codec;
    try {
      codec.Decode(row.bytes, nullptr, false);
      ADD_FAILURE() << row.name << " was read";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), row.message) << row.name;
    }
  }
}

namespace {

// Appends the value as four little-endian bytes, the form of every count and code on the wire.
void PutInt32(std::vector<std::uint8_t>& bytes, std::int32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
}

// A one-dimensional array of `count` elements of `kind`, each encoded as
// `element`.
std::vector<std::uint8_t> ArrayOf(std::uint16_t kind, std::int32_t count, const std::vector<std::uint8_t>& element) {
  std::vector<std::uint8_t> bytes;
  // The type word with the array bit, one dimension, low bound 0 and high bound count - 1. The
  // elements then follow one after another with no byte count, as for variant and string arrays.
  PutInt32(bytes, 0x2000 | kind);
  PutInt32(bytes, 1);
  PutInt32(bytes, 0);
  PutInt32(bytes, count - 1);
  for (std::int32_t i = 0; i < count; ++i) bytes.insert(bytes.end(), element.begin(), element.end());
  return bytes;
}

// Each char becomes one 16-bit unit with a zero high byte, so this holds only for ASCII text.
std::vector<std::uint8_t> StringValue(const std::string& ascii) {
  std::vector<std::uint8_t> bytes;
  PutInt32(bytes, 8);
  PutInt32(bytes, static_cast<std::int32_t>(ascii.size()));
  for (char c : ascii) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  return bytes;
}

}  // namespace

// Every element of an array becomes a value object of its own, however few
// bytes it took on the wire: what the values of one block may take is
// bounded by the size of the block, and a block past that is refused before
// the room for its elements is taken.
TEST(DataBlockTest, DecodingIsBoundedByTheBytesReceived) {
  // An empty value or a null takes 4 bytes, an empty string 8 and emptyArray 16. The refused rows
  // give 400,000 to 800,000 bytes for 50,000 to 100,000 elements, while 50,000 strings of 50 bytes
  // each pass. The same element count can therefore pass or fail depending on the bytes behind it.
  const std::vector<std::uint8_t> empty = {0, 0, 0, 0};
  const std::vector<std::uint8_t> null = {1, 0, 0, 0};
  // A variant array with high bound -1 below low bound 0 has zero elements and is accepted, unlike
  // a high bound more than one below the low.
  const std::vector<std::uint8_t> emptyArray = {0x0C, 0x20, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool accepted;
  } rows[] = {
      {"100,000 empty values", ArrayOf(platform::varVariant, 100000, empty), false},
      {"100,000 nulls", ArrayOf(platform::varVariant, 100000, null), false},
      {"100,000 empty strings", ArrayOf(platform::varOleStr, 100000, StringValue("")), false},
      {"50,000 empty arrays", ArrayOf(platform::varVariant, 50000, emptyArray), false},
      {"1,000 empty values", ArrayOf(platform::varVariant, 1000, empty), true},
      {"50,000 names of servers", ArrayOf(platform::varOleStr, 50000, StringValue("servidor-de-aplicacao")), true},
  };
  for (const auto& row : rows) {
    TDataBlockInterpreter interpreter(nullptr, "Sockets");
    IDataBlockPtr block = TDataBlock::Create();
    block->WriteData(row.bytes.data(), static_cast<std::int32_t>(row.bytes.size()));
    try {
      const Variant value = interpreter.ReadValue(*block);
      EXPECT_TRUE(row.accepted) << row.name << " was read";
      EXPECT_TRUE(value.IsArray()) << row.name;
    } catch (const EInterpreterError& e) {
      EXPECT_FALSE(row.accepted) << row.name << ": " << e.what();
      EXPECT_STREQ(e.what(),
                   "Bloco de dados recusado: seus valores ocupariam mais memória do que o tamanho recebido permite")
          << row.name;
    }
  }
}
