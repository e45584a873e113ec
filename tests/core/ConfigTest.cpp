#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "ProgramFolder.h"
#include "core/SharedUnits.h"
#include "core/config/uvrUpdConfig.h"
#include "core/config/uvrUpdIni.h"
#include "core/system/uvrUpdTranslator.h"

using namespace vr;
using vrtest::FileExists;
using vrtest::ReadFile;
using vrtest::WriteFile;

namespace {

// The settings asked of the allocator (mallopt) since the last clear: the
// value of each parameter.
std::map<int, int>& AllocatorSettings() {
  static std::map<int, int> settings;
  return settings;
}

}  // namespace

// Every setting this test program asks of the allocator is recorded here,
// then handed on to the allocator in use (the C library's, or a
// sanitizer's, which takes none).
extern "C" int mallopt(int parameter, int value) {
  AllocatorSettings()[parameter] = value;
  using Setting = int (*)(int, int);
  static const auto next = reinterpret_cast<Setting>(::dlsym(RTLD_NEXT, "mallopt"));
  return next != nullptr ? next(parameter, value) : 0;
}

namespace {

class ConfigTest : public vrtest::ProgramFolderTest {
 protected:
  void TearDown() override {
    SetRunningProgram(RunningProgram::Loader);
    ProgramFolderTest::TearDown();
  }
};

TEST_F(ConfigTest, FileNames) {
  const TvrUpdConfig config;
  const std::string log = Folder() + "log\\";
  EXPECT_FALSE(FileExists(dir.File("log")));
  EXPECT_EQ(config.DiretorioLog(), log);
  EXPECT_TRUE(FileExists(dir.File("log")));  // created on demand

  struct Case {
    std::string actual, expected;
  };
  const Case cases[] = {
      {config.ArquivoAlteracoes(), log + "vrVerify.lcm"},
      {config.ArquivoHistorico(), log + "vrExec.hst"},
      {config.ArquivoRequisitos(), log + "vrExec.req"},
      {config.ArquivoLog(), log + "vrVerify.log"},
      {config.ArquivoResultado(), log + "RESULTUPDATE.TXT"},
      {config.NomeExecutor(), "vrExec.exe"},
      {config.CaminhoExecutor(), Folder() + "vrExec.exe"},
      {config.ArquivoConfiguracao(), Folder() + "vrCFG.ini"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);

  SetRunningProgram(RunningProgram::Executor);
  EXPECT_EQ(config.ArquivoLog(), log + "vrExec.log");
}

TEST_F(ConfigTest, LogFolderWithMissingParents) {
  RunAs("a/b/ZEB.EXE");
  EXPECT_EQ(TvrUpdConfig().DiretorioLog(), dir.File("a/b") + "\\log\\");
  EXPECT_TRUE(FileExists(dir.File("a/b/log")));
}

TEST_F(ConfigTest, ParkedConfigurationIsMovedWhenMissing) {
  const TvrUpdConfig config;
  WriteFile(dir.File("_vrCFG.ini"), "[VRUPDATE]\r\nCdSistema=1\r\n");
  EXPECT_EQ(config.ArquivoConfiguracao(), Folder() + "vrCFG.ini");
  EXPECT_EQ(ReadFile(dir.File("vrCFG.ini")), "[VRUPDATE]\r\nCdSistema=1\r\n");
  EXPECT_FALSE(FileExists(dir.File("_vrCFG.ini")));  // moved, not copied

  // With both present nothing moves.
  WriteFile(dir.File("_vrCFG.ini"), "parked");
  config.ArquivoConfiguracao();
  EXPECT_EQ(ReadFile(dir.File("vrCFG.ini")), "[VRUPDATE]\r\nCdSistema=1\r\n");
  EXPECT_EQ(ReadFile(dir.File("_vrCFG.ini")), "parked");

  // A configuration that disappears during the run is restored at the next request.
  std::filesystem::remove(dir.File("vrCFG.ini"));
  config.ArquivoConfiguracao();
  EXPECT_EQ(ReadFile(dir.File("vrCFG.ini")), "parked");

  // Nothing to restore: the name is still the answer.
  std::filesystem::remove(dir.File("vrCFG.ini"));
  EXPECT_EQ(config.ArquivoConfiguracao(), Folder() + "vrCFG.ini");
  EXPECT_FALSE(FileExists(dir.File("vrCFG.ini")));
}

TEST_F(ConfigTest, ProgramNamedRadeviviUsesItsOwnFileAndNeverMoves) {
  for (const char* name : {"RadeviviRarazIdavav.exe", "xradevivirarazidavavX.EXE"}) {
    RunAs(name);
    WriteFile(dir.File("_vrCFG.ini"), "parked");
    EXPECT_EQ(TvrUpdConfig().ArquivoConfiguracao(), Folder() + "RadeviviRarazIdavav.ini") << name;
    EXPECT_TRUE(FileExists(dir.File("_vrCFG.ini"))) << name;
    EXPECT_FALSE(FileExists(dir.File("vrCFG.ini"))) << name;
  }
}

// The configuration is parsed once at the start: the catalogue's reading of
// it serves the configuration object, whose getters read that parse.
TEST_F(ConfigTest, StartUpParsesTheConfigurationOnce) {
  WriteFile(dir.File("vrCFG.ini"), "[Geral]\r\nLingua=10\r\n[VRUPDATE]\r\nCdSistema=5\r\n");
  StartSharedUnits(RunningProgram::Loader);
  WriteFile(dir.File("vrCFG.ini"), "[VRUPDATE]\r\nCdSistema=6\r\nLocalUpdate=2\r\n");
  EXPECT_TRUE(IdiomaEspanhol);
  ASSERT_TRUE(oUpdIni);
  EXPECT_EQ(oUpdIni->CdSistema(), "5");
  EXPECT_EQ(oUpdIni->LocalUpdate(), "");

  IdiomaEspanhol = false;
  oUpdIni.reset();
  oUpdConfig.reset();
}

// The start-up has the allocator keep the memory the program frees for its
// next requests of up to 32 MiB, and up to 64 MiB of free memory at the top
// of its heap: the settings asked, and without a sanitizer (whose allocator
// takes no such setting) what the allocator then does.
TEST_F(ConfigTest, StartUpKeepsFreedMemoryForTheNextLargeTexts) {
  AllocatorSettings().clear();
  StartSharedUnits(RunningProgram::Executor);
  EXPECT_EQ(AllocatorSettings(), (std::map<int, int>{{M_MMAP_THRESHOLD, 32 << 20}, {M_TRIM_THRESHOLD, 64 << 20}}));
#if !defined(__SANITIZE_ADDRESS__)
  const auto allocate = [](std::size_t bytes) {
    auto* block = static_cast<volatile char*>(std::malloc(bytes));
    block[0] = 1;
    return block;
  };
  const struct mallinfo2 before = ::mallinfo2();
  volatile char* below = allocate(std::size_t{31} << 20);
  const struct mallinfo2 withBelow = ::mallinfo2();
  EXPECT_EQ(withBelow.hblkhd, before.hblkhd) << "a block below 32 MiB comes from the heap";
  volatile char* above = allocate(std::size_t{33} << 20);
  EXPECT_GE(::mallinfo2().hblkhd, before.hblkhd + (std::size_t{33} << 20)) << "a block above 32 MiB is mapped";
  std::free(const_cast<char*>(above));
  std::free(const_cast<char*>(below));
  EXPECT_GE(::mallinfo2().arena, withBelow.arena) << "the heap keeps a freed block below 64 MiB";
#endif
  oUpdIni.reset();
  oUpdConfig.reset();
}

TEST_F(ConfigTest, StartUpReadsTheLanguageBeforeTheRestore) {
  WriteFile(dir.File("_vrCFG.ini"), "[Geral]\r\nLingua=10\r\n[VRUPDATE]\r\nCdSistema=7\r\n");
  StartSharedUnits(RunningProgram::Executor);
  // The catalogue found no "vrCFG.ini" yet: Portuguese for this run.
  EXPECT_FALSE(IdiomaEspanhol);
  ASSERT_TRUE(oUpdConfig && oUpdIni);
  EXPECT_TRUE(FileExists(dir.File("vrCFG.ini")));
  EXPECT_EQ(oUpdIni->CdSistema(), "7");
  EXPECT_EQ(oUpdConfig->ArquivoLog(), Folder() + "log\\vrExec.log");

  StartSharedUnits(RunningProgram::Loader);
  EXPECT_TRUE(IdiomaEspanhol);
  EXPECT_EQ(oUpdConfig->ArquivoLog(), Folder() + "log\\vrVerify.log");

  IdiomaEspanhol = false;
  oUpdIni.reset();
  oUpdConfig.reset();
}

}  // namespace
