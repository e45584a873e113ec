#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>

#include "core/transfer/uvrBinaryPatch.h"
#include "core/files/uvrUpdFileUtil.h"
#include "platform/host_processes.h"
#include "platform/host_resources.h"
#include "platform/host_system.h"
#include "support/BytesRead.h"
#include "support/TempDir.h"

using namespace vr;
namespace fs = std::filesystem;

namespace {

// Two versions of a program-like file: the new one changes a few spots and
// grows, as a new build does.
std::string OldVersion() {
  std::mt19937 rng(7);
  std::string data(200000, '\0');
  for (char& c : data) c = static_cast<char>(rng() % 251);
  return data;
}

std::string NewVersion() {
  std::string data = OldVersion();
  for (std::size_t i = 1000; i < data.size(); i += 9973) data[i] = static_cast<char>(data[i] ^ 0x5A);
  data.insert(5000, "new code in the middle");
  data += std::string(3000, 'N');
  return data;
}

// Makes a patch from old to new with the real bsdiff.
void MakePatch(const std::string& oldFile, const std::string& newFile, const std::string& patch) {
  int code = -1;
  ASSERT_EQ(platform::RunProgramAndWait("/usr/bin/bsdiff", {"bsdiff", oldFile, newFile, patch}, code), 0);
  ASSERT_EQ(code, 0);
}

class BinaryPatchTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::OverrideExecutablePath(dir.File("vrExec")); }
  void TearDown() override { platform::OverrideExecutablePath(""); }

  // The tool path as the messages name it: the program folder + the name.
  std::string ToolText() const { return dir.Path() + "\\vrAplicaPatch.exe"; }

  vrtest::TempDir dir;
};

TEST_F(BinaryPatchTest, ToolIsWrittenFromTheProgramsOwnResource) {
  const auto resource = platform::FindResource("rcdata", "vrAplicaPatch");  // names ignore case
  ASSERT_TRUE(resource.has_value());
  ASSERT_TRUE(TvrBinaryPatch::ExtractPatchTool());
  const std::string written = vrtest::ReadFile(dir.File("vrAplicaPatch.exe"));
  EXPECT_EQ(written, vrtest::ReadFile("/usr/bin/bspatch"));
  EXPECT_TRUE((fs::status(dir.File("vrAplicaPatch.exe")).permissions() & fs::perms::owner_exec) != fs::perms::none);
  // Written again over an existing tool.
  vrtest::WriteFile(dir.File("vrAplicaPatch.exe"), "old");
  ASSERT_TRUE(TvrBinaryPatch::ExtractPatchTool());
  EXPECT_EQ(vrtest::ReadFile(dir.File("vrAplicaPatch.exe")).size(), resource->size());
}

// The tool already in place as this program carries it is left as it is;
// anything else under its name is replaced.
TEST_F(BinaryPatchTest, ToolIsWrittenOnlyWhenItDiffers) {
  const std::string tool = dir.File("vrAplicaPatch.exe");
  const std::string bspatch = vrtest::ReadFile("/usr/bin/bspatch");
  struct Case {
    const char* what;
    std::function<void()> before;
    bool kept;
  };
  const Case cases[] = {
      {"the same tool", [] {}, true},
      {"the same bytes, not runnable", [&] { fs::permissions(tool, fs::perms(0644)); }, false},
      {"other bytes", [&] { vrtest::WriteFile(tool, "old"); }, false},
      {"a link to the same bytes",
       [&] {
         vrtest::WriteFile(dir.File("elsewhere"), bspatch);
         fs::remove(tool);
         fs::create_symlink(dir.File("elsewhere"), tool);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(TvrBinaryPatch::ExtractPatchTool());
    c.before();
    struct stat antes {};
    ASSERT_EQ(::lstat(tool.c_str(), &antes), 0);
    ASSERT_TRUE(TvrBinaryPatch::ExtractPatchTool());
    struct stat depois {};
    ASSERT_EQ(::lstat(tool.c_str(), &depois), 0);
    EXPECT_EQ(depois.st_ino == antes.st_ino, c.kept);
    EXPECT_TRUE(S_ISREG(depois.st_mode));
    EXPECT_EQ(depois.st_mode & 07777, 0755u);
    EXPECT_EQ(vrtest::ReadFile(tool), bspatch);
  }
}

TEST_F(BinaryPatchTest, PatchMadeByBsdiffGivesTheNewVersion) {
  ASSERT_TRUE(TvrBinaryPatch::ExtractPatchTool());
  vrtest::WriteFile(dir.File("_app.dll"), OldVersion());
  vrtest::WriteFile(dir.File("new.dll"), NewVersion());
  MakePatch(dir.File("_app.dll"), dir.File("new.dll"), dir.File("PATCH_app.dll"));

  // The caller names the files in the data's form, with backslashes.
  TvrBinaryPatch::AplicarPatch(dir.Path() + "\\_app.dll", dir.Path() + "\\app.dll", dir.Path() + "\\PATCH_app.dll");
  EXPECT_EQ(CalcularCRCArquivo(dir.File("app.dll")), CalcularCRCArquivo(dir.File("new.dll")));
  EXPECT_EQ(vrtest::ReadFile(dir.File("app.dll")), NewVersion());
}

TEST_F(BinaryPatchTest, ToolFailingOnACorruptPatchIsAFailure) {
  ASSERT_TRUE(TvrBinaryPatch::ExtractPatchTool());
  vrtest::WriteFile(dir.File("_app.dll"), OldVersion());
  vrtest::WriteFile(dir.File("new.dll"), NewVersion());
  MakePatch(dir.File("_app.dll"), dir.File("new.dll"), dir.File("PATCH_app.dll"));
  std::string patch = vrtest::ReadFile(dir.File("PATCH_app.dll"));
  for (std::size_t i = 40; i < patch.size(); i += 7) patch[i] = static_cast<char>(patch[i] ^ 0xFF);
  vrtest::WriteFile(dir.File("PATCH_app.dll"), patch);

  try {
    TvrBinaryPatch::AplicarPatch(dir.File("_app.dll"), dir.File("app.dll"), dir.File("PATCH_app.dll"));
    FAIL() << "a patch the tool refused was reported as applied";
  } catch (const EInOutError& e) {
    FAIL() << "wrong kind of failure: " << e.what();
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("O Aplicador de Patch terminou com falha (código 1)"), std::string::npos)
        << e.what();
  }
}

TEST_F(BinaryPatchTest, MissingFilesAreNamed) {
  ASSERT_TRUE(TvrBinaryPatch::ExtractPatchTool());
  vrtest::WriteFile(dir.File("old"), "x");
  vrtest::WriteFile(dir.File("patch"), "y");
  const std::string old = dir.File("old"), patch = dir.File("patch"), missing = dir.File("missing");
  struct Case {
    std::string origem, patch, message;
  };
  const Case cases[] = {
      {"  ", patch, "Não foi possível concluir a operação pois o arquivo \"Versão Origem\" não foi informado."},
      {missing, patch, "Não foi possível concluir a operação pois o arquivo \"" + missing + "\" não foi encontrado."},
      {old, "", "Não foi possível concluir a operação pois o arquivo \"Patch\" não foi informado."},
      {old, missing, "Não foi possível concluir a operação pois o arquivo \"" + missing + "\" não foi encontrado."},
  };
  for (const Case& c : cases) {
    try {
      TvrBinaryPatch::AplicarPatch(c.origem, dir.File("new"), c.patch);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST_F(BinaryPatchTest, MissingToolIsReportedBeforeTheInputs) {
  try {
    TvrBinaryPatch::AplicarPatch("", "", "");
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.what(), "Não foi possível concluir a operação pois o arquivo \"" + ToolText() + "\" não foi encontrado.");
  }
}

TEST_F(BinaryPatchTest, AnotherProgramUnderTheToolsNameIsNeverRun) {
  vrtest::WriteFile(dir.File("old"), "x");
  vrtest::WriteFile(dir.File("patch"), "y");
  const std::string marker = dir.File("ran");
  vrtest::WriteFile(dir.File("vrAplicaPatch.exe"), "#!/bin/sh\ntouch '" + marker + "'\nexit 0\n");
  fs::permissions(dir.File("vrAplicaPatch.exe"), fs::perms::owner_all);
  try {
    TvrBinaryPatch::AplicarPatch(dir.File("old"), dir.File("new"), dir.File("patch"));
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.what(), "Não foi possível concluir a operação pois o arquivo \"" + ToolText() +
                            "\" não confere com o Aplicador de Patch do programa.");
  }
  EXPECT_FALSE(vrtest::FileExists(marker));
}

// A file far larger than the tool under the tool's name (a sparse one costs
// its planter no disk) is not the tool: the check before a patch refuses it
// and the executor's start writes the tool over it, neither reading it.
TEST_F(BinaryPatchTest, AFileLargerThanTheToolIsNotReadAsIt) {
  const std::string tool = dir.File("vrAplicaPatch.exe");
  const std::uint64_t size = std::uint64_t{64} << 20;
  vrtest::WriteFile(tool, "#!/bin/sh\nexit 0\n");
  fs::resize_file(tool, size);
  fs::permissions(tool, fs::perms(0755));
  vrtest::WriteFile(dir.File("old"), "x");
  vrtest::WriteFile(dir.File("patch"), "y");
  {
    const vrtest::BytesRead read;
    try {
      TvrBinaryPatch::AplicarPatch(dir.File("old"), dir.File("new"), dir.File("patch"));
      ADD_FAILURE() << "no exception";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.what(), "Não foi possível concluir a operação pois o arquivo \"" + ToolText() +
                              "\" não confere com o Aplicador de Patch do programa.");
    }
    EXPECT_LT(read.Total(), std::uint64_t{1} << 20);
  }
  EXPECT_EQ(fs::file_size(tool), size);
  {
    const vrtest::BytesRead read;
    ASSERT_TRUE(TvrBinaryPatch::ExtractPatchTool());
    EXPECT_LT(read.Total(), std::uint64_t{1} << 20);
  }
  EXPECT_EQ(vrtest::ReadFile(tool), vrtest::ReadFile("/usr/bin/bspatch"));
  EXPECT_EQ(fs::status(tool).permissions(), fs::perms(0755));
}

TEST(BinaryPatchArguments, NameThenOldNewAndPatchAsHostPaths) {
  vrtest::TempDir dir;
  const auto args = TvrBinaryPatch::BuildPatchArguments(dir.Path() + "\\x.old", dir.Path() + "\\x.dll",
                                                     dir.Path() + "\\x pat");
  const std::vector<std::string> expected = {"vrAplicaPatch.exe", dir.File("x.old"), dir.File("x.dll"),
                                             dir.File("x pat")};
  EXPECT_EQ(args, expected);
}

}  // namespace
