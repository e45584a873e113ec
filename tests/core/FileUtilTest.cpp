#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "core/system/uvrUpdConstante.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/system/uvrUpdTranslator.h"
#include "core/system/uvrUpdUtil.h"
#include "platform/host_system.h"
#include "support/TempDir.h"
#include "support/TimeZone.h"

using namespace vr;
namespace fs = std::filesystem;

namespace {

TEST(ServerStringTest, KindsByPrefix) {
  struct Case {
    const char* text;
    bool ftp, passive, http, https, kvs;
  };
  const Case cases[] = {
      {"FTP:host\\dir\\a.exe", true, false, false, false, false},
      {"ftp:host\\a.exe", true, false, false, false, false},
      {"FTPPASSIVO:host\\a.exe", true, true, false, false, false},
      {"ftppassivo:host\\a.exe", true, true, false, false, false},
      {"http://h/a.exe", false, false, true, false, false},
      {"HTTPS://h/a.exe", false, false, false, true, false},
      {"KVS://h:8080/p/A_1", false, false, false, false, true},
      {"\\\\server\\share\\a.exe", false, false, false, false, false},
      {"C:\\dir\\a.exe", false, false, false, false, false},
      {"FT", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EhFTP(c.text), c.ftp) << c.text;
    EXPECT_EQ(IsPassiveFtp(c.text), c.passive) << c.text;
    EXPECT_EQ(EhHTTP(c.text), c.http) << c.text;
    EXPECT_EQ(EhHTTPS(c.text), c.https) << c.text;
    EXPECT_EQ(EhKVS(c.text), c.kvs) << c.text;
  }
}

TEST(UtilTest, SystemMessageAndUpperCase) {
  const std::string m = MensagemErroSistema(2);
  EXPECT_TRUE(m.ends_with(" (2)")) << m;
  EXPECT_GT(m.size(), 4u);
  EXPECT_NE(m[m.size() - 5], '.');
  EXPECT_EQ(Maiusculas("ação é ñ ü vrexec.exe"), "AÇÃO É Ñ Ü VREXEC.EXE");
  EXPECT_EQ(Maiusculas(""), "");
  EXPECT_EQ(Maiusculas("\xff" "a"), "\xff" "A");  // bytes that are not UTF-8 pass through
}

TEST(FileUtilTest, EstaPreenchido) {
  EXPECT_FALSE(EstaPreenchido(""));
  EXPECT_FALSE(EstaPreenchido("0"));
  EXPECT_TRUE(EstaPreenchido(" 0"));
  EXPECT_TRUE(EstaPreenchido("-873187034"));
}

TEST(FileUtilTest, OwnExecutableComparedUpperCased) {
  const std::string self = platform::ExecutablePath();
  std::string lower = self;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_FALSE(NaoEhProprioExecutavel(self));
  EXPECT_FALSE(NaoEhProprioExecutavel(lower));
  EXPECT_TRUE(NaoEhProprioExecutavel(self + ".other"));
}

TEST(FileUtilTest, CreateFolderOfFile) {
  vrtest::TempDir dir;
  UltimoErro.clear();
  EXPECT_TRUE(CriarDiretorioArquivo(dir.Path() + "\\a\\b\\c.txt"));
  EXPECT_TRUE(fs::is_directory(dir.File("a/b")));

  UltimoErro = "earlier failure";
  EXPECT_TRUE(CriarDiretorioArquivo(dir.File("x/y.txt")));
  EXPECT_FALSE(fs::exists(dir.File("x")));
  EXPECT_EQ(UltimoErro, "earlier failure");

  UltimoErro.clear();
  vrtest::WriteFile(dir.File("plain"), "");
  EXPECT_FALSE(CriarDiretorioArquivo(dir.File("plain/sub/z.txt")));
  EXPECT_EQ(UltimoErro.rfind("Erro ao criar o diretório \"" + dir.File("plain/sub") + "\". Mensagem de erro: ", 0), 0u)
      << UltimoErro;
  UltimoErro.clear();
}

TEST(FileUtilTest, RemoveReadOnly) {
  vrtest::TempDir dir;
  const std::string file = dir.File("ro.txt");
  vrtest::WriteFile(file, "x");
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
  UltimoErro = "stale";
  EXPECT_TRUE(RemoverSomenteLeitura(file));
  EXPECT_EQ(UltimoErro, "");
  EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_TRUE(RemoverSomenteLeitura(dir.File("missing.txt")));
}

class ZoneTest : public ::testing::Test {
 protected:
  vrtest::ScopedTimeZone zone_{vrtest::kZoneBehindUtc};
};

TEST_F(ZoneTest, FileInfoGivesStoredUtcTime) {
  vrtest::TempDir dir;
  const std::string file = dir.File("a.dll");
  vrtest::WriteFile(file, std::string(1234, 'x'));
  // 12:00 local time on 3 February 2024, three hours behind UTC.
  std::tm local{};
  local.tm_year = 124;
  local.tm_mon = 1;
  local.tm_mday = 3;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  const auto sys = std::chrono::system_clock::from_time_t(when);
  fs::last_write_time(file, std::chrono::file_clock::from_sys(sys));

  std::string size, time;
  ObterInfoArquivo(file, size, time);
  EXPECT_EQ(size, "1234");
  EXPECT_EQ(time, "03/02/2024 15:00:00");

  for (const std::string& notFound : {dir.File("missing.dll"), dir.Path(), std::string("  ")}) {
    size = "stale", time = "stale";
    ObterInfoArquivo(notFound, size, time);
    EXPECT_EQ(size, "");
    EXPECT_EQ(time, "");
  }
  vrtest::WriteFile(dir.File(".hidden"), "x");
  ObterInfoArquivo(dir.File(".hidden"), size, time);
  EXPECT_EQ(size, "");
}

TEST(FileUtilTest, TransferGlobalsStartUp) {
  UsarProxy = false;
  TempoLimiteTransferencia = 5;
  UltimoErro = "x";
  StartTransferGlobals();
  EXPECT_TRUE(UsarProxy);
  EXPECT_TRUE(UsarLocalUpdatePrincipal);
  EXPECT_TRUE(PermitirSSL2);
  EXPECT_EQ(TempoLimiteTransferencia, 60000);
  EXPECT_EQ(UltimoErro, "");
  EXPECT_EQ(BarraProgressoItem, nullptr);
}

}  // namespace
