#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>

#include "ProgramFolder.h"
#include "core/SharedUnits.h"
#include "core/config/uvrUpdConfig.h"
#include "core/system/Exception.h"
#include "core/config/uvrUpdIni.h"
#include "core/log/uvrUpdLog.h"
#include "core/system/uvrUpdTranslator.h"
#include "support/ReadmeExamples.h"
#include "support/TimeZone.h"

using namespace vr;
using vrtest::FileExists;
using vrtest::Items;
using vrtest::ReadFile;
using vrtest::WriteFile;
namespace fs = std::filesystem;

namespace {

const char* const kFullConfig =
    "[VRUPDATE]\r\n"
    "TipoServidor=remoto\r\n"
    "LocalUpdate=3\r\n"
    "CdSistema=12\r\n"
    "PodeAtualizar=n\r\n"
    "UsaNomeComputador=s\r\n"
    "Alias=ALIASVR\r\n"
    "Server=srv\r\n"
    "Protocolo=\r\n"
    "TipoBanco=PG\r\n"
    "EnderecoProxy=proxy.local\r\n"
    "MaximoTentativasDownload=3\r\n"
    "TempoEsperaSegundosNovaTentativaDownload=x\r\n"
    "PortaProxy=abc\r\n"
    "[DataBaseName]\r\n"
    "Alias=VR3ALIAS\r\n"
    "Esquema=vr3\r\n"
    "[Servidor]\r\n"
    "Alias=PROD\r\n"
    "nomeServidor=N1\r\n"
    "GUIDServidor={G}\r\n"
    "enderecoIP=10.0.0.1\r\n"
    "enderecoURL=http://app\r\n"
    "tipoconexao=HTTP\r\n"
    "PodeBalancear=N\r\n"
    "TimeoutConexaoBalanceador=$10\r\n"
    "TimeoutConexaoServidorAplicacao=30\r\n"
    "TimeoutTesteRede=2\r\n"
    "[Database_PROD]\r\n"
    "Alias=DBALIAS\r\n"
    "Esquema=dbo\r\n"
    "Server=dbsrv\r\n"
    "Protocolo=MSSQL\r\n"
    "TipoBanco=ignored\r\n"
    "[vrBalanceador]\r\n"
    "GUID={B}\r\n"
    "EnderecoIP1=a\r\n"
    "EnderecoIP2=b\r\n"
    "EnderecoIP4=d\r\n"
    "EnderecoURL1=\r\n"
    "EnderecoURL2=u2\r\n";

class UpdIniTest : public vrtest::ProgramFolderTest {
 protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    config_ = std::make_unique<TvrUpdConfig>();
  }
  std::string Config() const { return dir.File("vrCFG.ini"); }
  // Its name as the system writes it.
  std::string ConfigText() const { return Folder() + "vrCFG.ini"; }
  // A fresh object (empty caches) with a log.
  TvrUpdIni& Fresh() {
    ini_ = std::make_unique<TvrUpdIni>(*config_, &log_);
    log_.Linhas.clear();
    return *ini_;
  }

  std::unique_ptr<TvrUpdConfig> config_;
  TvrUpdLog log_;
  std::unique_ptr<TvrUpdIni> ini_;
};

std::string Text(bool b) { return b ? "True" : "False"; }
std::string Text(std::int32_t n) { return std::to_string(n); }

TEST_F(UpdIniTest, GettersValuesAndValueLines) {
  WriteFile(Config(), kFullConfig);
  struct Case {
    std::function<std::string(TvrUpdIni&)> get;
    std::string value;
    std::string line;  // empty: the getter logs nothing
  };
  const std::string p = "vrCFG.ini -> ";
  const Case cases[] = {
      {[](TvrUpdIni& i) { return Text(i.TipoServidor()); }, "True", p + "TipoServidor (VRUPDATE,TipoServidor): \"REMOTO\""},
      {[](TvrUpdIni& i) { return i.LocalUpdate(); }, "3", p + "LocalUpdate (VRUPDATE,LocalUpdate): \"3\""},
      {[](TvrUpdIni& i) { return i.CdSistema(); }, "12", p + "CdSistema (VRUPDATE,CdSistema): \"12\""},
      {[](TvrUpdIni& i) { return Text(i.PodeAtualizar()); }, "False", p + "PodeAtualizar (VRUPDATE,PodeAtualizar): \"n\""},
      {[](TvrUpdIni& i) { return Text(i.UsaNomeComputador()); }, "True", p + "UsaNomeComputador (VRUPDATE,UsaNomeComputador): \"s\""},
      {[](TvrUpdIni& i) { return i.AliasVrUpdate(); }, "ALIASVR", ""},
      {[](TvrUpdIni& i) { return i.ServerVrUpdate(); }, "srv", ""},
      {[](TvrUpdIni& i) { return i.ProtocoloVrUpdate(); }, "PG", ""},  // "Protocolo" empty
      {[](TvrUpdIni& i) { return i.EnderecoProxy(); }, "proxy.local", ""},
      {[](TvrUpdIni& i) { return Text(i.MaximoTentativasDownload()); }, "3", ""},
      {[](TvrUpdIni& i) { return Text(i.TempoEsperaSegundosNovaTentativaDownload()); }, "1", ""},
      {[](TvrUpdIni& i) { return Text(i.PortaProxy()); }, "0", ""},
      {[](TvrUpdIni& i) { return Text(i.UsaVr4()); }, "False", ""},
      {[](TvrUpdIni& i) { return i.AliasVr3(); }, "VR3ALIAS", p + "AliasVr3 (DataBaseName,Alias): \"VR3ALIAS\""},
      {[](TvrUpdIni& i) { return i.EsquemaVr3(); }, "vr3", p + "EsquemaVr3 (DataBaseName,Esquema): \"vr3\""},
      {[](TvrUpdIni& i) { return i.AliasSessaoServidorVr4(); }, "PROD", p + "AliasSessaoServidorVr4 (Servidor,Alias): \"PROD\""},
      {[](TvrUpdIni& i) { return i.NomeServidorVr4(); }, "N1", p + "NomeServidorVr4 (Servidor,nomeServidor): \"N1\""},
      {[](TvrUpdIni& i) { return i.GuidServidorVr4(); }, "{G}", p + "GuidServidorVr4 (Servidor,GUIDServidor): \"{G}\""},
      {[](TvrUpdIni& i) { return i.EnderecoIPVr4(); }, "10.0.0.1", p + "EnderecoIPVr4 (Servidor,enderecoIP): \"10.0.0.1\""},
      {[](TvrUpdIni& i) { return i.EnderecoURLVr4(); }, "http://app", p + "EnderecoURLVr4 (Servidor,enderecoURL): \"http://app\""},
      {[](TvrUpdIni& i) { return i.TipoConexaoVr4(); }, "HTTP", p + "TipoConexaoVr4 (Servidor,tipoconexao): \"HTTP\""},
      {[](TvrUpdIni& i) { return i.PodeBalancearVR4(); }, "N", p + "PodeBalancearVR4 (Servidor,PodeBalancear): \"N\""},
      {[](TvrUpdIni& i) { return Text(i.TimeoutConexaoBalanceador()); }, "16", ""},
      {[](TvrUpdIni& i) { return Text(i.TimeoutConexaoServidorAplicacao()); }, "30", ""},
      {[](TvrUpdIni& i) { return Text(i.TimeoutTesteRede()); }, "2000", ""},
      {[](TvrUpdIni& i) { return i.AliasVr4("PROD"); }, "DBALIAS", p + "AliasVr4 (Database_PROD,Alias): \"DBALIAS\""},
      {[](TvrUpdIni& i) { return i.EsquemaVr4("PROD"); }, "dbo", p + "EsquemaVr4 (Database_PROD,Esquema): \"dbo\""},
      {[](TvrUpdIni& i) { return i.ServerDatabase("PROD"); }, "dbsrv", ""},
      {[](TvrUpdIni& i) { return i.ProtocoloDatabase("PROD"); }, "MSSQL", ""},
      {[](TvrUpdIni& i) { return i.GUIDVRBalanceadorVR4(); }, "{B}", p + "GUIDVRBalanceadorVR4 (vrBalanceador,GUID): \"{B}\""},
      // The list stops at the first missing number; the key is shown without one.
      {[](TvrUpdIni& i) { return i.EnderecoIPVRBalanceadorVR4(); }, "a;b", p + "EnderecoIPVRBalanceadorVR4 (vrBalanceador,EnderecoIP): \"a;b\""},
      {[](TvrUpdIni& i) { return i.EnderecoURLVRBalanceadorVR4(); }, "", p + "EnderecoURLVRBalanceadorVR4 (vrBalanceador,EnderecoURL): \"\""},
  };
  for (const Case& c : cases) {
    TvrUpdIni& ini = Fresh();
    EXPECT_EQ(c.get(ini), c.value) << c.line;
    EXPECT_EQ(c.get(ini), c.value) << c.line;  // the cached answer
    const auto items = Items(log_);
    if (c.line.empty()) {
      EXPECT_TRUE(items.empty()) << c.value;
    } else {  // a value line at every call, cached or not
      EXPECT_EQ(items, std::vector<std::string>({c.line, c.line}));
    }
  }
}

TEST_F(UpdIniTest, TransferSettingsAsBothProgramsLogThem) {
  WriteFile(Config(), kFullConfig);
  TvrUpdLog log;
  LogTransferSettings(Fresh(), log);
  EXPECT_EQ(Items(log), (std::vector<std::string>{"Carregando MaximoTentativasDownload do vrCFG.ini...",
                                                  "MaximoTentativasDownload: 3",
                                                  "Carregando TempoEsperaSegundosNovaTentativaDownload do vrCFG.ini...",
                                                  "TempoEsperaSegundosNovaTentativaDownload: 1 segundos",
                                                  "Carregando EnderecoProxy do vrCFG.ini...",
                                                  "EnderecoProxy: proxy.local",
                                                  "Carregando PortaProxy do vrCFG.ini...",
                                                  "PortaProxy: 0"}));
}

// A server string or URL with a login: the value used is the one written,
// the value line hides its password as every other text does.
TEST_F(UpdIniTest, ValueLinesHideThePasswordOfAddresses) {
  WriteFile(Config(),
            "[VRUPDATE]\r\nEnderecoProxy=http://proxyuser:proxy-secret@proxy.local:3128\r\n"
            "[Servidor]\r\nenderecoURL=http://user:p@ss:word@app.local/vr\r\nenderecoIP=10.0.0.1\r\n"
            "[vrBalanceador]\r\nEnderecoURL1=https://b:balancer-secret@b1.local\r\nEnderecoURL2=http://b2.local\r\n");
  struct Case {
    std::function<std::string(TvrUpdIni&)> get;
    std::string value;
    std::string line;
  };
  const std::string p = "vrCFG.ini -> ";
  const Case cases[] = {
      {[](TvrUpdIni& i) { return i.EnderecoURLVr4(); }, "http://user:p@ss:word@app.local/vr",
       p + "EnderecoURLVr4 (Servidor,enderecoURL): \"http://user:***@app.local/vr\""},
      {[](TvrUpdIni& i) { return i.EnderecoURLVRBalanceadorVR4(); }, "https://b:balancer-secret@b1.local;http://b2.local",
       p + "EnderecoURLVRBalanceadorVR4 (vrBalanceador,EnderecoURL): \"https://b:***@b1.local;http://b2.local\""},
      {[](TvrUpdIni& i) { return i.EnderecoIPVr4(); }, "10.0.0.1", p + "EnderecoIPVr4 (Servidor,enderecoIP): \"10.0.0.1\""},
  };
  for (const Case& c : cases) {
    TvrUpdIni& ini = Fresh();
    EXPECT_EQ(c.get(ini), c.value);
    EXPECT_EQ(Items(log_), std::vector<std::string>({c.line}));
  }
  TvrUpdLog log;
  LogTransferSettings(Fresh(), log);
  const auto items = Items(log);
  EXPECT_NE(std::find(items.begin(), items.end(), "EnderecoProxy: http://proxyuser:***@proxy.local:3128"), items.end());
  EXPECT_EQ(Fresh().EnderecoProxy(), "http://proxyuser:proxy-secret@proxy.local:3128");
  for (const std::string& item : items) EXPECT_EQ(item.find("secret"), std::string::npos) << item;
}

TEST_F(UpdIniTest, DefaultsOfAMissingFile) {
  TvrUpdIni& ini = Fresh();
  EXPECT_EQ(ini.LocalUpdate(), "");
  EXPECT_TRUE(ini.PodeAtualizar());
  EXPECT_TRUE(ini.UsaNomeComputador());
  EXPECT_EQ(ini.MaximoTentativasDownload(), 1);
  EXPECT_EQ(ini.TempoEsperaSegundosNovaTentativaDownload(), 1);
  EXPECT_EQ(ini.PortaProxy(), 0);
  EXPECT_TRUE(ini.UsaVr4());
  EXPECT_EQ(ini.PodeBalancearVR4(), "S");
  EXPECT_EQ(ini.TimeoutConexaoBalanceador(), 10);
  EXPECT_EQ(ini.TimeoutConexaoServidorAplicacao(), 60);
  EXPECT_EQ(ini.TimeoutTesteRede(), 4000);
  EXPECT_EQ(ini.EnderecoIPVRBalanceadorVR4(), "");
  EXPECT_EQ(ini.ProtocoloDatabase(""), "");
}

TEST_F(UpdIniTest, TipoServidorValues) {
  struct Case {
    const char* line;  // nullptr: no key
    const char* error;  // nullptr: True for REMOTO, False for LOCAL
    bool remote;
  };
  const Case cases[] = {
      {"TipoServidor=remoto", nullptr, true},
      {"TipoServidor=Local", nullptr, false},
      {"TipoServidor=Remote", "Remote", false},
      {"TipoServidor=", "", false},
      {nullptr, "", false},
  };
  for (const Case& c : cases) {
    WriteFile(Config(), std::string("[VRUPDATE]\r\n") + (c.line ? c.line : "") + "\r\n");
    TvrUpdIni& ini = Fresh();
    if (c.error == nullptr) {
      EXPECT_EQ(ini.TipoServidor(), c.remote) << c.line;
      continue;
    }
    try {
      ini.TipoServidor();
      ADD_FAILURE() << "no exception for " << (c.line ? c.line : "no key");
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("Tipo de servidor (vrCFG.ini: Sessão VRUPDATE, Ident: TipoServidor) é inválido. "
                            "Valor informado: \"") + c.error + "\".");
    }
    EXPECT_TRUE(log_.Linhas.empty());  // nothing logged before the exception
  }
}

TEST_F(UpdIniTest, YesNoKeys) {
  struct Case {
    const char* value;  // nullptr: no key
    bool answer;
  };
  // One reading for every value: only "N" (any case) says no.
  const Case cases[] = {{"S", true}, {"s", true}, {"", true}, {nullptr, true},
                        {"N", false}, {"n", false}, {"x", true}, {"Nao", true}};
  for (const Case& c : cases) {
    const std::string v = c.value ? std::string("=") + c.value : "";
    WriteFile(Config(), "[VRUPDATE]\r\n" + (c.value ? "PodeAtualizar" + v + "\r\nUsaNomeComputador" + v : std::string()) + "\r\n");
    TvrUpdIni& ini = Fresh();
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(ini.PodeAtualizar(), c.answer) << (c.value ? c.value : "no key") << " call " << call;
      EXPECT_EQ(ini.UsaNomeComputador(), c.answer) << (c.value ? c.value : "no key") << " call " << call;
    }
  }
}

TEST_F(UpdIniTest, CachesKeepTheFirstNonEmptyAnswer) {
  WriteFile(Config(), "[VRUPDATE]\r\nLocalUpdate=3\r\nCdSistema=\r\nPortaProxy=8080\r\nTipoServidor=LOCAL\r\n"
                      "[Servidor]\r\nTimeoutTesteRede=x\r\n"
                      "[Database_PROD]\r\nAlias=DBALIAS\r\n[Database]\r\nAlias=OTHER\r\n");
  TvrUpdIni& ini = Fresh();
  EXPECT_EQ(ini.LocalUpdate(), "3");
  EXPECT_EQ(ini.CdSistema(), "");
  EXPECT_EQ(ini.PortaProxy(), 8080);
  EXPECT_FALSE(ini.TipoServidor());
  EXPECT_EQ(ini.TimeoutTesteRede(), 4000);
  EXPECT_EQ(ini.AliasVr4("PROD"), "DBALIAS");

  const std::string second =
      "[VRUPDATE]\r\nLocalUpdate=4\r\nCdSistema=9\r\nPortaProxy=1\r\nTipoServidor=invalid\r\n"
      "[Servidor]\r\nTimeoutTesteRede=1\r\n";
  // The file is parsed once: what someone else changes in it during the run
  // is not read again...
  WriteFile(Config(), second);
  EXPECT_EQ(ini.CdSistema(), "");
  // ... what the program itself writes into it is, by the getters whose
  // answer is still empty.
  ini.RewriteFile(second);
  EXPECT_EQ(ReadFile(Config()), second);
  EXPECT_EQ(ini.LocalUpdate(), "3");
  EXPECT_EQ(ini.CdSistema(), "9");  // an empty answer is read again
  EXPECT_EQ(ini.PortaProxy(), 8080);
  EXPECT_FALSE(ini.TipoServidor());
  EXPECT_EQ(ini.TimeoutTesteRede(), 4000);
  // One answer for every alias; the line shows the section of this call.
  log_.Linhas.clear();
  EXPECT_EQ(ini.AliasVr4(""), "DBALIAS");
  EXPECT_EQ(Items(log_), std::vector<std::string>({"vrCFG.ini -> AliasVr4 (Database,Alias): \"DBALIAS\""}));
}

// A file installed over the configuration (a run's alteration, through a new
// file renamed over it) replaces the parse and every kept answer, when the
// program looks; the same file, looked at again, is not read again. A file
// removed reads as no keys, a link in its place too.
TEST_F(UpdIniTest, AnotherFileInstalledOverTheConfigurationIsReadWhenTheProgramLooks) {
  WriteFile(Config(), "[VRUPDATE]\r\nEnderecoProxy=antes\r\nPortaProxy=1\r\nCdSistema=\r\n");
  TvrUpdIni& ini = Fresh();
  EXPECT_FALSE(ini.RereadIfReplaced()) << "nothing parsed yet";
  EXPECT_EQ(ini.EnderecoProxy(), "antes");
  EXPECT_EQ(ini.PortaProxy(), 1);
  EXPECT_FALSE(ini.RereadIfReplaced());
  const std::string installed = dir.File("vrCFG.ini.vrpart");
  WriteFile(installed, "[VRUPDATE]\r\nEnderecoProxy=depois\r\nPortaProxy=2\r\nCdSistema=7\r\n");
  fs::rename(installed, Config());
  EXPECT_EQ(ini.EnderecoProxy(), "antes") << "parsed once, until the program looks";
  EXPECT_TRUE(ini.RereadIfReplaced());
  EXPECT_EQ(ini.EnderecoProxy(), "depois");
  EXPECT_EQ(ini.PortaProxy(), 2);
  EXPECT_EQ(ini.CdSistema(), "7");
  EXPECT_FALSE(ini.RereadIfReplaced());
  fs::remove(Config());
  EXPECT_TRUE(ini.RereadIfReplaced());
  EXPECT_EQ(ini.EnderecoProxy(), "");
  EXPECT_EQ(ini.PortaProxy(), 0);
  EXPECT_FALSE(ini.RereadIfReplaced());
  WriteFile(installed, "[VRUPDATE]\r\nEnderecoProxy=link\r\n");
  fs::create_symlink(installed, Config());
  EXPECT_FALSE(ini.RereadIfReplaced()) << "a link reads as no file, as before";
  EXPECT_EQ(ini.EnderecoProxy(), "");
}

// A file of the same size with other bytes is another version too: one put
// in place by a rename, and one rewritten in place within the same second
// (at the clock's next tick), are both read when the program looks.
TEST_F(UpdIniTest, AnotherFileOfTheSameSizeIsReadWhenTheProgramLooks) {
  const std::string before = "[VRUPDATE]\r\nEnderecoProxy=antes\r\nPortaProxy=1\r\n";
  const std::string after = "[VRUPDATE]\r\nEnderecoProxy=ontem\r\nPortaProxy=2\r\n";
  ASSERT_EQ(before.size(), after.size());
  const auto status = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
  };
  const auto changed = [&](const std::string& path) {
    const struct stat st = status(path);
    return std::make_pair(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  };
  const struct {
    const char* name;
    std::function<void()> install;
  } rows[] = {
      {"put in place by a rename",
       [&] {
         WriteFile(dir.File("vrCFG.ini.vrpart"), after);
         fs::rename(dir.File("vrCFG.ini.vrpart"), Config());
       }},
      {"rewritten in place",
       [&] {
         // A change within the same tick of the clock as the write before
         // it would carry the same time: the next tick is waited for.
         const auto written = changed(Config());
         const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         do {
           WriteFile(dir.File("tick"), "x");
         } while (changed(dir.File("tick")) <= written && std::chrono::steady_clock::now() < limit);
         const ino_t inode = status(Config()).st_ino;
         std::fstream file(Config(), std::ios::in | std::ios::out | std::ios::binary);
         file.write(after.data(), static_cast<std::streamsize>(after.size()));
         file.close();
         EXPECT_EQ(status(Config()).st_ino, inode) << "not in place";
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(Config(), before);
    TvrUpdIni& ini = Fresh();
    EXPECT_EQ(ini.EnderecoProxy(), "antes");
    EXPECT_EQ(ini.PortaProxy(), 1);
    row.install();
    ASSERT_EQ(vrtest::ReadFile(Config()), after);
    EXPECT_TRUE(ini.RereadIfReplaced());
    EXPECT_EQ(ini.EnderecoProxy(), "ontem");
    EXPECT_EQ(ini.PortaProxy(), 2);
    EXPECT_FALSE(ini.RereadIfReplaced());
  }
}

// A configuration past its bound (a sparse file costs its planter no disk),
// there at the start or put in place of the one parsed during a run, is
// refused unread by every getter and writer, with a message that names it
// and the bound; nothing is written into it or beside it (the copy around
// the [RPC] write is not made, and the log says why). So is a "zeb.ini" past
// it. The catalogue's language, read before a program's run, stays
// Portuguese without an error: the run's first getter reports the refusal.
TEST_F(UpdIniTest, AConfigurationPastItsBoundIsRefusedUnread) {
  const std::uint64_t size = std::uint64_t{2} << 30;
  const auto plant = [&](const std::string& path) {
    WriteFile(path, "[Geral]\r\nLingua=10\r\n[VRUPDATE]\r\nCdSistema=1\r\n[vrBalanceador]\r\nEnderecoIP1=a\r\n");
    fs::resize_file(path, size);
  };
  const auto refusal = [&](const std::string& path) {
    return "O arquivo \"" + path + "\" não foi lido: tem 2147483648 bytes, mais que o limite de 1048576 bytes.";
  };
  const auto expectRefused = [&](const std::string& path, const std::function<void()>& use) {
    try {
      use();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), refusal(path));
    }
  };

  // At the start.
  plant(Config());
  const bool spanish = IdiomaEspanhol;
  IdiomaEspanhol = false;
  EXPECT_NO_THROW(LoadLanguageFrom(Config()));
  EXPECT_FALSE(IdiomaEspanhol);
  IdiomaEspanhol = spanish;
  TvrUpdIni& ini = Fresh();
  expectRefused(ConfigText(), [&] { ini.CdSistema(); });
  expectRefused(ConfigText(), [&] { ini.TipoServidor(); });
  expectRefused(ConfigText(), [&] { ini.UsaVr4(); });
  expectRefused(ConfigText(), [&] { ini.EnderecoIPVRBalanceadorVR4(); });
  expectRefused(ConfigText(), [&] { ini.GravarConfiguracoesRPC(true, true); });
  config_->DiretorioLog();
  log_.Linhas.clear();
  ini.CriarCopiaArquivoINI("antes.ini");
  const std::string copy = Folder() + "log\\antes.ini";
  EXPECT_EQ(Items(log_), std::vector<std::string>({"Criando a cópia " + copy + " do arquivo " + ConfigText(),
                                                    "TvrUpdIni.CriarCopiaArquivoINI: " + refusal(ConfigText())}));
  EXPECT_FALSE(FileExists(dir.File("log/antes.ini")));
  EXPECT_EQ(fs::file_size(Config()), size);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("log")), fs::directory_iterator()), 0);

  // Put in place of the configuration parsed, during a run.
  WriteFile(Config(), "[VRUPDATE]\r\nCdSistema=1\r\nPortaProxy=8\r\n");
  TvrUpdIni& running = Fresh();
  EXPECT_EQ(running.CdSistema(), "1");
  plant(dir.File("vrCFG.ini.vrpart"));
  fs::rename(dir.File("vrCFG.ini.vrpart"), Config());
  EXPECT_TRUE(running.RereadIfReplaced());
  expectRefused(ConfigText(), [&] { running.PortaProxy(); });
  expectRefused(ConfigText(), [&] { LogTransferSettings(running, log_); });
  EXPECT_EQ(fs::file_size(Config()), size);

  // The client's "zeb.ini".
  plant(dir.File("zeb.ini"));
  expectRefused(Folder() + "zeb.ini", [] { TvrZebIni().UsaGravacaoOffline(); });
  EXPECT_EQ(fs::file_size(dir.File("zeb.ini")), size);
}

// A balancer section of thousands of keys (an application server's answer
// before answers were capped) gives its first kMaxBalancers balancers.
TEST_F(UpdIniTest, BalancerListsStopAtTheirCap) {
  std::string config = "[vrBalanceador]\r\nGUID={B}\r\n";
  std::string ips, urls;
  for (int n = 1; n <= 8000; ++n) {
    config += "EnderecoIP" + std::to_string(n) + "=h" + std::to_string(n) + ":211\r\n";
    config += "EnderecoURL" + std::to_string(n) + "=http://h" + std::to_string(n) + "/vr\r\n";
    if (n <= kMaxBalancers) {
      ips += (n > 1 ? ";h" : "h") + std::to_string(n) + ":211";
      urls += (n > 1 ? ";http://h" : "http://h") + std::to_string(n) + "/vr";
    }
  }
  WriteFile(Config(), config);
  TvrUpdIni& ini = Fresh();
  EXPECT_EQ(kMaxBalancers, 32);
  EXPECT_EQ(ini.EnderecoIPVRBalanceadorVR4(), ips);
  EXPECT_EQ(ini.EnderecoURLVRBalanceadorVR4(), urls);
  // The README says so beside the cap: the 33rd balancer is never tried.
  EXPECT_NE(vrtest::ReadmeText().find("A section of more than 32 balancers gives the first 32: `EnderecoIP33` and "
                                      "later are never tried"),
            std::string::npos);
}

TEST_F(UpdIniTest, IntegerKeys) {
  struct Case {
    const char* value;
    std::int32_t timeoutTesteRede, portaProxy;
  };
  const Case cases[] = {
      {"2", 2000, 2},     {"x", 4000, 0},       {"", 4000, 0},          {"0x10", 16000, 16},
      {"1.5", 4000, 0},   {"7 s", 4000, 0},     {"3000000", 4000, 3000000},  // milliseconds beyond 32 bits
  };
  for (const Case& c : cases) {
    WriteFile(Config(), std::string("[VRUPDATE]\r\nPortaProxy=") + c.value + "\r\n[Servidor]\r\nTimeoutTesteRede=" +
                            c.value + "\r\n");
    TvrUpdIni& ini = Fresh();
    EXPECT_EQ(ini.TimeoutTesteRede(), c.timeoutTesteRede) << c.value;
    EXPECT_EQ(ini.PortaProxy(), c.portaProxy) << c.value;
  }
}

TEST_F(UpdIniTest, DatabaseSectionAndLayout) {
  struct Case {
    const char* alias;
    const char* section;
  };
  const Case cases[] = {{"", "Database"}, {"  ", "Database"}, {"PROD", "Database_PROD"}, {" PROD", "Database_ PROD"}};
  for (const Case& c : cases) EXPECT_EQ(TvrUpdIni::SecaoDatabase(c.alias), c.section) << c.alias;

  // A header without keys is no section: the VR4 layout.
  WriteFile(Config(), "[DataBaseName]\r\n[Servidor]\r\nAlias=\r\n[Database]\r\nProtocolo=PG\r\n");
  TvrUpdIni& ini = Fresh();
  EXPECT_TRUE(ini.UsaVr4());
  EXPECT_EQ(ini.ProtocoloDatabase(ini.AliasSessaoServidorVr4()), "PG");
}

TEST_F(UpdIniTest, ValueLineNamesTheProgramsOwnFile) {
  RunAs("RadeviviRarazIdavav.exe");
  const TvrUpdConfig config;
  WriteFile(dir.File("RadeviviRarazIdavav.ini"), "[VRUPDATE]\r\nCdSistema=5\r\n");
  TvrUpdIni ini(config, &log_);
  EXPECT_EQ(ini.CdSistema(), "5");
  EXPECT_EQ(Items(log_), std::vector<std::string>({"RadeviviRarazIdavav.ini -> CdSistema (VRUPDATE,CdSistema): \"5\""}));
  ini.Log = nullptr;  // without a log nothing is written
  ini.CdSistema();
  ini.VerificarArquivosBackup("a", "b");
  EXPECT_EQ(log_.Linhas.size(), 1u);
}

TEST_F(UpdIniTest, WritesTheRemoteCallSettings) {
  WriteFile(Config(), "[VRUPDATE]\r\nCdSistema=5\r\n[RPC]\r\nControlarReconexao=0\r\n");
  TvrUpdIni& ini = Fresh();
  ini.GravarConfiguracoesRPC(true, false);
  EXPECT_EQ(ReadFile(Config()), "[VRUPDATE]\r\nCdSistema=5\r\n[RPC]\r\nControlarReconexao=1\r\nConsultarDispIDLocal=0\r\n");

  EXPECT_EQ(Items(log_), std::vector<std::string>({"Escrevendo configurações de RPC no vrCFG.ini",
                                                    "Concluída configurações de RPC no vrCFG.ini"}));

  // A write error reaches the caller; the closing line is missing.
  fs::permissions(Config(), fs::perms::owner_write, fs::perm_options::remove);
  log_.Linhas.clear();
  EXPECT_THROW(ini.GravarConfiguracoesRPC(false, true), Exception);
  EXPECT_EQ(Items(log_), std::vector<std::string>({"Escrevendo configurações de RPC no vrCFG.ini"}));
  EXPECT_EQ(ReadFile(Config()), "[VRUPDATE]\r\nCdSistema=5\r\n[RPC]\r\nControlarReconexao=1\r\nConsultarDispIDLocal=0\r\n");

  // A file edited by hand keeps its byte-order mark, line breaks and comments.
  fs::permissions(Config(), fs::perms::owner_write, fs::perm_options::add);
  const std::string bom = "\xEF\xBB\xBF";
  WriteFile(Config(), bom + "; ajustes\n[VRUPDATE]\nCdSistema = 5\n");
  ini.GravarConfiguracoesRPC(false, true);
  EXPECT_EQ(ReadFile(Config()),
            bom + "; ajustes\n[VRUPDATE]\nCdSistema = 5\n[RPC]\nControlarReconexao=0\nConsultarDispIDLocal=1\n");
}

TEST_F(UpdIniTest, BackupCopiesAreComparedLineByLine) {
  struct Case {
    std::string before, after;
    bool equal;
  };
  const Case cases[] = {
      {"[A]\r\nx=1\r\n", "[A]\r\nx=1\r\n", true},
      {"[A]\r\nx=1\r\n", "[A]\r\nx=1", true},     // only a final line break differs
      {"[A]\r\nx=1\r\n", "[A]\nx=1\r", true},     // other line breaks, same lines
      {"[A]\r\nx=1\r\n", "[a]\r\nx=1\r\n", false},  // letter case counts
      {"[A]\r\nx=1\r\n", "[A]\r\nx=1 \r\n", false},  // blanks count
      {"[A]\r\nx=1\r\n", "[A]\r\nx=1\r\n\r\n", false},  // one more (empty) line
  };
  const std::string log = Folder() + "log\\";
  for (const Case& c : cases) {
    WriteFile(Config(), c.before);
    TvrUpdIni& ini = Fresh();
    config_->DiretorioLog();
    ini.CriarCopiaArquivoINI("vrCFG-antes-RPC.ini");
    WriteFile(Config(), c.after);
    ini.CriarCopiaArquivoINI("vrCFG-depois-RPC.ini");
    EXPECT_EQ(ReadFile(dir.File("log/vrCFG-depois-RPC.ini")), c.after);
    ini.VerificarArquivosBackup("vrCFG-antes-RPC.ini", "vrCFG-depois-RPC.ini");
    EXPECT_EQ(Items(log_),
              std::vector<std::string>({"Criando a cópia " + log + "vrCFG-antes-RPC.ini do arquivo " + ConfigText(),
                                        "Criando a cópia " + log + "vrCFG-depois-RPC.ini do arquivo " + ConfigText(),
                                        "Verificando os arquivos de backup...",
                                        c.equal ? "Os arquivos de backup são iguais e serão removidos."
                                                : "Os arquivos de backup são diferentes."}))
        << c.after;
    EXPECT_EQ(FileExists(dir.File("log/vrCFG-antes-RPC.ini")), !c.equal) << c.after;
    EXPECT_EQ(FileExists(dir.File("log/vrCFG-depois-RPC.ini")), !c.equal) << c.after;
  }
}

// The copies of the configuration hold what it holds, passwords too: they
// are never more readable than the configuration, whatever stood at their
// names in the log folder, which every user may write to. The
// configuration rewritten keeps the bits of the user's own file.
TEST_F(UpdIniTest, CopiesAreNoMoreReadableThanTheConfiguration) {
  const vrtest::ScopedUmask mask(022);
  const struct {
    mode_t config;
    mode_t copies;
  } rows[] = {{0600, 0600}, {0640, 0640}, {0644, 0644}, {0755, 0644}, {0400, 0400}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.config));
    WriteFile(Config(), "[Servidor]\r\nenderecoURL=http://zeb:s3nh4@srv/\r\n");
    ASSERT_EQ(::chmod(Config().c_str(), row.config), 0);
    config_->DiretorioLog();
    // Planted by someone else under the copies' names, set-id and open to all.
    for (const char* name : {"log/vrCFG-antes-RPC.ini", "log/vrCFG-depois-RPC.ini"}) {
      WriteFile(dir.File(name), "planted");
      ASSERT_EQ(::chmod(dir.File(name).c_str(), 06777), 0);
      if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir.File(name).c_str(), ::geteuid() + 4321, static_cast<gid_t>(-1)), 0);
      }
    }
    TvrUpdIni& ini = Fresh();
    ini.CriarCopiaArquivoINI("vrCFG-antes-RPC.ini");
    if ((row.config & 0200) != 0) ini.GravarConfiguracoesRPC(true, true);
    ini.CriarCopiaArquivoINI("vrCFG-depois-RPC.ini");
    for (const char* name : {"log/vrCFG-antes-RPC.ini", "log/vrCFG-depois-RPC.ini"}) {
      struct stat st {};
      ASSERT_EQ(::lstat(dir.File(name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, row.copies) << name;
      EXPECT_EQ(st.st_uid, ::geteuid()) << name;
    }
    struct stat config {};
    ASSERT_EQ(::lstat(Config().c_str(), &config), 0);
    EXPECT_EQ(config.st_mode & 07777, (row.config & 0200) != 0 ? row.config & 0666 : row.config);
    ::chmod(Config().c_str(), 0600);
  }
}

// The copies lie in the log folder, which every user may write: one far
// larger than a configuration (a sparse file costs its planter no disk) is
// not read, and both are kept.
TEST_F(UpdIniTest, ABackupCopyPastItsBoundIsNotReadAndBothAreKept) {
  WriteFile(Config(), "[A]\r\n");
  TvrUpdIni& ini = Fresh();
  config_->DiretorioLog();
  ini.CriarCopiaArquivoINI("antes.ini");
  WriteFile(dir.File("log/depois.ini"), "[A]\r\n");
  fs::resize_file(dir.File("log/depois.ini"), std::uint64_t{256} << 20);
  log_.Linhas.clear();
  ini.VerificarArquivosBackup("antes.ini", "depois.ini");
  const std::string log = Folder() + "log\\";
  EXPECT_EQ(Items(log_), std::vector<std::string>({"Verificando os arquivos de backup...",
                                                    "O arquivo de backup " + log +
                                                        "depois.ini tem mais de 1048576 bytes e não foi comparado."}));
  EXPECT_TRUE(FileExists(dir.File("log/antes.ini")));
  EXPECT_EQ(fs::file_size(dir.File("log/depois.ini")), std::uint64_t{256} << 20);
}

TEST_F(UpdIniTest, MissingBackupCopyIsOnlyLogged) {
  WriteFile(Config(), "[A]\r\n");
  TvrUpdIni& ini = Fresh();
  // No log folder: the copy fails quietly and the comparison reports it.
  ini.CriarCopiaArquivoINI("antes.ini");
  ini.VerificarArquivosBackup("antes.ini", "depois.ini");
  const std::string log = Folder() + "log\\";
  EXPECT_EQ(Items(log_), std::vector<std::string>({"Criando a cópia " + log + "antes.ini do arquivo " + ConfigText(),
                                                    "Verificando os arquivos de backup...",
                                                    "O arquivo de backup " + log + "antes.ini não existe."}));
  WriteFile(dir.File("log/antes.ini"), "[A]\r\n");
  log_.Linhas.clear();
  ini.VerificarArquivosBackup("antes.ini", "depois.ini");
  EXPECT_EQ(Items(log_).back(), "O arquivo de backup " + log + "depois.ini não existe.");
  EXPECT_TRUE(FileExists(dir.File("log/antes.ini")));
}

TEST_F(UpdIniTest, FileAttributes) {
  WriteFile(Config(), "[A]\r\n");
  // An odd second: the age is shown at two-second precision, in local time
  // (here three hours behind UTC).
  vrtest::ScopedTimeZone zone(vrtest::kZoneBehindUtc);
  const std::time_t when = 1700000001;  // 14/11/2023 22:13:21 UTC
  fs::last_write_time(Config(), fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(when)));
  fs::permissions(Config(), fs::perms::owner_write, fs::perm_options::remove);
  const std::string age = "14/11/2023 19:13:20";

  TvrUpdIni& ini = Fresh();
  ini.LogarAtributosArquivoINI();
  EXPECT_EQ(Items(log_), std::vector<std::string>({"Propriedades do arquivo " + ConfigText(), std::string("FileAge: ") + age,
                                                    "ReadOnly: Sim", "Archive: Não", "System: Não", "Hidden: Não"}));

  // The age in the workstation's date and time forms, as the other texts of
  // a run show a moment.
  struct Forms {
    const char* date;
    const char* time;
    const char* age;
  };
  for (const Forms& forms : {Forms{"dd/mm/yyyy", "hh:nn:ss", "14/11/2023 19:13:20"},
                             Forms{"m/d/yyyy", "h:mm:ss tt", "11/14/2023 7:13:20 PM"},
                             Forms{"yyyy-mm-dd", "hh:nn:ss", "2023-11-14 19:13:20"}}) {
    SCOPED_TRACE(std::string(forms.date) + " " + forms.time);
    vrtest::ScopedEnv date("VRUPDATE_SHORT_DATE_FORMAT", forms.date);
    vrtest::ScopedEnv time("VRUPDATE_LONG_TIME_FORMAT", forms.time);
    log_.Linhas.clear();
    ini.LogarAtributosArquivoINI();
    ASSERT_GE(Items(log_).size(), 2u);
    EXPECT_EQ(Items(log_)[1], std::string("FileAge: ") + forms.age);
  }

  WriteFile(dir.File(".hidden"), "");
  log_.Linhas.clear();
  ini.LogarAtributosArquivo(Folder() + ".hidden");
  EXPECT_EQ(Items(log_)[2], "ReadOnly: Não");
  EXPECT_EQ(Items(log_)[5], "Hidden: Sim");

  // A file that cannot be read: the error is logged, nothing is raised.
  log_.Linhas.clear();
  ini.LogarAtributosArquivo(Folder() + "none.txt");
  ASSERT_EQ(Items(log_).size(), 2u);
  EXPECT_EQ(Items(log_)[0], "Propriedades do arquivo " + Folder() + "none.txt");
  EXPECT_TRUE(Items(log_)[1].starts_with("TvrUpdIni.LogarAtributosArquivo: Não foi possível ler as propriedades do arquivo: "))
      << Items(log_)[1];

  fs::permissions(Config(), fs::perms::owner_write, fs::perm_options::add);
  fs::remove(Config());
  log_.Linhas.clear();
  ini.LogarAtributosArquivoINI();
  EXPECT_EQ(Items(log_), std::vector<std::string>({"O arquivo " + ConfigText() + " NÃO existe."}));
}

TEST_F(UpdIniTest, OfflineFlagOfZebIni) {
  struct Case {
    const char* content;  // nullptr: no file
    bool offline;
  };
  const Case cases[] = {
      {"[NONET]\r\nUSAGRAVACAOOFFLINE=S\r\n", true},  {"[nonet]\r\nusagravacaooffline= S \r\n", true},
      {"[NONET]\r\nUSAGRAVACAOOFFLINE=s\r\n", false}, {"[NONET]\r\nUSAGRAVACAOOFFLINE=SIM\r\n", false},
      {"[OUTRA]\r\nUSAGRAVACAOOFFLINE=S\r\n", false}, {nullptr, false},
  };
  for (const Case& c : cases) {
    fs::remove(dir.File("zeb.ini"));
    if (c.content) WriteFile(dir.File("zeb.ini"), c.content);
    EXPECT_EQ(TvrZebIni().UsaGravacaoOffline(), c.offline) << (c.content ? c.content : "no file");
  }
}

}  // namespace
