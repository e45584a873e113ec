/*
 * Checks the helpers that describe the running program and its host, and those that build paths
 * and addresses. These cover the program's name and folder, folder text cleanup, joining and
 * resolving folders with the "$\" and "$CMD" prefixes, update addresses by scheme, starting
 * another program, host identity and embedded resources. ProgramIn and ScopedEnv set the
 * executable path and environment variables for one scope, so each test restores the process state
 * when it ends. Paths stay in Windows form, with backslash separators, even on this host.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "core/system/uvrFuncoesAPI.h"
#include "core/text/uvrFuncoesString.h"
#include "core/system/uvrUpdConstante.h"
#include "core/system/uvrUpdTranslator.h"
#include "core/system/uvrUpdUtil.h"
#include "platform/host_resources.h"
#include "platform/host_system.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

using namespace vr;
using vrtest::ScopedEnv;
using vrtest::TempDir;

namespace {

// Points the "running program" at a folder of the test for its lifetime.
class ProgramIn {
 public:
  // While the object lives, the name and folder helpers read this path instead of the real
  // executable; the destructor resets it with an empty path. Copying is deleted so that only one
  // object restores it.
  explicit ProgramIn(const std::string& path) { platform::OverrideExecutablePath(path); }
  ~ProgramIn() { platform::OverrideExecutablePath(""); }
  ProgramIn(const ProgramIn&) = delete;
  ProgramIn& operator=(const ProgramIn&) = delete;
};

TEST(ProgramNameTest, NameAndFolder) {
  struct Case {
    std::string path, name, withoutExtension, folder;
  };
  // The name is upper-cased, and the part without extension is cut at the first dot, so
  // "my.app.exe" gives "MY". The folder is everything before the last slash, with a backslash
  // appended.
  const Case cases[] = {
      {"/opt/zeb/my.app.exe", "MY.APP.EXE", "MY", "/opt/zeb\\"},
      {"/opt/zeb/vrLoader", "VRLOADER", "VRLOADER", "/opt/zeb\\"},
      {"/ação/zeb.exe", "ZEB.EXE", "ZEB", "/ação\\"},
  };
  for (const Case& c : cases) {
    ProgramIn program(c.path);
    EXPECT_EQ(NomeExecutavel(), c.name) << c.path;
    EXPECT_EQ(NomeExecutavelSemExtensao(), c.withoutExtension) << c.path;
    EXPECT_EQ(DiretorioAplicacao(), c.folder) << c.path;
  }
}

TEST(PathTextTest, NormalizarDiretorio) {
  // Blanks and line breaks are trimmed, runs of backslashes collapse to one, leading backslashes
  // are dropped, and exactly one backslash ends the result. Text that is empty after this gives
  // "", not "\\". For example, "\\\\server\\share" gives "server\\share\\".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\r\n", ""},
      {"sub", "sub\\"},
      {"sub\\", "sub\\"},
      {"\\sub\\\\x", "sub\\x\\"},
      {"\\\\server\\share", "server\\share\\"},
      {"a\\\\\\b\\\\\\", "a\\b\\"},
      {"  C:\\Prog\\\\ZEB \r\n", "C:\\Prog\\ZEB\\"},
      {"\\", ""},
      {"dir/sub", "dir/sub\\"},  // forward slashes are not separators here
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(NormalizarDiretorio(text), expected) << text;
}

TEST(PathTextTest, JuntarCaminhoArquivo) {
  struct Case {
    std::string folder, file, expected;
  };
  // Quotes on the folder and on the file are removed. When either had one, the joined path is
  // quoted whole, so "C:\\Prog\\" and "\"my app.exe\"" give "\"C:\\Prog\\my app.exe\"". Two lone
  // quotes give "".
  const Case cases[] = {
      {"C:\\Prog\\", "\"my app.exe\"", "\"C:\\Prog\\my app.exe\""},
      {"\"C:\\Prog\\\"", "\"my app.exe\"", "\"C:\\Prog\\my app.exe\""},
      {"C:\\Prog\\", "a.exe", "C:\\Prog\\a.exe"},
      {"C:\\Prog\\", "", "C:\\Prog\\"},
      {"", "", ""},
      {"\"", "\"", ""},
      {"C:\\", "a\"b", "\"C:\\a\"b"},
  };
  for (const Case& c : cases) EXPECT_EQ(JuntarCaminhoArquivo(c.folder, c.file), c.expected) << c.folder << c.file;
}

TEST(PathTextTest, ResolverDiretorioAndDestination) {
  ProgramIn program("/opt/zeb/vrLoader.exe");
  ScopedEnv windows("VRUPDATE_WINDOWS_DIR", "/srv/win");
  // Relative text, network paths included, is resolved below the program folder. "$\" puts the
  // VRUPDATE_WINDOWS_DIR folder in its place, and text with ":\" after a drive letter is kept.
  // "$CMD", in exact case only, becomes "cmd /c " followed by the normalized rest:
  // "$CMDbin\\run.bat" gives "cmd /c bin\\run.bat\\".
  const std::pair<std::string, std::string> cases[] = {
      {"", "/opt/zeb\\"},
      {"sub\\\\dir", "/opt/zeb\\sub\\dir\\"},
      {"\\\\server\\share", "/opt/zeb\\server\\share\\"},  // a network path is below the program
      {"$\\system32", "/srv/win\\system32\\"},
      {"$\\", "/srv/win\\"},
      {"C:\\Temp", "C:\\Temp\\"},
      {"d:\\x\\", "d:\\x\\"},
      {"D:/x", "/opt/zeb\\D:/x\\"},  // no ":\": not a drive path
      {"$CMD", "cmd /c \\"},
      {"$CMDbin\\run.bat", "cmd /c bin\\run.bat\\"},
      {"$cmd", "/opt/zeb\\$cmd\\"},  // the prefix is compared with its exact case
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ResolverDiretorio(text), expected) << text;

  // MontarCaminhoDestino resolves the folder as above and then joins the file under the same
  // quoting rule.
  EXPECT_EQ(MontarCaminhoDestino("$\\system32", "x.dll"), "/srv/win\\system32\\x.dll");
  EXPECT_EQ(MontarCaminhoDestino("sub", "\"my app.exe\""), "\"/opt/zeb\\sub\\my app.exe\"");
  EXPECT_EQ(MontarCaminhoDestino("", "DOZIDO.exe"), "/opt/zeb\\DOZIDO.exe");
  EXPECT_FALSE(EhWindows9x());
}

TEST(PathTextTest, DiretorioWindowsDefaultsBelowDriveC) {
  // With VRUPDATE_WINDOWS_DIR empty, the Windows folder sits below the VRUPDATE_DRIVE_C folder.
  // When that is empty too, it falls back to a fixed folder. The later ScopedEnv overrides the
  // earlier one for the rest of the test.
  ScopedEnv windows("VRUPDATE_WINDOWS_DIR", "");
  ScopedEnv drive("VRUPDATE_DRIVE_C", "/srv/c");
  EXPECT_EQ(DiretorioWindows(), "/srv/c/Windows\\");
  ScopedEnv noDrive("VRUPDATE_DRIVE_C", "");
  EXPECT_EQ(DiretorioWindows(), "/var/lib/vrupdate/drives/c/Windows\\");
}

TEST(PathTextTest, MontarEndereco) {
  struct Case {
    std::string base, folder, object, expected;
  };
  // The scheme of the base, in any case, picks the separators. FTP bases get backslashes
  // throughout, with slashes in the base and folder replaced; HTTP and HTTPS bases get slashes.
  // Any other base, including KVS, is joined as plain text, with no separator added and nothing
  // replaced.
  const Case cases[] = {
      {"FTP:host\\dir", "sub/", "a.exe", "FTP:host\\dir\\sub\\a.exe"},
      {"ftp:host/dir", "sub/", "a.exe", "ftp:host\\dir\\sub\\a.exe"},  // the base too
      {"FTPPASSIVO:host", "", "a.exe", "FTPPASSIVO:host\\a.exe"},
      {"http://h/base", "sub\\", "a.exe", "http://h/base/sub/a.exe"},
      {"HTTPS://h/b/", "x\\y\\", "a.exe", "HTTPS://h/b/x/y/a.exe"},
      {"\\\\srv\\share", "sub\\", "a.exe", "\\\\srv\\sharesub\\a.exe"},  // plain: no separator added
      {"C:\\Upd\\", "sub/", "a.exe", "C:\\Upd\\sub/a.exe"},              // plain: nothing replaced
      {"KVS://h:8080/p/", "d\\", "A_1", "KVS://h:8080/p/d\\A_1"},
  };
  for (const Case& c : cases) EXPECT_EQ(MontarEndereco(c.base, c.folder, c.object), c.expected) << c.base;
}

TEST(PathTextTest, RemoverCaractere) {
  EXPECT_EQ(RemoverCaractere("a;b;;c;", ';'), "abc");
  EXPECT_EQ(RemoverCaractere("abc", ';'), "abc");
  EXPECT_EQ(RemoverCaractere(";;;", ';'), "");
  EXPECT_EQ(RemoverCaractere("", ';'), "");
  // Every occurrence is removed, and only exact matches count.
  EXPECT_EQ(RemoverCaractere("aAa", 'a'), "A");  // exact comparison
}

class ExecutarArquivoTest : public ::testing::Test {
 protected:
  // The preset text lets the tests tell that a successful start leaves UltimoErro untouched.
  void SetUp() override { UltimoErro = "antes"; }
  void TearDown() override { UltimoErro.clear(); }
  TempDir dir;
};

TEST_F(ExecutarArquivoTest, QuotedArgumentsArriveIntact) {
  // The program and its arguments as the loader writes them: a path in the
  // system's form, with a blank, and every argument in double quotes.
  vrtest::CopyTestChild(dir.File("Pasta Cliente/Zeb App.exe"));
  // The child records the arguments it received in this file. The test then waits for the file,
  // because the child runs on its own.
  const std::string out = dir.File("saida/argv");
  std::filesystem::create_directories(dir.File("saida"));
  const std::string program = dir.Path() + "\\Pasta Cliente\\Zeb App.exe";
  // The expected list shows the quotes removed, "" arriving as an empty argument, and the doubled
  // backslash before the closing quote arriving as one.
  const std::string parameters = "record \"" + out + "\" \"vrUpdate\" \"arg com espaços\" \"\" simples \"C:\\dir\\\\\"";
  ASSERT_TRUE(ExecutarArquivo("\"" + program + "\"", parameters)) << UltimoErro;
  EXPECT_EQ(UltimoErro, "antes");  // untouched by a start that worked
  ASSERT_TRUE(vrtest::WaitForFile(out));
  const std::vector<std::string> expected = {"vrUpdate", "arg com espaços", "", "simples", "C:\\dir\\"};
  EXPECT_EQ(vrtest::RecordedArguments(out), expected);
}

TEST_F(ExecutarArquivoTest, FailuresLeaveMessage30) {
  const std::string missing = dir.Path() + "\\Pasta\\nao existe.exe";
  EXPECT_FALSE(ExecutarArquivo(missing, "\"vrUpdate\""));
  // A missing program fails, and UltimoErro holds message 30 with the file and the system text for
  // code 2.
  EXPECT_EQ(UltimoErro, "Erro ao executar o arquivo \"" + missing + "\". Causa: No such file or directory (2)");

  // A name with a double quote inside names no file: the same answer, no exception.
  const std::string quoted = dir.Path() + "\\Pasta\\nao\"existe.exe";
  EXPECT_FALSE(ExecutarArquivo(quoted, ""));
  // A name containing a double quote fails the same way, with the system text for code 22, and
  // throws nothing. A text file that is not a program gets code 13.
  EXPECT_EQ(UltimoErro, Traduzir(30, quoted, MensagemErroSistema(22)));

  vrtest::WriteFile(dir.File("leia.txt"), "text");  // not a program
  EXPECT_FALSE(ExecutarArquivo(dir.File("leia.txt"), ""));
  EXPECT_EQ(UltimoErro, Traduzir(30, dir.File("leia.txt"), MensagemErroSistema(13)));
}

TEST(HostIdentityTest, NamesAddressAndUser) {
  char host[256] = {};
  // The buffer is zeroed and one byte shorter than its size, so the name always ends in a zero.
  // NomeComputador keeps at most 63 characters.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(NomeComputador(), std::string(host).substr(0, 63));

  const std::string ip = IPLocal();
  const std::string fullName = NomeCompletoComputador();
  // The address and the full name both depend on the host name resolving. An empty address must
  // therefore come with an empty full name; otherwise the address is dotted IPv4.
  if (ip.empty()) {
    EXPECT_EQ(fullName, "");  // the host name does not resolve here
  } else {
    EXPECT_TRUE(std::regex_match(ip, std::regex(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})"))) << ip;
    EXPECT_FALSE(fullName.empty());
  }

  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(UsuarioRede(), user->pw_name);
}

TEST(ResourceTest, LookupByTypeAndName) {
  const auto logo = platform::FindResource("jpeg", "Logo");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->size(), 636u);
  // Resources come back as byte sequences; the first two bytes 0xFF 0xD8 are the JPEG start
  // marker. Below, an empty resource is still found, unlike a missing name, and the same name
  // under another type is not found.
  EXPECT_EQ((*logo)[0], 0xFF);
  EXPECT_EQ((*logo)[1], 0xD8);
  const auto data = platform::FindResource("DADOS", "LOGO");
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(data->begin(), data->end()), "not a picture\n");
  const auto empty = platform::FindResource("JPEG", "VAZIO");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(platform::FindResource("JPEG", "NENHUM"));
  EXPECT_FALSE(platform::FindResource("BMP", "LOGO"));
}

}  // namespace
