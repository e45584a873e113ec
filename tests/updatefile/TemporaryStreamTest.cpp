/*
 * Tests the temporary file stream and the file signature function. A temporary stream must create
 * its file in the given folder when it is constructed, allow writing, size queries, seeking and
 * reading, and remove the file when destroyed even if nothing was written. A signature must hold
 * the CRC-32 and the size split into high and low halves.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/system/Exception.h"
#include "support/TempDir.h"
#include "updatefile/FileSignature.h"
#include "updatefile/TemporaryFileStream.h"

using namespace vrtest;
namespace fs = std::filesystem;

namespace {

TEST(TemporaryStreamTest, OwnsItsFileFromCreationToDestruction) {
  TempDir dir;
  std::string name;
  {
    vr::TTemporaryFileStream unused(dir.Path());
    name = unused.FileName();
    EXPECT_TRUE(fs::exists(name));
    EXPECT_EQ(fs::path(name).parent_path(), fs::path(dir.Path()));
    EXPECT_TRUE(fs::path(name).filename().string().starts_with("vr_")) << name;  // the program's first letters
  }
  EXPECT_FALSE(fs::exists(name)) << "gone also when never written";
  {
    vr::TTemporaryFileStream stream(dir.Path());
    name = stream.FileName();
    stream << "payload bytes";
    // "payload bytes" is 13 characters; seeking to 8 skips "payload " so the extraction reads the
    // following word.
    EXPECT_EQ(stream.Size(), 13);
    stream.seekg(8);
    std::string word;
    stream >> word;
    EXPECT_EQ(word, "bytes");
  }
  EXPECT_FALSE(fs::exists(name));
  // A folder that does not exist must make construction throw instead of yielding a stream without
  // a file.
  EXPECT_THROW(vr::TTemporaryFileStream(dir.Path() + "/missing"), vr::Exception);
}

TEST(TemporaryStreamTest, FileSignatureIsCrcAndSize) {
  TempDir dir;
  WriteFile(dir.File("nine.txt"), "123456789");
  const vr::TFileSignature signature = vr::GetFileSignature(dir.File("nine.txt"));
  // The standard CRC-32 check value for the nine digits.
  EXPECT_EQ(signature.CRC, 0xCBF43926u);
  EXPECT_EQ(signature.SizeHigh, 0u);
  EXPECT_EQ(signature.SizeLow, 9u);
  WriteFile(dir.File("empty.txt"), "");
  // An empty file yields an all-zero signature, equal to a default-constructed one.
  EXPECT_EQ(vr::GetFileSignature(dir.File("empty.txt")), vr::TFileSignature{});
  try {
    vr::GetFileSignature(dir.File("missing.txt"));
    ADD_FAILURE() << "no error";
  } catch (const vr::Exception& error) {
    // A missing file must raise an error whose message ends with the expected error number in
    // parentheses.
    EXPECT_TRUE(std::string(error.what()).ends_with(" (2)")) << error.what();
  }
}

}  // namespace
