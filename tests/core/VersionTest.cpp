/*
 * Checks how a program file's version is read. DefinirArquivoVersao chooses the file that
 * VersaoNumerica reads. VersaoArquivo takes a path directly and returns the dotted text. Fixture
 * program files, with and without a version block, come from the source tree. TearDown clears the
 * chosen file so that no test leaves it set for the next one.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/text/uvrFuncoes.h"
#include "core/tables/uvrUpdVersao.h"
#include "support/TempDir.h"

using namespace vr;

namespace {

// Builds an absolute path from the source folder macro, so the tests find their fixtures from any
// working directory.
std::string PeFixture(const std::string& name) {
  return std::string(VRUPDATE_TEST_SOURCE_DIR) + "/platform/fixtures/" + name;
}

class VersaoTest : public ::testing::Test {
 protected:
  void TearDown() override { DefinirArquivoVersao(""); }
};

TEST_F(VersaoTest, NumberAndTextOfWindowsProgramFiles) {
  struct Case {
    const char* file;
    int number;
    const char* text;
  };
  const Case cases[] = {
      {"versao-3.2.9.9.exe", 3299, "3.2.9.9"},   {"versao-3.3.0.0.exe", 3300, "3.3.0.0"},
      {"versao-4.0.2.9.exe", 4029, "4.0.2.9"},   {"versao-4.0.3.0.exe", 4030, "4.0.3.0"},
      {"versao-4.0.10.0.exe", 4100, "4.0.10.0"},  // a part of 10 carries into the next place
      {"sem-versao.exe", 0, ""},                 {"nao-existe.exe", 0, ""},
  };
  for (const Case& c : cases) {
    DefinirArquivoVersao(PeFixture(c.file));
    EXPECT_EQ(VersaoNumerica(), c.number) << c.file;
    EXPECT_EQ(VersaoArquivo(PeFixture(c.file)), c.text) << c.file;
  }
  DefinirArquivoVersao("");
  EXPECT_EQ(VersaoNumerica(), 0);
}

TEST_F(VersaoTest, ReadAnewAtEachCall) {
  vrtest::TempDir dir;
  const std::string loader = dir.File("ZEB.EXE");
  // The file is chosen before it exists, so the first read gives 0. After the fixture's bytes are
  // written in, the next call gives 4030, which shows the number is not kept from an earlier call.
  DefinirArquivoVersao(loader);
  EXPECT_EQ(VersaoNumerica(), 0);
  vrtest::WriteFile(loader, vrtest::ReadFile(PeFixture("versao-4.0.3.0.exe")));
  EXPECT_EQ(VersaoNumerica(), 4030);
}

TEST_F(VersaoTest, OurOwnBuiltProgram) {
  DefinirArquivoVersao(VRUPDATE_VERSION_PROBE);
  EXPECT_EQ(VersaoNumerica(), 4087);
  EXPECT_EQ(VersaoArquivo(VRUPDATE_VERSION_PROBE), "4.0.8.7");

  // The program finds the same version in its own file.
  FILE* run = ::popen(VRUPDATE_VERSION_PROBE, "r");
  // popen runs the built probe, which prints VersaoArquivo of its own path. The line is read
  // before pclose, and a pclose status of 0 means the probe exited with 0.
  ASSERT_NE(run, nullptr);
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, run) != nullptr;
  EXPECT_EQ(::pclose(run), 0);
  ASSERT_TRUE(read);
  EXPECT_STREQ(line, "4.0.8.7\n");
}

}  // namespace
