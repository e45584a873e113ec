// Copying and unpacking ZIP archives that the tests make.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "core/log/uvrUpdLog.h"
#include "core/system/uvrUpdUtil.h"
#include "exec/ZipArchive.h"
#include "exec/uvrUpdZipUtil.h"
#include "platform/host_processes.h"
#include "platform/host_temporary.h"
#include "support/TempDir.h"
#include "updatefile/FaultyFiles.h"

namespace {

namespace fs = std::filesystem;
using vrtest::ReadFile;
using vrtest::ScopedEnv;
using vrtest::TempDir;
using vrtest::WriteFile;
using vrtest::ZipEntry;

// Every file, folder and link below `root` with the content of the files.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = fs::relative(it->path(), root).string();
    if (it->is_symlink()) {
      tree[relative] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[relative + "/"] = "";
    } else {
      tree[relative] = ReadFile(it->path().string());
    }
  }
  return tree;
}

class Unzip : public ::testing::Test {
 protected:
  TempDir c;
  TempDir temp;
  ScopedEnv drive{"VRUPDATE_DRIVE_C", c.Path()};
  ScopedEnv tempVar{"TEMP", temp.Path()};
  void TearDown() override { platform::RemoveRunTemporaryFolder(); }
};

TEST_F(Unzip, FoldersEmptyFoldersReadOnlyFilesAndNamesOfOtherPlatformsArriveAsMade) {
  const std::time_t kEntryDate = 1577934244;  // an even second: entry dates have two-second steps
  WriteFile(c.File("zeb/bin/old.dll"), "old");
  fs::permissions(c.File("zeb/bin/old.dll"), fs::perms::owner_write, fs::perm_options::remove);
  WriteFile(c.File("zeb/keep.txt"), "keep");
  const std::string zip = c.File("update/pacote.zip");
  fs::create_directories(c.File("update"));
  vrtest::MakeZip(zip, {
                           {"bin/old.dll", "new dll"},
                           {"bin/sub/deep/a.txt", "a", ZipEntry::File, false, false, kEntryDate},
                           {"vazia/", "", ZipEntry::Folder},
                           {"dos\\rel\\b.txt", "b"},
                           {"Relat\xA2rios\\\x82xito.txt", "dos name", ZipEntry::File, true},
                           {"Relatórios/ação.txt", "utf-8 name"},
                       });
  vr::TvrUpdLog log;
  ASSERT_TRUE(vr::TUpdZipUtil::CopieEDescompacte("C:\\update\\pacote.zip", "C:\\zeb\\pacote.zip", "", "", log));
  EXPECT_EQ(Tree(c.File("zeb")), (std::map<std::string, std::string>{
                                     {"bin/", ""},
                                     {"bin/old.dll", "new dll"},
                                     {"bin/sub/", ""},
                                     {"bin/sub/deep/", ""},
                                     {"bin/sub/deep/a.txt", "a"},
                                     {"vazia/", ""},
                                     {"dos/", ""},
                                     {"dos/rel/", ""},
                                     {"dos/rel/b.txt", "b"},
                                     {"Relatórios/", ""},
                                     {"Relatórios/éxito.txt", "dos name"},
                                     {"Relatórios/ação.txt", "utf-8 name"},
                                     {"keep.txt", "keep"},
                                 }));
  // Files keep the dates of their entries.
  EXPECT_EQ(fs::last_write_time(c.File("zeb/bin/sub/deep/a.txt")),
            fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(kEntryDate)));
  // The log tells each step; the temporary copy is gone.
  std::vector<std::string> texts;
  for (const auto& line : log.Linhas) texts.push_back(line.substr(22));
  ASSERT_GE(texts.size(), 11u);
  EXPECT_TRUE(texts[0].starts_with("Arquivo temporário : " + temp.Path() + "/vrupdate-")) << texts[0];
  EXPECT_TRUE(texts[0].ends_with("\\pacote.zip"));
  EXPECT_EQ(texts[1], "Copiando o arquivo para local temporário...");
  EXPECT_EQ(texts[2], " - De : C:\\update\\pacote.zip");
  const std::string copy = texts[0].substr(std::string("Arquivo temporário : ").size());
  EXPECT_EQ(texts[texts.size() - 5], "Setando o nome do arquivo ZIP : " + copy);
  EXPECT_EQ(texts[texts.size() - 4], "Diretório para extração dos dados : C:\\zeb\\");
  EXPECT_EQ(texts[texts.size() - 3], "Iniciando a extração dos dados...");
  EXPECT_EQ(texts[texts.size() - 2], "Extração de dados bem sucedida");
  EXPECT_EQ(texts[texts.size() - 1], "Excluindo arquivo temporário antigo");
  EXPECT_FALSE(fs::exists(copy.substr(0, copy.rfind('\\')) + "/pacote.zip"));
}

// Archives are made for a system that does not tell "Bin\Motor.dll" from
// "BIN\MOTOR.DLL": an entry replaces the installed file and fills the
// installed folder whatever the case of its name.
TEST_F(Unzip, EntriesReplaceInstalledFilesWhateverTheCaseOfTheirNames) {
  WriteFile(c.File("zeb/Bin/Motor.dll"), "old");
  fs::permissions(c.File("zeb/Bin/Motor.dll"), fs::perms::owner_write, fs::perm_options::remove);
  vrtest::MakeZip(c.File("update/caso.zip"), {
                                                  {"BIN/", "", ZipEntry::Folder},
                                                  {"BIN\\MOTOR.DLL", "new"},
                                                  {"bin/Plugins/novo.txt", "novo"},
                                              });
  vr::TvrUpdLog log;
  ASSERT_TRUE(vr::TUpdZipUtil::CopieEDescompacte("C:\\update\\caso.zip", "C:\\zeb\\caso.zip", "", "", log));
  EXPECT_EQ(Tree(c.File("zeb")), (std::map<std::string, std::string>{
                                     {"Bin/", ""},
                                     {"Bin/Motor.dll", "new"},
                                     {"Bin/Plugins/", ""},
                                     {"Bin/Plugins/novo.txt", "novo"},
                                 }));
}

// A file replaced from an archive keeps what the host knows of the installed
// one: a program stays a program.
TEST_F(Unzip, AReplacedProgramStaysAProgram) {
  WriteFile(c.File("zeb/ZEBAPP.exe"), "old program");
  fs::permissions(c.File("zeb/ZEBAPP.exe"), fs::perms::owner_exec | fs::perms::group_exec, fs::perm_options::add);
  vrtest::MakeZip(c.File("update/p.zip"), {{"ZEBAPP.exe", "new program"}});
  vr::TvrUpdLog log;
  ASSERT_TRUE(vr::TUpdZipUtil::CopieEDescompacte("C:\\update\\p.zip", "C:\\zeb\\p.zip", "", "", log));
  EXPECT_EQ(ReadFile(c.File("zeb/ZEBAPP.exe")), "new program");
  const auto perms = fs::status(c.File("zeb/ZEBAPP.exe")).permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
  EXPECT_NE(perms & fs::perms::group_exec, fs::perms::none);
  EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
}

TEST_F(Unzip, HostileEntriesAreRefusedBeforeAnythingIsWritten) {
  TempDir outside;
  WriteFile(outside.File("victim.txt"), "victim");
  WriteFile(c.File("zeb/app.exe"), "app");
  struct Row {
    ZipEntry entry;
    const char* why;
  };
  const std::vector<Row> rows = {
      {{"../evil.txt", "x"}, "\"..\" no caminho"},
      {{"a/../../evil.txt", "x"}, "\"..\" no caminho"},
      {{"a\\..\\..\\evil.txt", "x"}, "\"..\" no caminho"},
      {{"..\\", "", ZipEntry::Folder}, "\"..\" no caminho"},
      {{"/tmp/evil.txt", "x"}, "caminho absoluto"},
      {{"\\evil.txt", "x"}, "caminho absoluto"},
      {{"C:\\evil.txt", "x"}, "letra de unidade"},
      {{"C:evil.txt", "x"}, "letra de unidade"},
      {{"link", outside.Path(), ZipEntry::Link}, "link"},
      {{"bin/link", "../../victim.txt", ZipEntry::Link}, "link"},
  };
  for (const Row& row : rows) {
    const std::string zip = c.File("hostile.zip");
    // A good entry first: it must not be written either.
    vrtest::MakeZip(zip, {{"first.txt", "first"}, row.entry});
    const auto before = Tree(c.File("zeb"));
    try {
      vr::TUpdZipUtil::Unpack(zip, "C:\\zeb\\");
      ADD_FAILURE() << row.entry.name << " was accepted";
    } catch (const vr::EArquivoBloqueadoOuEmUso&) {
      ADD_FAILURE() << row.entry.name;
    } catch (const vr::Exception& e) {
      EXPECT_NE(std::string(e.what()).find(row.why), std::string::npos) << row.entry.name << ": " << e.what();
    }
    EXPECT_EQ(Tree(c.File("zeb")), before) << row.entry.name;
    EXPECT_EQ(Tree(outside.Path()), (std::map<std::string, std::string>{{"victim.txt", "victim"}}));
    EXPECT_FALSE(fs::exists(c.File("evil.txt")));
  }
}

TEST_F(Unzip, AFolderOfTheDestinationThatIsALinkIsNotFollowed) {
  TempDir outside;
  fs::create_directories(c.File("zeb"));
  fs::create_directory_symlink(outside.Path(), c.File("zeb/plugins"));
  vrtest::MakeZip(c.File("p.zip"), {{"plugins/evil.so", "x"}});
  EXPECT_THROW(vr::TUpdZipUtil::Unpack(c.File("p.zip"), "C:\\zeb\\"), vr::Exception);
  EXPECT_TRUE(fs::is_empty(outside.Path()));
}

// The archive itself is opened without following a link and without waiting
// on a pipe: neither is unpacked, and nothing is written.
TEST_F(Unzip, AnArchiveThatIsALinkOrAPipeIsRefused) {
  TempDir outside;
  vrtest::MakeZip(outside.File("p.zip"), {{"planted.txt", "x"}});
  fs::create_directories(c.File("zeb"));
  ASSERT_EQ(::symlink(outside.File("p.zip").c_str(), c.File("link.zip").c_str()), 0);
  ASSERT_EQ(::mkfifo(c.File("pipe.zip").c_str(), 0600), 0);
  for (const char* name : {"link.zip", "pipe.zip"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(vr::TUpdZipUtil::Unpack(c.File(name), "C:\\zeb\\"), vr::Exception);
    EXPECT_TRUE(fs::is_empty(c.File("zeb")));
  }
}

TEST_F(Unzip, AFileInUseStopsTheUnpackingAndKeepsTheInstalledFile) {
  WriteFile(c.File("zeb/motor.dll"), "running");
  vrtest::MakeZip(c.File("update/m.zip"), {{"a.txt", "a"}, {"motor.dll", "new"}, {"z.txt", "z"}});
  vrtest::FaultyFiles files;
  files.Fail("rename", "motor.dll", ETXTBSY);
  vr::TvrUpdLog log;
  try {
    vr::TUpdZipUtil::CopieEDescompacte("C:\\update\\m.zip", "C:\\zeb\\m.zip", "", "", log);
    ADD_FAILURE() << "no error";
  } catch (const vr::EArquivoBloqueadoOuEmUso& e) {
    EXPECT_STREQ(e.what(), "o arquivo motor.dll pode estar em uso ou bloqueado por outra aplicação.");
  }
  EXPECT_EQ(Tree(c.File("zeb")), (std::map<std::string, std::string>{{"a.txt", "a"}, {"motor.dll", "running"}}))
      << "no temporary file is left behind";
}

TEST_F(Unzip, DamagedArchivesEndWithMessage45AndLeaveNoHalfFile) {
  WriteFile(c.File("zeb/data.bin"), "old data");
  const std::string payload(50000, 'p');
  vrtest::MakeZip(c.File("update/d.zip"), {{"data.bin", payload, ZipEntry::File, false, true}});
  std::string bytes = ReadFile(c.File("update/d.zip"));
  const auto at = bytes.find(payload.substr(0, 100));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 40000] = 'X';  // the stored data no longer matches its CRC
  WriteFile(c.File("update/d.zip"), bytes);
  WriteFile(c.File("update/cut.zip"), bytes.substr(0, bytes.size() / 2));
  for (const char* zip : {"d.zip", "cut.zip"}) {
    vr::TvrUpdLog log;
    try {
      vr::TUpdZipUtil::CopieEDescompacte(std::string("C:\\update\\") + zip, "C:\\zeb\\d.zip", "", "", log);
      ADD_FAILURE() << zip << " was accepted";
    } catch (const vr::EArquivoBloqueadoOuEmUso&) {
      ADD_FAILURE() << zip;
    } catch (const vr::Exception& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("Não foi possível extrair o arquivo ZIP \"")) << e.what();
      EXPECT_NE(std::string(e.what()).find("\" para \"C:\\zeb\\\". Mensagem de erro: "), std::string::npos) << e.what();
    }
    EXPECT_EQ(Tree(c.File("zeb")), (std::map<std::string, std::string>{{"data.bin", "old data"}})) << zip;
  }
}

TEST_F(Unzip, ASourceThatCannotBeCopiedRaisesTheCopyMessage) {
  vr::TvrUpdLog log;
  try {
    vr::TUpdZipUtil::CopieEDescompacte("C:\\update\\nada.zip", "C:\\zeb\\nada.zip", "", "", log);
    ADD_FAILURE() << "no error";
  } catch (const vr::Exception& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Não foi possível atualizar \"")) << e.what();
    EXPECT_NE(std::string(e.what()).find("nada.zip\" a partir de \"C:\\update\\nada.zip\"\n\r"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(c.File("zeb")));
}

// The password of an address never shows in the log nor in the error,
// whatever it holds.
TEST_F(Unzip, AnAddressPasswordStaysOutOfTheTexts) {
  const auto pause = platform::ReplacePause([](int) {});
  vr::TvrUpdLog log;
  const std::string origin = "http://maria:s3/cr3t@127.0.0.1:1/nada.zip";
  try {
    vr::TUpdZipUtil::CopieEDescompacte(origin, "C:\\zeb\\nada.zip", "maria", "s3/cr3t", log);
    ADD_FAILURE() << "no error";
  } catch (const vr::Exception& e) {
    EXPECT_EQ(std::string(e.what()).find("s3/cr3t"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("a partir de \"http://maria:***@127.0.0.1:1/nada.zip\""), std::string::npos)
        << e.what();
  }
  platform::ReplacePause(pause);
  EXPECT_EQ(log.Texto().find("s3/cr3t"), std::string::npos) << log.Texto();
  EXPECT_NE(log.Texto().find(" - De : http://maria:***@127.0.0.1:1/nada.zip"), std::string::npos) << log.Texto();
}


// When the run's temporary folder cannot be made, the copy fails naming the
// folder and the system's reason, and no file outside the installation is
// touched: not a file of the archive's name in the working folder, which a
// bare name would be taken to be.
TEST_F(Unzip, NoTemporaryFolderNoCopyAndTheWorkingFolderUntouched) {
  TempDir work;
  WriteFile(work.File("pacote.zip"), "the user's own pacote.zip");
  WriteFile(temp.File("a file"), "");
  vrtest::MakeZip(c.File("update/pacote.zip"), {{"a.txt", "a"}});
  struct Case {
    const char* what;
    std::string temp;
    int reason;
  };
  const Case cases[] = {
      {"missing folder", temp.File("missing"), ENOENT},
      {"a file, not a folder", temp.File("a file"), ENOTDIR},
  };
  char before[4096];
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(::chdir(work.Path().c_str()), 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScopedEnv variable("TEMP", k.temp);
    platform::RemoveRunTemporaryFolder();
    vr::TvrUpdLog log;
    try {
      vr::TUpdZipUtil::CopieEDescompacte("C:\\update\\pacote.zip", "C:\\zeb\\pacote.zip", "", "", log);
      ADD_FAILURE() << "the copy went on";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), "Não foi possível criar a pasta temporária em \"" + k.temp +
                                           "\": " + vr::MensagemErroSistema(k.reason));
    }
    EXPECT_EQ(ReadFile(work.File("pacote.zip")), "the user's own pacote.zip");
    EXPECT_EQ(Tree(work.Path()), (std::map<std::string, std::string>{{"pacote.zip", "the user's own pacote.zip"}}));
    EXPECT_FALSE(fs::exists(c.File("zeb/a.txt")));
  }
  ASSERT_EQ(::chdir(before), 0);
}

}  // namespace
