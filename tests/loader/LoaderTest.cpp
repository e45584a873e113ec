// The loader's own steps, in this process, against the application-server
// test peer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "appserver/uvrUpdConexaoVr4.h"
#include "core/SharedUnits.h"
#include "core/config/uvrUpdConfig.h"
#include "core/config/uvrUpdIni.h"
#include "core/tables/uvrUpdVersao.h"
#include "loader/uvrUpdLoader.h"
#include "peers/AppServerPeer.h"
#include "peers/PeerProcess.h"
#include "platform/host_system.h"
#include "support/TempDir.h"

using namespace vr;

namespace {

constexpr const char* kGuid = "{11111111-2222-3333-4444-555555555555}";
constexpr const char* kGuidBalanceador = "{99999999-1111-2222-3333-444444444444}";
constexpr const char* kRequirements = "1;1;DOZIDO.dll;;;2;1;C:\\update\\;;;;;;S;N;N\r\n";

// The application server's script: the remote sequence with one requirement.
std::string ServerScript() {
  using nlohmann::json;
  const json db = {
      {"GetParamConsultarDispIDLocal", {{"result", {{"bool", false}}}}},
      {"GetParamControlarReconexao", {{"result", {{"bool", false}}}}},
      {"GetAliasConectado", {{"result", {{"str", "VRPROD"}}}}},
      {"TestarSeAtualizacaoVersionada", {{"result", {{"bool", false}}}}},
      {"GetBalanceadoresPorBaseETipoConexao", {{"result", {{"str", ""}}}}},
      {"GetDadosRequisitosBanco5",
       {{"byref", json::array({{{"str", ""}}, {{"str", ""}}, {{"str", ""}}})},
        {"result", {{"str", kRequirements}}}}},
  };
  const json server = {
      {"login", {{"byref", json::array({{{"int", 0}}, {{"str", ""}}, {{"int", 4}}, {{"int", 12}}})}}},
      {"vrDB", {{"result", {{"object", "DB"}}}}}};
  return json{{"create", {{kGuid, "Server"}}}, {"classes", {{"Server", server}, {"DB", db}}}}.dump();
}

// The balancer's script: its answer names the server at `url`.
std::string BalancerScript(const std::string& url) {
  using nlohmann::json;
  const json answer = {{"result", {{"str", "Principal;7;" + std::string(kGuid) + ";;" + url}}}};
  return json{{"create", {{kGuidBalanceador, "B"}}}, {"classes", {{"B", {{"GetServidorParametros", answer}}}}}}
      .dump();
}

class TvrUpdLoaderTest : public ::testing::Test {
 protected:
  // "vrCFG.ini" of `lines` beside the loader ZEB.EXE, and the shared units
  // started on it.
  void Install(const std::vector<std::string>& lines) {
    std::string config;
    for (const std::string& line : lines) config += line + "\r\n";
    vrtest::WriteFile(temp_.File("prog/vrCFG.ini"), config);
    vrtest::WriteFile(temp_.File("prog/ZEB.EXE"), "");
    platform::OverrideExecutablePath(temp_.File("prog/ZEB.EXE"));
    StartSharedUnits(RunningProgram::Loader);
  }
  void TearDown() override {
    oUpdIni.reset();
    oUpdConfig.reset();
    platform::OverrideExecutablePath("");
    DefinirArquivoVersao("");
  }

  vrtest::TempDir temp_;
};

// The balancer's answer names the server the connection is made to: its URL
// reaches the connection byte for byte, however long, whatever it holds,
// and not in the form a log line shows it (cut after 2,048 bytes, control
// characters made blanks). A URL with credentials longer than that reaches
// the server only whole; one with control characters after the part the
// connection uses reaches it either way, and must still be the balancer's.
TEST_F(TvrUpdLoaderTest, TheBalancedServersUrlReachesTheConnectionAsTheBalancerSentIt) {
  const struct {
    const char* name;
    std::string credentials;  // before the host
    std::string path;         // after "/srv"
  } cases[] = {
      {"credentials longer than a log line shows", std::string(3000, 'u') + ":" + std::string(100, 'p') + "@", ""},
      {"control characters past the part the connection uses", "",
       "/" + std::string(300, 'c') + "\x1b[2J\x1b]0:t\x07\r\n\x7f" "fim"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vrtest::AppServerPeer server(temp_.Path(), ServerScript(), {"--http"});
    const std::string url =
        "http://" + c.credentials + "127.0.0.1:" + std::to_string(server.Port()) + "/srv" + c.path;
    vrtest::AppServerPeer balancer(temp_.Path(), BalancerScript(url), {"--http"});
    // The server of the configuration does not answer: only the balanced
    // one can give the requirements.
    Install({"[VRUPDATE]", "TipoServidor=REMOTO", "CdSistema=1", "[Servidor]",
             std::string("GUIDServidor=") + kGuid, "tipoconexao=HTTP",
             "enderecoURL=http://127.0.0.1:" + std::to_string(vrtest::FreePort()) + "/srv", "PodeBalancear=S",
             "[vrBalanceador]", std::string("GUID=") + kGuidBalanceador,
             "EnderecoURL1=" + balancer.Url("/bal")});
    {
      TvrUpdLoader loader;
      loader.CdSistema = 1;
      TvrUpdConexaoVr4 conexao;
      bool conectado = false;
      EXPECT_NO_THROW(loader.ConfigurarConexaoServidorVr4(&conexao, conectado));
      EXPECT_TRUE(conectado);
      EXPECT_EQ(conexao.URL, url);
      EXPECT_EQ(conexao.Requisitos, kRequirements);
    }
    const std::vector<std::string> invoked = server.Invoked();
    EXPECT_NE(std::find(invoked.begin(), invoked.end(), "GetDadosRequisitosBanco5"), invoked.end());
    TearDown();
  }
}

}  // namespace
