// The application server and the balancer through the connection objects,
// against the test peer: the remote sequence and its fallback chain, login
// and server errors, the time limit with a worker that writes nothing once
// given up, the retry over HTTP, the balancer's answer, and the balancer
// section written into the configuration.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <thread>

#include "appserver/uvrUpdConexaoVr4.h"
#include "appserver/uVRSOCKETCLIENT.h"
#include "core/SharedUnits.h"
#include "core/config/uvrUpdConfig.h"
#include "core/config/uvrUpdIni.h"
#include "peers/AppServerPeer.h"
#include "platform/host_system.h"
#include "support/TempDir.h"

using namespace vr;
using namespace vrtest;

namespace {

constexpr const char* kGuid = "{11111111-2222-3333-4444-555555555555}";
constexpr const char* kConfig =
    "[VRUPDATE]\r\nCdSistema=12\r\n\r\n[vrBalanceador]\r\nGUID={00000000-1111-2222-3333-444444444444}\r\n"
    "EnderecoIP1=antigo:211\r\n\r\n[Servidor]\r\nPodeBalancear=S\r\n";

// The server's script: `db` is the database object's methods.
std::string Script(const std::string& db, const std::string& login = R"({"byref": [{"int": 0}, {"str": "bem-vindo"}, {"int": 4}, {"int": 12}]})") {
  return std::string(R"({"create": {"{11111111-2222-3333-4444-555555555555}": "Server"}, "classes": {"Server": {"login": )") +
         login + R"(, "vrDB": {"result": {"object": "DB"}}}, "DB": {)" + db + "}}}";
}

constexpr const char* kCommon =
    R"("GetParamConsultarDispIDLocal": {"result": {"bool": true}},
       "GetParamControlarReconexao": {"result": {"bool": false}},
       "GetAliasConectado": {"result": {"str": "VRPROD"}},
       "TestarSeAtualizacaoVersionada": {"result": {"bool": true}},
       "GetBalanceadoresPorBaseETipoConexao": {"result": {"str": "[vrBalanceador]\r\nGUID={99999999-1111-2222-3333-444444444444}\r\nEnderecoIP1=10.0.0.9:211\r\nEnderecoURL1=http://bal/vr\r\n"}})";

// A balancer that answers GetServidorParametros after `delayMs`.
std::string SlowBalancer(int delayMs) {
  return R"({"create": {"{11111111-2222-3333-4444-555555555555}": "B"}, "classes": {"B": {"GetServidorParametros": )"
         R"({"delay_ms": )" + std::to_string(delayMs) + R"(, "result": {"str": "S;1;{G};h:211;"}}}}})";
}

struct RecordingLabel : TaskLabel {
  std::vector<std::string> texts;
  void ShowTask(const std::string& texto) override { texts.push_back(texto); }
};

class ConexaoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReplaceSocketClient(std::make_unique<TVRSOCKETCLIENT>(""));
    platform::OverrideExecutablePath(dir_.File("prog/vrLoader.exe"));
    WriteFile(Config(), kConfig);
    std::filesystem::create_directories(dir_.File("prog/log"));  // where the copies of the configuration go
    StartSharedUnits(RunningProgram::Loader);
  }
  void TearDown() override {
    oUpdIni.reset();
    oUpdConfig.reset();
    platform::OverrideExecutablePath("");
  }
  std::string Config() const { return dir_.File("prog/vrCFG.ini"); }

  void Fill(TvrUpdConexaoVr4& c, const AppServerPeer& peer) {
    c.Log = &log_;
    c.StatusForm = &label_;
    c.GUIDServidor = kGuid;
    c.SetTipoConexao("socket");
    c.EnderecoSocket = peer.Address();
    c.CdSistema = 12;
    c.CdSistemaGenerico = -1;
    c.CdLocalUpdate = 3;
    c.TimeoutTesteRedeMs = 2000;
  }
  std::vector<std::string> Items() const {
    std::vector<std::string> items;
    for (const auto& line : log_.Linhas) {
      const auto at = line.find(" :  - ");
      if (at != std::string::npos) items.push_back(line.substr(at + 6));
    }
    return items;
  }
  TempDir dir_;
  TvrUpdLog log_;
  RecordingLabel label_;
};

}  // namespace

TEST(ConexaoUrlTest, UrlParts) {
  const struct {
    const char* url;
    const char* probe;
    const char* connection;
    int port;
  } rows[] = {{"https://srv:8443/vr/app", "https://srv:8443", "https://srv:8443/vr/app", 8443},
              {"http://srv/vr", "http://srv", "http://srv/vr", 80},
              {"HTTPS://srv/vr", "HTTPS://srv", "HTTPS://srv/vr", 443},
              {"http://srv", "http://", "http:///", 80}};
  for (const auto& row : rows) {
    const ServerUrlParts p = SplitServerUrl(row.url);
    EXPECT_EQ(p.probeUrl, row.probe) << row.url;
    EXPECT_EQ(p.connectionUrl, row.connection) << row.url;
    EXPECT_EQ(p.tcpProbePort, row.port) << row.url;
  }
  EXPECT_EQ(SplitServerUrl("").tcpProbePort, 211);
  EXPECT_THROW(SplitServerUrl("http://srv:abc/vr"), Exception);
}

TEST(ConexaoUrlTest, HostileBalancerSections) {
  const std::string config = "[VRUPDATE]\r\nLocalUpdate=1\r\n[vrBalanceador]\r\nGUID={A}\r\n[RPC]\r\nX=1\r\n";
  const struct {
    const char* received;
    const char* expected;
  } rows[] = {
      {"[vrBalanceador]\r\nGUID={B}\r\n", nullptr},  // 2 lines: untouched
      {"[vrBalanceador]\r\nGUID={B}\r\nEnderecoIP1=h:211\r\n",
       "[VRUPDATE]\r\nLocalUpdate=1\r\n[RPC]\r\nX=1\r\n\r\n[vrBalanceador]\r\nGUID={B}\r\nEnderecoIP1=h:211\r\n"},
      {"[vrBalanceador]\r\nGUID={B}\r\n[VRUPDATE]\r\nLocalUpdate=9\r\nEnderecoURL2=u\x01v\r\nOutra=1\r\n",
       "[VRUPDATE]\r\nLocalUpdate=1\r\n[RPC]\r\nX=1\r\n\r\n[vrBalanceador]\r\nGUID={B}\r\nEnderecoURL2=u v\r\n"},
      {"[vrBalanceador]\r\nEnderecoIP1=a\rLocalUpdate=7\nEnderecoIP2=b\r\n",
       "[VRUPDATE]\r\nLocalUpdate=1\r\n[RPC]\r\nX=1\r\n\r\n[vrBalanceador]\r\nEnderecoIP1=a\r\nEnderecoIP2=b\r\n"},
  };
  for (const auto& row : rows) {
    const auto result = ReplaceBalancerSection(config, row.received);
    if (row.expected == nullptr) {
      EXPECT_FALSE(result.has_value());
    } else {
      EXPECT_EQ(result.value_or("<none>"), row.expected) << row.received;
    }
  }
  // The old section is found wherever the configuration's reader finds it:
  // after a byte-order mark, in a header with blanks, with any kind of line
  // break; the rest of the file stays byte for byte.
  const std::string received = "[vrBalanceador]\r\nGUID={B}\r\nEnderecoIP1=h:211\r\n";
  const std::string section = "[vrBalanceador]\r\nGUID={B}\r\nEnderecoIP1=h:211\r\n";
  const struct {
    const char* name;
    std::string config;
    std::string expected;
  } files[] = {
      {"byte-order mark", "\xEF\xBB\xBF[vrBalanceador]\r\nGUID={A}\r\n[RPC]\r\nX=1\r\n",
       "\xEF\xBB\xBF[RPC]\r\nX=1\r\n\r\n" + section},
      {"blanks in the header", "[VRUPDATE]\r\nA=1\r\n  [ vrbalanceador ]  \r\nGUID={A}\r\n",
       "[VRUPDATE]\r\nA=1\r\n\r\n" + section},
      {"line feeds", "[VRUPDATE]\nA=1\n[vrBalanceador]\nGUID={A}\n[RPC]\nX=1\n", "[VRUPDATE]\nA=1\n[RPC]\nX=1\n\r\n" + section},
      {"carriage returns", "[VRUPDATE]\rA=1\r[vrBalanceador]\rGUID={A}\r[RPC]\rX=1\r", "[VRUPDATE]\rA=1\r[RPC]\rX=1\r\r\n" + section},
      {"empty line at the end", "[VRUPDATE]\nA=1\n\n[vrBalanceador]\nGUID={A}\n", "[VRUPDATE]\nA=1\n\n" + section},
      {"no line break at the end", "[VRUPDATE]\r\nA=1", "[VRUPDATE]\r\nA=1\r\n\r\n" + section},
      {"empty file", "", section},
  };
  for (const auto& file : files) {
    EXPECT_EQ(ReplaceBalancerSection(file.config, received).value_or("<none>"), file.expected) << file.name;
  }
  // A configuration of the original platform (Windows-1252 text) gets the
  // section in its own encoding, so that the reader reads back what was
  // sent, and every other byte stays.
  const std::string ansi = "[Servidor]\r\nnomeServidor=Jo\xE3o\r\n[vrBalanceador]\r\nGUID={A}\r\n";
  EXPECT_EQ(ReplaceBalancerSection(ansi, "[vrBalanceador]\r\nGUID={B}\r\nEnderecoURL1=http://h/relatório\r\n")
                .value_or("<none>"),
            "[Servidor]\r\nnomeServidor=Jo\xE3o\r\n\r\n[vrBalanceador]\r\nGUID={B}\r\nEnderecoURL1=http://h/relat\xF3rio\r\n");
}

TEST_F(ConexaoTest, WholeRemotePathOverTcp) {
  AppServerPeer peer(dir_.Path(), Script(std::string(kCommon) + R"(,
      "GetDadosRequisitosBanco5": {"byref": [{"str": ""}, {"str": "Linha 1\r\nLinha 2"}, {"str": "x"}],
                                   "result": {"str": "1;vrClient.exe;C:\\vr\\"}})"));
  TvrUpdConexaoVr4 c;
  Fill(c, peer);
  c.Conectar();
  EXPECT_TRUE(c.ServidorEncontrado());
  EXPECT_FALSE(c.EstourouTempo());
  EXPECT_EQ(c.Erros, "");
  EXPECT_EQ(c.Requisitos, "1;vrClient.exe;C:\\vr\\");
  EXPECT_TRUE(c.AtualizacaoVersionada);
  EXPECT_EQ(label_.texts, std::vector<std::string>{"Conectando ao servidor de aplicação no seguinte endereço: \r\n" +
                                                   peer.Address()});
  const auto items = Items();
  EXPECT_EQ(items.front(), "Fazendo login no servidor de aplicação...");
  EXPECT_NE(std::find(items.begin(), items.end(), "Método remoto executado \"GetDadosRequisitosBanco5\"."), items.end());
  EXPECT_NE(std::find(log_.Linhas.begin(), log_.Linhas.end(), "Linha 2"), log_.Linhas.end());
  // The request text carries the interface list in SOCKET mode.
  std::string request;
  for (auto& b : peer.Blocks()) {
    if (b["word"] == "0xDA02" && b["method"] == "GetDadosRequisitosBanco5") request = b["values"].back()["value"];
  }
  EXPECT_EQ(request.rfind("object TvrObjDadosRequisito\r\n  CdSistema = 12\r\n  CdSistemaGenerico = -1\r\n"
                          "  CdLocalUpdate = 3\r\n", 0),
            0u)
      << request;
  // The configuration: the old balancer section gone, the server's at the end.
  const std::string config = ReadFile(Config());
  EXPECT_EQ(config.find("antigo"), std::string::npos);
  EXPECT_NE(config.find("\r\n\r\n[vrBalanceador]\r\nGUID={99999999-1111-2222-3333-444444444444}\r\n"
                        "EnderecoIP1=10.0.0.9:211\r\nEnderecoURL1=http://bal/vr\r\n"),
            std::string::npos)
      << config;
  EXPECT_EQ(config.rfind("[VRUPDATE]\r\nCdSistema=12\r\n\r\n", 0), 0u) << config;
  EXPECT_NE(config.find("[RPC]"), std::string::npos);

  // The same answers again change nothing in the configuration, which is
  // then not written again (a user who may not write the installation
  // still gets through).
  struct stat before {};
  ASSERT_EQ(::stat(Config().c_str(), &before), 0);
  TvrUpdConexaoVr4 again;
  Fill(again, peer);
  again.Conectar();
  EXPECT_EQ(again.Erros, "");
  struct stat after {};
  ASSERT_EQ(::stat(Config().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(Config()), config);
}

TEST_F(ConexaoTest, ChainFallsBackToTheOldestCall) {
  AppServerPeer peer(dir_.Path(), Script(std::string(kCommon) + R"(,
      "GetDadosRequisitosBanco2": {"result": {"str": "REQ2"}})"));
  TvrUpdConexaoVr4 c;
  Fill(c, peer);
  c.PodeBalancear = false;
  c.Conectar();
  EXPECT_EQ(c.Erros, "");
  EXPECT_EQ(c.Requisitos, "REQ2");
  const auto items = Items();
  EXPECT_EQ(std::count_if(items.begin(), items.end(),
                          [](const std::string& s) { return s.rfind("Erro ao obter requisitos: ", 0) == 0; }),
            3);
  EXPECT_EQ(std::count(items.begin(), items.end(), "Executando pelo modo antigo"), 2);
  EXPECT_EQ(ReadFile(Config()).find("99999999"), std::string::npos);  // no balancing asked

  // The oldest-but-one answering: its result counts.
  AppServerPeer third(dir_.Path(), Script(std::string(kCommon) + R"(,
      "GetDadosRequisitosBanco3": {"result": {"str": "REQ3"}})"));
  TvrUpdConexaoVr4 d;
  Fill(d, third);
  d.PodeBalancear = false;
  d.Conectar();
  EXPECT_EQ(d.Requisitos, "REQ3");
}

TEST_F(ConexaoTest, LoginAndServerErrors) {
  AppServerPeer refused(dir_.Path(), Script(kCommon, R"({"byref": [{"int": 0}, {"str": "Sem acesso"}, {"int": 9}, {"int": 12}]})"));
  TvrUpdConexaoVr4 c;
  Fill(c, refused);
  c.Conectar();
  EXPECT_EQ(c.Erros, "Erro ao acessar o servivor de aplicação. Mensagem: Sem acesso");
  EXPECT_EQ(refused.Invoked(), std::vector<std::string>{"login"});

  AppServerPeer failing(dir_.Path(), Script(std::string(kCommon) + R"(,
      "GetDadosRequisitosBanco5": {"byref": [{"str": "Sistema bloqueado"}, {"str": ""}, {"str": "x"}], "result": {"str": ""}})"));
  TvrUpdConexaoVr4 d;
  Fill(d, failing);
  d.Conectar();
  EXPECT_EQ(d.Erros, "Sistema bloqueado");
  EXPECT_EQ(ReadFile(Config()).find("99999999"), std::string::npos);
}

TEST_F(ConexaoTest, AbandonedWorkerWritesNothing) {
  AppServerPeer peer(dir_.Path(), Script(std::string(kCommon) + R"(,
      "GetDadosRequisitosBanco5": {"result": {"str": "TARDE"}})",
                                         R"({"delay_ms": 2500, "byref": [{"int": 0}, {"str": ""}, {"int": 4}, {"int": 12}]})"));
  TvrUpdConexaoVr4 c;
  Fill(c, peer);
  c.TimeoutSegundos = 1;
  // Threads that earlier tests of this process gave up may still be counted.
  const std::size_t antes = ConnectionThreadsRunning();
  c.Conectar();
  EXPECT_TRUE(c.EstourouTempo());
  EXPECT_EQ(c.Erros, "");
  // Given up, the worker still runs and is counted so.
  EXPECT_GT(ConnectionThreadsRunning(), antes);
  const std::size_t logLines = log_.Linhas.size();
  // The peer answers at last; the worker goes on to its end (its last call
  // releases the server object).
  peer.WaitForBlocks(12);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (peer.Words().back() != "0xDA05" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  while (ConnectionThreadsRunning() > antes && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LE(ConnectionThreadsRunning(), antes);  // ended: counted no more
  EXPECT_NE(std::find(peer.Invoked().begin(), peer.Invoked().end(), "TestarSeAtualizacaoVersionada"), peer.Invoked().end());
  EXPECT_EQ(c.Requisitos, "");
  EXPECT_FALSE(c.AtualizacaoVersionada);
  EXPECT_EQ(log_.Linhas.size(), logLines);
  EXPECT_EQ(ReadFile(Config()), kConfig);
  // No copies of the configuration either (they would go to prog/log).
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.File("prog"))) {
    EXPECT_EQ(entry.path().filename().string().find("RPC"), std::string::npos) << entry.path();
  }
}

// The HTTPS probe looks at its answer at once, then every half second, up to
// the time-out's number of half seconds.
TEST(HttpsProbeTest, LooksForTheAnswerEveryHalfSecond) {
  TempDir dir;
  using Clock = std::chrono::steady_clock;
  const std::string script = Script("");
  {
    // Answered after 0.3 s: missed at the first look, seen at the second.
    AppServerPeer slow(dir.Path(), script, {"--http", "--get-delay-ms", "300"});
    const auto start = Clock::now();
    EXPECT_TRUE(TestarURLHTTPS(slow.Url("/vr/app"), 10000));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(500));
    EXPECT_LT(took, std::chrono::milliseconds(5000));
  }
  {
    // Never answered in time: 1400 ms are two half seconds.
    AppServerPeer silent(dir.Path(), script, {"--http", "--get-delay-ms", "30000"});
    const auto start = Clock::now();
    EXPECT_FALSE(TestarURLHTTPS(silent.Url("/vr/app"), 1400));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1000));
  }
  {
    // Never answered: the wait ends after the time-out's eight half seconds,
    // and a second before twice the time-out, which leaves a busy machine
    // its margin while a wait of twice the time-out fails.
    AppServerPeer silent(dir.Path(), script, {"--http", "--get-delay-ms", "60000"});
    const int timeoutMs = 4000;
    const auto start = Clock::now();
    EXPECT_FALSE(TestarURLHTTPS(silent.Url("/vr/app"), timeoutMs));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(timeoutMs));
    EXPECT_LT(took, std::chrono::milliseconds(2 * timeoutMs - 1000));
  }
}

TEST_F(ConexaoTest, RefusedSocketThenRetryOverHttp) {
  AppServerPeer web(dir_.Path(), Script(std::string(kCommon) + R"(,
      "GetDadosRequisitosBanco5": {"result": {"str": "REQ-HTTP"}})"), {"--http", "--get-status", "404"});
  TvrUpdConexaoVr4 c;
  Fill(c, web);
  c.EnderecoSocket = "127.0.0.1:" + std::to_string(FreePort());  // refused: counts as reachable
  c.URL = web.Url("/vr/app");
  c.PodeBalancear = false;
  c.Conectar();
  EXPECT_EQ(c.Erros, "");
  EXPECT_EQ(c.Requisitos, "REQ-HTTP");
  ASSERT_EQ(label_.texts.size(), 2u);
  EXPECT_EQ(label_.texts[1], "Conectando ao servidor de aplicação no seguinte endereço: \r\n" + web.Url("/vr/app"));

  // Socket only (no URL): the failure text of the connection.
  TvrUpdConexaoVr4 d;
  Fill(d, web);
  d.EnderecoSocket = c.EnderecoSocket;
  d.Conectar();
  EXPECT_EQ(d.Erros.rfind("Não foi possível conectar-se no servidor de aplicação.\r\n - Servidor: ''\r\n - GUID: '" +
                              std::string(kGuid) + "'\r\n - Endereco: '" + d.EnderecoSocket +
                              "'\r\n - Mensagem: 'Windows socket error: Connection refused (111), on API 'connect''",
                          0),
            0u)
      << d.Erros;
}

TEST_F(ConexaoTest, CredentialsInUrlsStayOutOfTexts) {
  const int port = FreePort();  // nobody listens: the HTTP connection fails
  TvrUpdConexaoVr4 c;
  c.StatusForm = &label_;
  c.GUIDServidor = kGuid;
  c.SetTipoConexao("HTTP");
  c.TimeoutTesteRedeMs = 600;
  c.URL = "http://joana:s3nha@127.0.0.1:" + std::to_string(port) + "/vr";
  c.Conectar();
  EXPECT_NE(c.Erros.find(" - URL: 'http://127.0.0.1:" + std::to_string(port) + "/vr'"), std::string::npos) << c.Erros;
  EXPECT_EQ(c.Erros.find("s3nha"), std::string::npos);
  ASSERT_FALSE(label_.texts.empty());
  EXPECT_EQ(label_.texts[0].find("s3nha"), std::string::npos);
}

TEST_F(ConexaoTest, HttpsNeedsTheCertificateBesideTheProgram) {
  AppServerPeer web(dir_.Path(), Script(kCommon), {"--http"});
  TvrUpdConexaoVr4 c;
  Fill(c, web);
  c.SetTipoConexao("HTTP");
  c.URL = "https://127.0.0.1:" + std::to_string(web.Port()) + "/vr";
  c.Conectar();
  EXPECT_EQ(c.Erros.rfind("O arquivo de certificado '" + dir_.File("prog/vrLoaderApp.cer") +
                              "' não foi encontrado junto com o executável do cliente da aplicação.",
                          0),
            0u)
      << c.Erros;
}

TEST_F(ConexaoTest, BalancerAnswers) {
  AppServerPeer balancer(dir_.Path(), R"({"create": {"{11111111-2222-3333-4444-555555555555}": "B"},
      "classes": {"B": {"GetServidorParametros": {"sequence": [
        {"result": {"str": "Principal;7;{11111111-2222-3333-4444-555555555555};10.0.0.7:211;http://srv7/vr"}},
        {"result": {"str": ""}}]}}}})");
  TvrUpdConexaoVRBalanceador b;
  b.GUIDServidor = kGuid;
  b.SetTipoConexao("SOCKET");
  b.EnderecoSocket = balancer.Address();
  b.CdSistema = "12";
  b.StatusForm = &label_;
  b.Conectar();
  EXPECT_EQ(b.Erros, "");
  EXPECT_TRUE(b.Resultado == "Principal;7;{11111111-2222-3333-4444-555555555555};10.0.0.7:211;http://srv7/vr");
  // The request went as a variant held by reference holding the text.
  std::string request;
  for (auto& block : balancer.Blocks()) {
    if (block["word"] == "0xDA02" && block["method"] == "GetServidorParametros") request = block["values"].back()["value"]["value"];
  }
  EXPECT_EQ(request, "psTipoConexao=SOCKET\r\npsCdSistema=12\r\n");
  b.Desconectar();
  b.Conectar();  // "no server": an empty answer is no error here
  EXPECT_EQ(b.Erros, "");
  EXPECT_TRUE(b.Resultado.empty());
}

// The alias goes back to the server as a text, whatever value the server
// gave for it (here a null).
TEST_F(ConexaoTest, AliasGoesBackAsText) {
  AppServerPeer peer(dir_.Path(), Script(R"("GetParamConsultarDispIDLocal": {"result": {"bool": true}},
      "GetParamControlarReconexao": {"result": {"bool": false}},
      "GetAliasConectado": {"result": {"null": true}},
      "GetDadosRequisitosBanco5": {"result": {"str": "REQ"}},
      "GetBalanceadoresPorBaseETipoConexao": {"hresult": 2147614729, "description": "Sem balanceadores"},
      "GetBalanceadores": {"result": {"str": ""}})"));
  TvrUpdConexaoVr4 c;
  Fill(c, peer);
  c.Conectar();
  EXPECT_EQ(c.Erros, "");
  std::vector<std::string> aliases;
  for (auto& b : peer.Blocks()) {
    if (b["word"] != "0xDA02") continue;
    if (b["method"] == "GetBalanceadoresPorBaseETipoConexao" || b["method"] == "GetBalanceadores") {
      const auto& alias = b["values"].back();  // the first argument travels last
      aliases.push_back(b["method"].get<std::string>() + " " + alias["type"].get<std::string>() + " '" +
                        alias.value("value", "<none>") + "'");
    }
  }
  EXPECT_EQ(aliases, (std::vector<std::string>{"GetBalanceadoresPorBaseETipoConexao 0x4008 ''",
                                               "GetBalanceadores 0x4008 ''"}));
}

// A URL without a path has an empty host part: the attempt over HTTP fails
// in the connection, and Conectar reports it like any failed attempt.
TEST_F(ConexaoTest, UrlWithoutPathFailsInTheConnection) {
  const int port = FreePort();
  TvrUpdConexaoVRBalanceador b;
  b.GUIDServidor = kGuid;
  b.SetTipoConexao("SOCKET");
  b.EnderecoSocket = "127.0.0.1:" + std::to_string(port);  // refused: the retry over HTTP follows
  b.URL = "http://127.0.0.1:" + std::to_string(port);
  b.TimeoutTesteRedeMs = 600;
  ASSERT_NO_THROW(b.Conectar());
  EXPECT_TRUE(b.ServidorEncontrado());
  EXPECT_FALSE(b.EstourouTempo());
  EXPECT_EQ(b.Erros, "Não foi possível conectar-se no servidor de aplicação.\r\n - Servidor: ''\r\n - GUID: '" +
                         std::string(kGuid) + "'\r\n - URL: 'http:///'\r\n - Mensagem: 'URL required'");
}

// The whole remote path over each transport: plain TCP, TCP through the
// test cipher library, and HTTPS trusting the certificate beside the
// program. The configuration afterwards, byte for byte.
TEST_F(ConexaoTest, WholeRemotePathOverEachTransport) {
  MakeTestCertificates(dir_.Path());
  const std::string script = Script(std::string(kCommon) + R"(,
      "GetDadosRequisitosBanco5": {"result": {"str": "1;vrClient.exe;C:\\vr\\"}})");
  const struct {
    const char* name;
    std::vector<std::string> peerOptions;
    const char* cipher;
  } rows[] = {
      {"TCP", {}, ""},
      {"TCP with the cipher", {"--cipher"}, VRUPDATE_TEST_CIPHER},
      {"HTTPS", {"--http", "--cert", dir_.File("server.pem"), "--key", dir_.File("server.key")}, ""},
  };
  for (const auto& row : rows) {
    WriteFile(Config(), kConfig);
    ReplaceSocketClient(std::make_unique<TVRSOCKETCLIENT>(row.cipher));
    AppServerPeer peer(dir_.Path(), script, row.peerOptions);
    TvrUpdConexaoVr4 c;
    Fill(c, peer);
    if (row.peerOptions.empty() || row.peerOptions[0] != "--http") {
      std::filesystem::remove(dir_.File("prog/vrLoaderApp.cer"));
    } else {
      std::filesystem::copy_file(dir_.File("ca.pem"), dir_.File("prog/vrLoaderApp.cer"),
                                 std::filesystem::copy_options::overwrite_existing);
      c.SetTipoConexao("HTTP");
      c.URL = peer.Url("/vr/app", true);
    }
    c.Conectar();
    EXPECT_EQ(c.Erros, "") << row.name;
    EXPECT_FALSE(c.EstourouTempo()) << row.name;
    EXPECT_EQ(c.Requisitos, "1;vrClient.exe;C:\\vr\\") << row.name;
    EXPECT_TRUE(c.AtualizacaoVersionada) << row.name;
    EXPECT_EQ(ReadFile(Config()),
              "[VRUPDATE]\r\nCdSistema=12\r\n\r\n[Servidor]\r\nPodeBalancear=S\r\n[RPC]\r\nControlarReconexao=0\r\n"
              "ConsultarDispIDLocal=1\r\n\r\n[vrBalanceador]\r\nGUID={99999999-1111-2222-3333-444444444444}\r\n"
              "EnderecoIP1=10.0.0.9:211\r\nEnderecoURL1=http://bal/vr\r\n")
        << row.name;
    // The copies before and after the RPC settings.
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.File("prog/log"))) {
      copies.push_back(entry.path().filename().string().substr(0, 15));
    }
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, (std::vector<std::string>{"vrCFG-antes-RPC", "vrCFG-depois-RP"})) << row.name;
    std::filesystem::remove_all(dir_.File("prog/log"));
    std::filesystem::create_directories(dir_.File("prog/log"));
  }
  ReplaceSocketClient(std::make_unique<TVRSOCKETCLIENT>(""));
}

// A negative time-out is a wait that never runs out: the caller waits for
// the worker, also one whose server takes its time, for the application
// server and for a balancer alike.
TEST_F(ConexaoTest, ANegativeTimeOutWaitsForTheWorker) {
  for (const int seconds : {-1, -3600}) {
    AppServerPeer peer(dir_.Path(), Script(std::string(kCommon) + R"(,
        "GetDadosRequisitosBanco5": {"result": {"str": "REQ"}})",
                                           R"({"delay_ms": 1500, "byref": [{"int": 0}, {"str": ""}, {"int": 4}, {"int": 12}]})"));
    TvrUpdConexaoVr4 c;
    Fill(c, peer);
    c.PodeBalancear = false;
    c.TimeoutSegundos = seconds;
    c.Conectar();
    EXPECT_FALSE(c.EstourouTempo()) << seconds;
    EXPECT_EQ(c.Erros, "") << seconds;
    EXPECT_EQ(c.Requisitos, "REQ") << seconds;

    AppServerPeer balancer(dir_.Path(), SlowBalancer(1500));
    TvrUpdConexaoVRBalanceador b;
    b.GUIDServidor = kGuid;
    b.SetTipoConexao("SOCKET");
    b.EnderecoSocket = balancer.Address();
    b.TimeoutSegundos = seconds;
    b.Conectar();
    EXPECT_FALSE(b.EstourouTempo()) << seconds;
    EXPECT_EQ(b.Erros, "") << seconds;
    EXPECT_TRUE(b.Resultado == "S;1;{G};h:211;") << seconds;
  }
}

// The certificate routines: only a URL holding "https" (any case) needs
// the file beside the program, and that file is what the connection trusts;
// the server object is there only while a connection is open.
TEST_F(ConexaoTest, CertificateRoutinesAndTheServerObject) {
  MakeTestCertificates(dir_.Path());
  AppServerPeer peer(dir_.Path(), Script(std::string(kCommon) + R"(,
      "GetDadosRequisitosBanco5": {"result": {"str": "REQ"}})"),
                     {"--http", "--cert", dir_.File("server.pem"), "--key", dir_.File("server.key")});
  const std::string missing = "O arquivo de certificado '" + dir_.File("prog/vrLoaderApp.cer") +
                              "' não foi encontrado junto com o executável do cliente da aplicação.";
  // A file far larger than any certificate (a sparse one costs its planter
  // no disk) is refused unread.
  const std::uint64_t planted = std::uint64_t{2} << 30;
  const std::string tooLarge = "O arquivo \"" + dir_.File("prog/vrLoaderApp.cer") +
                               "\" não foi lido: tem 2147483648 bytes, mais que o limite de 1048576 bytes.";
  const struct {
    std::string url;
    bool file;
    const char* error;  // what VerificarCertificadoHTTPS raises; nullptr: nothing
    std::uint64_t size = 0;  // the file made this large
  } rows[] = {
      {"http://127.0.0.1:1/vr", false, nullptr},
      {peer.Url("/vr/app", true), false, missing.c_str()},
      {"HTTPS://127.0.0.1:1/vr", false, missing.c_str()},
      {peer.Url("/vr/app", true), true, nullptr},
      {peer.Url("/vr/app", true), true, tooLarge.c_str(), planted},
  };
  for (const auto& row : rows) {
    std::filesystem::remove(dir_.File("prog/vrLoaderApp.cer"));
    if (row.file) std::filesystem::copy_file(dir_.File("ca.pem"), dir_.File("prog/vrLoaderApp.cer"));
    if (row.size != 0) std::filesystem::resize_file(dir_.File("prog/vrLoaderApp.cer"), row.size);
    TWebConnection web;
    web.SetServerGUID(kGuid);
    web.SetURL(row.url);
    try {
      ServerConnectionBase::VerificarCertificadoHTTPS(web);
      EXPECT_EQ(row.error, nullptr) << row.url;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), row.error ? row.error : "<nothing>") << row.url;
    }
    if (row.size != 0) {
      EXPECT_EQ(std::filesystem::file_size(dir_.File("prog/vrLoaderApp.cer")), row.size);
    }
  }
  // The file installed, the connection trusts the peer's certificate.
  std::filesystem::remove(dir_.File("prog/vrLoaderApp.cer"));
  std::filesystem::copy_file(dir_.File("ca.pem"), dir_.File("prog/vrLoaderApp.cer"));
  TWebConnection web;
  web.SetServerGUID(kGuid);
  web.SetURL(peer.Url("/vr/app", true));
  ServerConnectionBase::InstalarCertificado(web, dir_.File("prog/vrLoaderApp.cer"));
  ASSERT_NO_THROW(web.SetConnected(true));
  EXPECT_EQ(web.ServerObject().Kind(), platform::varDispatch);
  web.SetConnected(false);

  // No connection, and after an attempt (the worker closed its own): Null.
  TvrUpdConexaoVr4 c;
  EXPECT_TRUE(c.ObterAppServer().IsNull());
  Fill(c, peer);
  c.SetTipoConexao("HTTP");
  c.URL = peer.Url("/vr/app", true);
  c.PodeBalancear = false;
  c.Conectar();
  EXPECT_EQ(c.Erros, "");
  EXPECT_EQ(c.Requisitos, "REQ");
  EXPECT_TRUE(c.ObterAppServer().IsNull());
}

// The worker writes each log line and each result while the caller waits:
// given up at the time-out, the object and the run log keep what it did
// before, and only that.
TEST_F(ConexaoTest, AWorkerGivenUpLeavesWhatItDidBefore) {
  const std::string login = R"({"byref": [{"int": 0}, {"str": ""}, {"int": 4}, {"int": 12}]})";
  const std::string heldLogin = R"({"delay_ms": 6000, "byref": [{"int": 0}, {"str": ""}, {"int": 4}, {"int": 12}]})";
  const struct {
    const char* name;
    std::string script;
    std::vector<std::string> items;  // the run log's items when the caller gives up
    const char* requisitos;
  } rows[] = {
      {"login held",
       Script(R"("GetDadosRequisitosBanco5": {"result": {"str": "REQ"}})", heldLogin),
       {"Fazendo login no servidor de aplicação..."},
       ""},
      {"versioned test held",
       Script(R"("GetParamConsultarDispIDLocal": {"result": {"bool": true}},
                 "GetParamControlarReconexao": {"result": {"bool": false}},
                 "GetAliasConectado": {"result": {"str": "VRPROD"}},
                 "GetDadosRequisitosBanco5": {"result": {"str": "REQ"}},
                 "TestarSeAtualizacaoVersionada": {"delay_ms": 6000, "result": {"bool": true}})",
              login),
       {"Fazendo login no servidor de aplicação...", "Login OK. Verificando os requisitos...",
        "Método remoto executado \"GetDadosRequisitosBanco5\"."},
       "REQ"},
  };
  for (const auto& row : rows) {
    log_.Linhas.clear();
    AppServerPeer peer(dir_.Path(), row.script);
    TvrUpdConexaoVr4 c;
    Fill(c, peer);
    c.TimeoutSegundos = 2;
    c.Conectar();
    EXPECT_TRUE(c.EstourouTempo()) << row.name;
    EXPECT_EQ(c.Requisitos, row.requisitos) << row.name;
    EXPECT_FALSE(c.AtualizacaoVersionada) << row.name;
    // The items the worker wrote, without those of the configuration reads.
    std::vector<std::string> items;
    for (const std::string& item : Items()) {
      if (std::find(row.items.begin(), row.items.end(), item) != row.items.end()) items.push_back(item);
    }
    EXPECT_EQ(items, row.items) << row.name;
    ASSERT_FALSE(Items().empty()) << row.name;
    EXPECT_EQ(Items().back(), row.items.back()) << row.name;
  }
}

// A server's balancer section is kept with at most 32 balancers, each key
// once and written as the reader asks for it, each value no longer than the
// reader takes: every later start reads it.
TEST(ConexaoUrlTest, BalancerSectionsKeepAtMost32Balancers) {
  const std::string config = "[VRUPDATE]\r\nLocalUpdate=1\r\n";
  std::string received = "[vrBalanceador]\r\nGUID={B}\r\nGUID={C}\r\n";
  std::string expected = config + "\r\n[vrBalanceador]\r\nGUID={B}\r\n";
  for (int n = 1; n <= 8000; ++n) {
    const std::string ip = "EnderecoIP" + std::to_string(n) + "=h" + std::to_string(n) + ":211\r\n";
    const std::string url = "EnderecoURL" + std::to_string(n) + "=http://h" + std::to_string(n) + "/vr\r\n";
    received += ip + url;
    if (n <= 32) expected += ip + url;
  }
  // Another line for a key already given, numbers the reader never asks for,
  // a value longer than the reader takes.
  received += "EnderecoIP1=outro:211\r\nenderecoip01=zero:211\r\nEnderecoIP+2=x\r\nEnderecoURL033=y\r\n"
              "EnderecoIP=z\r\n";
  const std::string longValue(5000, 'v');
  std::string withLong = "[vrBalanceador]\r\nEnderecoIP1=" + longValue + "\r\nEnderecoIP2=b\r\n";
  EXPECT_EQ(ReplaceBalancerSection(config, received).value_or("<none>"), expected);
  EXPECT_EQ(ReplaceBalancerSection(config, withLong).value_or("<none>"),
            config + "\r\n[vrBalanceador]\r\nEnderecoIP1=" + longValue.substr(0, 2047) + "\r\nEnderecoIP2=b\r\n");
  // A section made of line breaks around its keys.
  const std::string breaks(4 * 1024 * 1024, '\n');
  EXPECT_EQ(ReplaceBalancerSection(config, breaks + "EnderecoIP1=a\r\n" + breaks + "EnderecoIP2=b" + breaks)
                .value_or("<none>"),
            config + "\r\n[vrBalanceador]\r\nEnderecoIP1=a\r\nEnderecoIP2=b\r\n");
}

// The server's message enters the run log as the lines of a peer's text:
// at most 100 of them, control characters made blanks, then one line for
// the rest; its error text reaches the loader's message so too.
TEST_F(ConexaoTest, TheServersMessageEntersTheLogBounded) {
  const std::string forged = "03/02/2024 14:05:09 :  - Atualização OK";
  nlohmann::json sent = "Linha 1\r\n\x1b]0;titulo\x07Linha 2\r\n" + forged + std::string(1024 * 1024, '\n');
  AppServerPeer peer(dir_.Path(), Script(std::string(kCommon) + R"(,
      "GetDadosRequisitosBanco5": {"byref": [{"str": ""}, {"str": )" + sent.dump() + R"(}, {"str": ""}],
                                   "result": {"str": "REQ"}})"));
  TvrUpdConexaoVr4 c;
  Fill(c, peer);
  c.PodeBalancear = false;
  c.Conectar();
  EXPECT_EQ(c.Erros, "");
  EXPECT_EQ(c.Requisitos, "REQ");
  // The message follows the versioned flag's line; the run log's lines
  // follow it, timed.
  std::vector<std::string> plain;
  bool message = false;
  for (const std::string& line : log_.Linhas) {
    if (message && plain.size() > 2 && line.find(" : ") == 19) break;
    if (message) plain.push_back(line);
    message = message || line.ends_with("Método remoto executado \"TestarSeAtualizacaoVersionada\".");
  }
  ASSERT_EQ(plain.size(), 101u);
  EXPECT_EQ(plain[0], "Linha 1");
  EXPECT_EQ(plain[1], " ]0;titulo Linha 2");
  EXPECT_EQ(plain[2], forged);  // its own entry, as a line of the message, not a timed entry
  EXPECT_EQ(plain[100], "[... mais " + std::to_string(1024 * 1024 - 98) + " linhas (" +
                            std::to_string(1024 * 1024 - 98) + " bytes) omitidas]");

  AppServerPeer failing(dir_.Path(), Script(std::string(kCommon) + R"(,
      "GetDadosRequisitosBanco5": {"byref": [{"str": "Sistema\r\n\u001b[2Jbloqueado"}, {"str": ""}, {"str": ""}],
                                   "result": {"str": ""}})"));
  TvrUpdConexaoVr4 d;
  Fill(d, failing);
  d.Conectar();
  EXPECT_EQ(d.Erros, "Sistema  [2Jbloqueado");
}

// The balancer phase as a whole ends at its limit, inside an attempt too,
// as when every balancer failed: balancers that take the connection and
// never answer cannot hold the loader one time-out each.
TEST_F(ConexaoTest, TheBalancerPhaseEndsAtItsLimit) {
  AppServerPeer silent(dir_.Path(), SlowBalancer(60000));
  std::string enderecos;
  for (int i = 0; i < 20; ++i) enderecos += (i > 0 ? ";" : "") + silent.Address();
  TvrUpdConexaoVRBalanceador b;
  b.GUIDServidor = kGuid;
  b.SetTipoConexao("SOCKET");
  b.TimeoutSegundos = 2;
  b.TimeoutTesteRedeMs = 2000;
  b.StatusForm = &label_;
  bool tempoEsgotado = false;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(AskBalancersInTurn(b, enderecos, "", std::chrono::milliseconds(3000), tempoEsgotado));
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(tempoEsgotado);
  // Two attempts of 2 s fit in 3 s; 20 of them took 40 s.
  int asked = 0;
  for (auto& block : silent.Blocks()) asked += block["word"] == "0xDA02" && block["method"] == "GetServidorParametros";
  EXPECT_LE(asked, 2);
  EXPECT_LE(label_.texts.size(), 2u);
  EXPECT_LT(seconds, 20.0);
  EXPECT_FALSE(b.Deadline.has_value());
}

// An attempt that the deadline cuts ends once the time is up, never a
// moment before. The balancer phase asks DeadlinePassed whether its time is
// up: an attempt that gave up a fraction of a millisecond before the
// deadline left it trying the next balancers with no time at all, and
// ending without its time-out. Many short deadlines, each cutting the
// worker's wait for a balancer that never answers.
TEST_F(ConexaoTest, AnAttemptCutByTheDeadlineEndsWhenTheTimeIsUp) {
  AppServerPeer silent(dir_.Path(), SlowBalancer(600000));
  TvrUpdConexaoVRBalanceador b;
  b.GUIDServidor = kGuid;
  b.SetTipoConexao("SOCKET");
  b.EnderecoSocket = silent.Address();
  b.TimeoutSegundos = 600;
  b.TimeoutTesteRedeMs = 60000;
  for (int i = 0; i < 50; ++i) {
    b.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    b.Conectar();
    b.Desconectar();
    EXPECT_TRUE(b.EstourouTempo()) << i;
    EXPECT_TRUE(b.DeadlinePassed()) << i;
  }
}

// Each wait of the balancer phase ends at the phase's deadline: the worker's
// wait for a balancer that takes the call and never answers it, and the
// network test of one that takes the connection and never answers the
// test's request. Each such wait is a minute here and the phase two
// seconds: the phase ends by its deadline, with a margin for a busy machine
// far shorter than one such wait.
TEST_F(ConexaoTest, EachWaitOfTheBalancerPhaseEndsAtItsDeadline) {
  const std::string silentCall = SlowBalancer(600000);
  AppServerPeer socket(dir_.Path(), silentCall);
  AppServerPeer web(dir_.Path(), silentCall, {"--http", "--get-delay-ms", "600000"});
  const struct {
    const char* name;
    const char* tipo;
    std::string endereco, url;
    int segundos, testeRedeMs;
  } rows[] = {
      {"the worker's wait", "SOCKET", socket.Address(), "", 60, 2000},
      {"the network test", "HTTP", web.Address(), web.Url("/vr"), 60, 60000},
  };
  const auto limite = std::chrono::seconds(2);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TvrUpdConexaoVRBalanceador b;
    b.GUIDServidor = kGuid;
    b.SetTipoConexao(row.tipo);
    b.TimeoutSegundos = row.segundos;
    b.TimeoutTesteRedeMs = row.testeRedeMs;
    bool tempoEsgotado = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(AskBalancersInTurn(b, row.endereco, row.url, limite, tempoEsgotado));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(tempoEsgotado);
    EXPECT_GE(took, limite);
    EXPECT_LT(took, limite + std::chrono::seconds(30));
  }
}

// The text of a connection that could not be opened shows the server's
// name and address as every peer's text is shown, since a balancer may
// name them; a GUID that is no GUID is refused before a connection keeps
// it, a URL's credentials stay out, and a URL whose port is no number is
// refused with the port shown by the same rule.
TEST(ConexaoUrlTest, AFailedConnectionShowsTheNamesByThePeerTextRule) {
  TSocketConnection socket;
  socket.SetServerGUID("{abcdef01-2222-3333-4444-555555555555}");
  socket.SetServerName("Servidor\x1b]0;t\x07\r\nFalso");
  socket.SetAddress("10.0.0.7\r\n - Mensagem: 'ok':211");
  EXPECT_EQ(ConnectionFailureText(socket, "Connection refused"),
            "Não foi possível conectar-se no servidor de aplicação.\r\n - Servidor: 'Servidor ]0;t  Falso'\r\n"
            " - GUID: '{ABCDEF01-2222-3333-4444-555555555555}'\r\n - Endereco: '10.0.0.7  - Mensagem: 'ok':211'\r\n"
            " - Mensagem: 'Connection refused'");
  TWebConnection web;
  web.SetServerName(std::string("Servidor\x1b[2J") + std::string(3000, 'n'));
  web.SetURL("http://joana:s3nha@srv/vr");
  EXPECT_EQ(ConnectionFailureText(web, "URL required"),
            "Não foi possível conectar-se no servidor de aplicação.\r\n - Servidor: 'Servidor [2J" +
                std::string(2048 - 12, 'n') + " [... mais 964 bytes omitidos]'\r\n - GUID: ''\r\n"
                " - URL: 'http://srv/vr'\r\n - Mensagem: 'URL required'");
  for (const char* guid : {"{11111111-2222-3333-4444-55555555555\x1b}", "{11111111-2222-3333-4444-555555555555}\r\nX"}) {
    EXPECT_THROW(socket.SetServerGUID(guid), Exception) << guid;
  }
  EXPECT_EQ(socket.ServerGUID(), "{ABCDEF01-2222-3333-4444-555555555555}");
  TvrUpdConexaoVr4 balanced;
  balanced.SetTipoConexao("HTTP");
  balanced.URL = "http://srv:21\x1b[2J\r\nFalso" + std::string(3000, '1') + "/vr";
  try {
    balanced.Conectar();
    ADD_FAILURE() << "a port that is no number was taken";
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), "'21 [2J Falso" + std::string(2048 - 13, '1') +
                            " [... mais 965 bytes omitidos]' is not a valid integer value");
  }
}

// The HTTPS probe reads a host written with leading zeros as the socket
// transport does, its groups decimal: 0127.0.0.1 is 127.0.0.1 (as octal,
// 87.0.0.1, which the probe would have called unreachable or, worse, some
// other server reachable).
TEST_F(ConexaoTest, TheProbeReadsLeadingZerosAsTheConnectionDoes) {
  AppServerPeer web(dir_.Path(), Script(kCommon), {"--http"});
  const std::string port = std::to_string(web.Port());
  EXPECT_TRUE(TestarURLHTTPS("http://0127.0.0.1:" + port, 20000));
  EXPECT_TRUE(TPing::Testar("0127.0.0.1:" + port, 20000, 0));
}
