#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/config/IniFile.h"
#include "core/system/Exception.h"
#include "support/TempDir.h"

using namespace vr;
using vrtest::ReadFile;
using vrtest::TempDir;
using vrtest::WriteFile;
namespace fs = std::filesystem;

namespace {

// Names and values of a configuration file lose the spaces and tabs at
// their ends only; every other control character, and blanks inside,
// belong to the text.
TEST(IniFileTest, TrimBlanksTakesSpacesAndTabsFromBothEnds) {
  const struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {" \t \t", ""},
      {"Alias", "Alias"},
      {" \tLocal Update\t ", "Local Update"},
      {"\ra\n", "\ra\n"},
      {" \r a \n ", "\r a \n"},
      {"\x01 a \x7f", "\x01 a \x7f"},
      {"\v\fa", "\v\fa"},
      {std::string(" \0a\0 ", 5), std::string("\0a\0", 3)},
      {" \xC2\xA0" "a ", "\xC2\xA0" "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimBlanks(c.text), c.trimmed) << ::testing::PrintToString(c.text);
}

TEST(IniFileTest, ReadingRules) {
  TempDir dir;
  const std::string longValue(3000, 'v');
  std::string accented;
  for (int i = 0; i < 2100; ++i) accented += "é";
  WriteFile(dir.File("a.ini"),
            "\xEF\xBB\xBF; comment=not a key\r\n"
            "[VRUPDATE]\r\n"
            "  TipoServidor  =  remoto  \r\n"
            "Alias=  \"quoted value\"  \n"
            "Single='x'\r"
            "Half=\"abc\n"
            "Equals=a=b=c\r\n"
            "Empty=\r\n"
            "Tabbed=\tv w\t\r\n"
            "Control=\x01v\r\n"
            "not a key line\r\n"
            "[ Outra ]\r\n"
            "KEY=outra\r\n"
            "[SemChaves]\r\n"
            "[Longos]\r\n"
            "Ascii=" + longValue + "\r\n"
            "Utf8=" + accented + "\r\n");
  const IniFile ini(dir.File("a.ini"));
  struct Case {
    const char* section;
    const char* key;
    std::string expected;
  };
  const Case cases[] = {
      {"vrupdate", "tiposervidor", "remoto"},  // names without regard to case, blanks trimmed
      {"VRUPDATE", "Alias", "quoted value"},    // one pair of quotes removed
      {"VRUPDATE", "Single", "x"},
      {"VRUPDATE", "Half", "\"abc"},            // an unpaired quote stays
      {"VRUPDATE", "Equals", "a=b=c"},          // the first "=" ends the key
      {"VRUPDATE", "Empty", ""},                // present and empty: not the default
      {"VRUPDATE", "Tabbed", "v w"},
      {"VRUPDATE", "Control", "\x01v"},         // only blanks are trimmed
      {"VRUPDATE", "Missing", "default"},
      {"VRUPDATE", "; comment", "default"},
      {"outra", "key", "outra"},
      {"Outra", "TipoServidor", "default"},     // keys belong to their section
      {"Longos", "Ascii", std::string(2047, 'v')},
      {"Longos", "Utf8", accented.substr(0, 2047 * 2)},  // characters, not bytes
      {"Nenhuma", "x", "default"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected) << c.section << "/" << c.key;
  }
  EXPECT_TRUE(ini.SectionExists("vrUpdate"));
  EXPECT_FALSE(ini.SectionExists("SemChaves"));  // a header without keys
  EXPECT_FALSE(ini.SectionExists("Nenhuma"));

  const IniFile missing(dir.File("none.ini"));
  EXPECT_EQ(missing.ReadString("VRUPDATE", "Alias", "d"), "d");
  EXPECT_FALSE(missing.SectionExists("VRUPDATE"));
}

TEST(IniFileTest, IntegerReading) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  };
  const Case cases[] = {
      {"12", true, 12},        {"-5", true, -5},          {"+7", true, 7},
      {"$1F", true, 31},       {"0x10", true, 16},        {"0XfF", true, 255},
      {"$FFFFFFFF", true, -1}, {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0}, {"", false, 0},           {"12a", false, 0},
      {"x", false, 0},         {"$", false, 0},           {"1.5", false, 0},
  };
  for (const Case& c : cases) {
    std::int32_t value = 0;
    EXPECT_EQ(ParseInteger(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_EQ(ParseIntegerOr(c.text, 99), c.ok ? c.value : 99) << c.text;
  }
}

TEST(IniFileTest, WritesInPlaceAddsKeysAndSectionsAndCreatesTheFile) {
  TempDir dir;
  WriteFile(dir.File("a.ini"), "[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n");
  const IniFile ini(dir.File("a.ini"));
  ini.WriteString("a", "X", "10");  // in place, whatever the case of the names
  ini.WriteString("A", "w", "4");   // after the last key of its section
  ini.WriteString("RPC", "ControlarReconexao", "1");
  EXPECT_EQ(ReadFile(dir.File("a.ini")), "[A]\r\nx=10\r\ny=2\r\nw=4\r\n\r\n[B]\r\nz=3\r\n[RPC]\r\nControlarReconexao=1\r\n");

  const IniFile created(dir.File("new.ini"));
  created.WriteString("RPC", "ConsultarDispIDLocal", "0");
  EXPECT_EQ(ReadFile(dir.File("new.ini")), "[RPC]\r\nConsultarDispIDLocal=0\r\n");

  // Written through a temporary name: nothing else is left in the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 2);

  // A value written again as it is changes nothing and writes nothing (the
  // file is the same one); another value replaces the file.
  const auto inode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(dir.File("a.ini").c_str(), &st), 0);
    return st.st_ino;
  };
  const auto first = inode();
  ini.WriteString("A", "x", "10");
  ini.WriteString("rpc", "controlarreconexao", "1");
  EXPECT_EQ(inode(), first);
  ini.WriteString("A", "x", "11");
  EXPECT_NE(inode(), first);
  EXPECT_EQ(ReadFile(dir.File("a.ini")), "[A]\r\nx=11\r\ny=2\r\nw=4\r\n\r\n[B]\r\nz=3\r\n[RPC]\r\nControlarReconexao=1\r\n");
}

// A key written into a file made by hand: only its value changes, or only the
// new lines are added; the byte-order mark, the kind of line breaks, comments
// and spacing stay byte for byte.
TEST(IniFileTest, WritingAKeyKeepsEveryOtherByte) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    std::string after;
  };
  const Case cases[] = {
      {"value in place, odd spacing and comments kept", bom + "; configuração\n[VRUPDATE]\n  CdSistema = 5 \n\n[ rpc ]\n; antes\n ControlarReconexao =\t0  ; nota\nX=1\n",
       "RPC", "ControlarReconexao",
       bom + "; configuração\n[VRUPDATE]\n  CdSistema = 5 \n\n[ rpc ]\n; antes\n ControlarReconexao =\t1\nX=1\n"},
      {"empty value", "[RPC]\nControlarReconexao=\nX=1\n", "RPC", "ControlarReconexao",
       "[RPC]\nControlarReconexao=1\nX=1\n"},
      {"quoted value", "[RPC]\r\nControlarReconexao = \"0\"\r\n", "RPC", "ControlarReconexao",
       "[RPC]\r\nControlarReconexao = 1\r\n"},
      {"key added after the last key of its section, comment after it kept", bom + "[RPC]\nX=1\n; fim\n\n[Geral]\nLingua=10\n",
       "RPC", "ControlarReconexao", bom + "[RPC]\nX=1\nControlarReconexao=1\n; fim\n\n[Geral]\nLingua=10\n"},
      {"key added to a section without keys", "[RPC]\n[Geral]\nLingua=10\n", "RPC", "ControlarReconexao",
       "[RPC]\nControlarReconexao=1\n[Geral]\nLingua=10\n"},
      {"section added, LF only, no empty line before it", bom + "[VRUPDATE]\nCdSistema=5\n", "RPC", "ControlarReconexao",
       bom + "[VRUPDATE]\nCdSistema=5\n[RPC]\nControlarReconexao=1\n"},
      {"section added after a last line without a break", "[VRUPDATE]\r\nCdSistema=5", "RPC", "ControlarReconexao",
       "[VRUPDATE]\r\nCdSistema=5\r\n[RPC]\r\nControlarReconexao=1\r\n"},
      {"key added to a last section without a break", "[A]\nx=1\n[RPC]", "RPC", "ControlarReconexao",
       "[A]\nx=1\n[RPC]\nControlarReconexao=1\n"},
      {"lone CR breaks", "[RPC]\rX=1\r", "RPC", "ControlarReconexao", "[RPC]\rX=1\rControlarReconexao=1\r"},
      {"a file of only a byte-order mark", bom, "RPC", "ControlarReconexao", bom + "[RPC]\r\nControlarReconexao=1\r\n"},
      {"the key of another section is not touched", "[A]\nControlarReconexao=0\n", "RPC", "ControlarReconexao",
       "[A]\nControlarReconexao=0\n[RPC]\nControlarReconexao=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.File("vrCFG.ini"), c.before);
    const IniFile ini(dir.File("vrCFG.ini"));
    ini.WriteString(c.section, c.key, "1");
    EXPECT_EQ(ReadFile(dir.File("vrCFG.ini")), c.after);
    EXPECT_EQ(ini.ReadString(c.section, c.key), "1");
  }
}

// A configuration made on the original platform is Windows-1252 text: it
// reads as UTF-8 text, and a key written into it is written in its encoding.
// A file that is UTF-8 stays UTF-8.
TEST(IniFileTest, FilesOfTheOriginalPlatformAreWindows1252Text) {
  TempDir dir;
  const std::string ansi = "; configura\xE7\xE3o\r\n[Servidor]\r\nnomeServidor=Servidor Jo\xE3o\r\n";
  WriteFile(dir.File("ansi.ini"), ansi);
  const IniFile ini(dir.File("ansi.ini"));
  EXPECT_EQ(ini.ReadString("Servidor", "nomeServidor"), "Servidor João");
  ini.WriteString("Servidor", "Descrição", "Relatórios – 2º andar");
  ini.WriteString("RPC", "ControlarReconexao", "1");
  EXPECT_EQ(ReadFile(dir.File("ansi.ini")),
            ansi + "Descri\xE7\xE3o=Relat\xF3rios \x96 2\xBA andar\r\n[RPC]\r\nControlarReconexao=1\r\n");
  EXPECT_EQ(ini.ReadString("servidor", "DESCRIÇÃO"), "Relatórios – 2º andar");
  ini.WriteString("Servidor", "Descrição", "sala ção");  // in place, found by its name as text
  EXPECT_EQ(ini.ReadString("Servidor", "Descrição"), "sala ção");
  // A character the code page does not have cannot be written into it.
  const std::string before = ReadFile(dir.File("ansi.ini"));
  EXPECT_THROW(ini.WriteString("Servidor", "nomeServidor", "東京"), Exception);
  EXPECT_THROW(ini.ReplaceSection("Servidor", {"nomeServidor=東京"}), Exception);
  EXPECT_EQ(ReadFile(dir.File("ansi.ini")), before);

  WriteFile(dir.File("utf8.ini"), "[Servidor]\nnomeServidor=Servidor João\n");
  const IniFile utf8(dir.File("utf8.ini"));
  EXPECT_EQ(utf8.ReadString("Servidor", "nomeServidor"), "Servidor João");
  utf8.WriteString("Servidor", "Sala", "東京");
  EXPECT_EQ(ReadFile(dir.File("utf8.ini")), "[Servidor]\nnomeServidor=Servidor João\nSala=東京\n");
}

TEST(IniFileTest, RefusedWritesLeaveTheFileUnchanged) {
  TempDir dir;
  const std::string content = "[A]\r\nx=1\r\n";
  WriteFile(dir.File("a.ini"), content);
  const IniFile ini(dir.File("a.ini"));
  // A value or name that would start a line of its own.
  EXPECT_THROW(ini.WriteString("A", "x", "2\r\n[B]\r\ny=3"), Exception);
  EXPECT_THROW(ini.WriteString("A", "x=y", "2"), Exception);
  EXPECT_THROW(ini.WriteString("A]x", "x", "2"), Exception);
  EXPECT_THROW(ini.WriteString("A", "", "2"), Exception);
  EXPECT_EQ(ReadFile(dir.File("a.ini")), content);

  // A read-only file is not written.
  fs::permissions(dir.File("a.ini"), fs::perms::owner_write, fs::perm_options::remove);
  try {
    ini.WriteString("A", "x", "2");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Erro ao gravar o arquivo \"" + dir.File("a.ini") + "\": o arquivo é somente leitura.");
  }
  EXPECT_EQ(ReadFile(dir.File("a.ini")), content);

  // A section line that would end early or start another section.
  fs::permissions(dir.File("a.ini"), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_THROW(ini.ReplaceSection("A", {"y=2\r\n[B]"}), Exception);
  EXPECT_THROW(ini.ReplaceSection("A", {" [B] "}), Exception);
  EXPECT_THROW(ini.ReplaceSection("A]", {"y=2"}), Exception);
  EXPECT_EQ(ReadFile(dir.File("a.ini")), content);
  // A section of a file that is not there is not made.
  try {
    IniFile(dir.File("none.ini")).ReplaceSection("A", {"y=2"});
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Erro ao ler o arquivo \"" + dir.File("none.ini") + "\": No such file or directory");
  }
  EXPECT_FALSE(fs::exists(dir.File("none.ini")));
  fs::permissions(dir.File("a.ini"), fs::perms::owner_write, fs::perm_options::remove);

  // A file that cannot be read would lose its other keys.
  if (::geteuid() != 0) {
    fs::permissions(dir.File("a.ini"), fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(dir.File("a.ini"), fs::perms::owner_read, fs::perm_options::remove);
    EXPECT_THROW(ini.WriteString("A", "y", "2"), Exception);
    fs::permissions(dir.File("a.ini"), fs::perms::owner_read, fs::perm_options::add);
    EXPECT_EQ(ReadFile(dir.File("a.ini")), content);
  }
}

// A section is replaced where the reader finds it, by the reader's rule:
// a header of the section's name whatever the case of its letters (accented
// ones too, in UTF-8 and in Windows-1252 files), blanks around the brackets
// or the name, text after the closing bracket; a line that the reader does
// not take for the section's header stays, and so do its keys. The new
// lines are written in the file's encoding; every other line stays as it
// was.
TEST(IniFileTest, ASectionIsReplacedWhereTheReaderFindsIt) {
  const struct {
    const char* name;
    std::string section;
    std::string header;  // the line before "velha=1"
    bool isTheSection;   // the reader takes that line for the section's header
    bool windows1252 = false;
    std::string owner = "Outra";  // else the section whose key "velha" is
  } rows[] = {
      {"the same name", "vrBalanceador", "[vrBalanceador]", true},
      {"other case", "vrBalanceador", "[VRBALANCEADOR]", true},
      {"blanks around brackets and name", "vrBalanceador", "  [ vrbalanceador ]  ", true},
      {"tabs", "vrBalanceador", "\t[vrBalanceador]\t", true},
      {"text after the bracket", "vrBalanceador", "[vrBalanceador] ; lista do servidor", true},
      {"a second closing bracket", "vrBalanceador", "[vrBalanceador]]", true},
      {"accented letters in another case", "Seção", "[SEÇÃO]", true},
      {"accented letters, Windows-1252", "Seção", "[SE\xC7\xC3O]", true, true},
      {"the plain name, Windows-1252", "vrBalanceador", "[VRBALANCEADOR]", true, true},
      {"no closing bracket", "vrBalanceador", "[vrBalanceador", false},
      {"a comment", "vrBalanceador", "; [vrBalanceador]", false},
      {"a value", "vrBalanceador", "x=[vrBalanceador]", false},
      {"another name", "vrBalanceador", "[vrBalanceador2]", false, false, "vrBalanceador2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    // A Windows-1252 file tells itself by a byte that is not UTF-8.
    const std::string first = row.windows1252 ? "[Outra]\r\nnome=Jo\xE3o\r\n" : "[Outra]\r\nnome=João\r\n";
    const std::string content = first + row.header + "\r\nvelha=1\r\n[Fim]\r\nf=2\r\n";
    WriteFile(dir.File("a.ini"), content);
    EXPECT_EQ(IniFile(dir.File("a.ini")).ReadString(row.section, "velha"), row.isTheSection ? "1" : "");

    const IniFile ini(dir.File("a.ini"));
    ini.ReplaceSection(row.section, {"nova=ação", "GUID={B}"});
    const std::string added = "[" + row.section + "]\r\nnova=ação\r\nGUID={B}\r\n";
    const std::string kept = row.isTheSection ? first + "[Fim]\r\nf=2\r\n" : content;
    const std::string expected = kept + "\r\n" + added;
    const std::string written = ReadFile(dir.File("a.ini"));
    if (row.windows1252) {
      EXPECT_EQ(written, kept + "\r\n[" + (row.section == "Seção" ? std::string("Se\xE7\xE3o") : row.section) +
                             "]\r\nnova=a\xE7\xE3o\r\nGUID={B}\r\n");
    } else {
      EXPECT_EQ(written, expected);
    }
    // What the reader sees: the new lines, and every other key as it was.
    for (const IniFile& reader : {ini, IniFile(dir.File("a.ini"))}) {
      EXPECT_EQ(reader.ReadString(row.section, "velha"), "");
      EXPECT_EQ(reader.ReadString(row.section, "nova"), "ação");
      EXPECT_EQ(reader.ReadString(row.section, "GUID"), "{B}");
      EXPECT_EQ(reader.ReadString("Outra", "nome"), "João");
      EXPECT_EQ(reader.ReadString(row.owner, "velha"), row.isTheSection ? "" : "1");
      EXPECT_EQ(reader.ReadString("Fim", "f"), "2");
    }
    // The same section again changes nothing, and writes nothing.
    const auto identity = [&] {
      struct stat st {};
      EXPECT_EQ(::stat(dir.File("a.ini").c_str(), &st), 0);
      return st.st_ino;
    };
    const auto before = identity();
    ini.ReplaceSection(row.section, {"nova=ação", "GUID={B}"});
    EXPECT_EQ(identity(), before);
  }
}

// A file past the bound (a sparse one costs its planter no disk) is refused
// unread by every read and write, with a message that names it and the
// bound, and stays as it is; the same object reads the file again once it
// is within the bound. A file of the bound's size is read.
TEST(IniFileTest, AFilePastTheBoundIsRefusedUnreadAndLeftAsItIs) {
  TempDir dir;
  const std::string path = dir.File("vrCFG.ini");
  const struct {
    const char* name;
    std::function<void(const IniFile&)> use;
  } uses[] = {
      {"a key read", [](const IniFile& ini) { ini.ReadString("VRUPDATE", "CdSistema"); }},
      {"a section looked for", [](const IniFile& ini) { ini.SectionExists("VRUPDATE"); }},
      {"a key written", [](const IniFile& ini) { ini.WriteString("RPC", "ControlarReconexao", "1"); }},
      {"a section replaced", [](const IniFile& ini) { ini.ReplaceSection("vrBalanceador", {"GUID={B}"}); }},
  };
  for (const std::uint64_t size : {kMaxConfigurationFile + 1, std::uint64_t{2} << 30}) {
    for (const auto& use : uses) {
      SCOPED_TRACE(std::string(use.name) + ", " + std::to_string(size) + " bytes");
      WriteFile(path, "[VRUPDATE]\r\nCdSistema=1\r\n");
      fs::resize_file(path, size);
      struct stat before {};
      ASSERT_EQ(::stat(path.c_str(), &before), 0);
      const IniFile ini(path);
      try {
        use.use(ini);
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "O arquivo \"" + path + "\" não foi lido: tem " + std::to_string(size) +
                                             " bytes, mais que o limite de 1048576 bytes.");
      }
      struct stat after {};
      ASSERT_EQ(::stat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_size, before.st_size);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      EXPECT_EQ(after.st_blocks, before.st_blocks) << "nothing written into it";
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1) << "no other file";
      // Within the bound again, the same object reads it.
      WriteFile(path, "[VRUPDATE]\r\nCdSistema=2\r\n");
      EXPECT_EQ(ini.ReadString("VRUPDATE", "CdSistema"), "2");
    }
  }
  std::string atTheBound = "[VRUPDATE]\r\nCdSistema=3\r\n;";
  atTheBound.resize(kMaxConfigurationFile, 'x');
  WriteFile(path, atTheBound);
  EXPECT_EQ(IniFile(path).ReadString("VRUPDATE", "CdSistema"), "3");
}

}  // namespace
