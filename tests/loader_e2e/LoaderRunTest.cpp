// Runs of the real vrLoader in temporary installations, with the real vrExec
// it starts: LOCAL mode on SQLite and on PostgreSQL, REMOTO mode against the
// application-server test peer with and without a balancer, the error paths,
// and both programs' windows on a virtual display during a real run.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>

#include "core/EncipherFixture.h"
#include "core/system/uvrFuncoesAPI.h"
#include "core/system/uvrUpdUtil.h"
#include "loader_e2e/LoaderWorkstation.h"
#include "peers/AppServerPeer.h"
#include "peers/DatabaseBackend.h"
#include "peers/PeerProcess.h"
#include "platform/host_session.h"
#include "support/ChildProcess.h"
#include "support/ClientArguments.h"
#include "support/ReadmeExamples.h"
#include "support/WindowCapture.h"
#include "support/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;
using vrtest::Backend;
using vrtest::DatabaseBackend;
using vrtest::Entries;
using vrtest::Has;
using vrtest::LoaderRun;
using vrtest::LoaderWorkstation;
using vrtest::NewestRun;
using vrtest::WriteFile;
using Tree = std::map<std::string, std::string>;
using Args = std::vector<std::string>;

constexpr const char* kGuid = "{11111111-2222-3333-4444-555555555555}";
constexpr const char* kGuidBalanceador = "{99999999-1111-2222-3333-444444444444}";

// One display for the runs that show their windows.
vrtest::XvfbDisplay& Display() {
  static vrtest::XvfbDisplay display;
  return display;
}

std::string Host() { return vr::Maiusculas(vr::NomeCompletoComputador()); }

// The client database: system 1 with its default update location (the
// folder "update" of drive C:) and three objects: a library of a newer control number, a text for a
// folder of its own and a library to remove.
std::string ClientDatabase(bool versioned, const std::string& flags = "'S', 'N'", const std::string& flag3 = "'N'") {
  return vrtest::ReadFile(std::string(VRUPDATE_TEST_SOURCE_DIR) + "/loader/fixtures/client_tables.sql") +
         "insert into ruziLocalUpdate values (1, 1, 'C:\\update\\', '', '', 'S', '2024-01-10', '', " +
         flags + ", ''," + flag3 +
         ");\n"
         "insert into ruziObjetoUpdate values\n"
         " (1, 10, 'DOZIDO.dll', 1, '', '', 2, 1, '2024-02-01', NULL),\n"
         " (1, 11, 'leiame.txt', 2, 'docs', 'docs\\', 1, 1, '2024-02-01', NULL),\n"
         " (1, 12, 'antigo.dll', 3, '', '', 1, 3, '2024-02-01', NULL);\n"
         "insert into ruziConfigServidor values ('', 'ZEB', 'RPC.CONTROLAR_RECONEXAO', 'TRUE', ''),\n"
         " ('', 'ZEB', 'OBJETO_UPDATE_VERSIONADO', '" +
         std::string(versioned ? "true" : "false") + "', '');\n";
}

// The same objects as a requirement text of the application server.
std::string RequirementText() {
  return "1;1;DOZIDO.dll;;;2;1;C:\\update\\;;;;;;S;N;N\r\n"
         "1;2;leiame.txt;docs;docs\\;1;1;C:\\update\\;;;;;;S;N;N\r\n"
         "1;3;antigo.dll;;;1;3;C:\\update\\;;;;;;S;N;N\r\n";
}

// The installation before the update, its sources and the tree after it.
void LayOut(LoaderWorkstation& w, bool versioned) {
  WriteFile(w.Zeb("DOZIDO.dll"), "versao 1 da biblioteca");
  WriteFile(w.Zeb("antigo.dll"), "arquivo que sai");
  WriteFile(w.Zeb("outro.txt"), "fica como esta");
  WriteFile(w.Update(versioned ? "DOZIDO.dll_2" : "DOZIDO.dll"), "versao 2 da biblioteca");
  WriteFile(w.Update(versioned ? "docs/leiame.txt_1" : "docs/leiame.txt"), "leia-me");
  WriteFile(w.Zeb("log/vrExec.hst"), "1;" + Host() + ";DOZIDO.dll;1;1;C:\\zeb\\DOZIDO.dll;;\r\n");
}
const Tree kUpdated = {{"DOZIDO.dll", "versao 2 da biblioteca"},
                       {"docs/", ""},
                       {"docs/leiame.txt", "leia-me"},
                       {"outro.txt", "fica como esta"}};

// Object, control number and operation of each history record.
std::vector<std::string> HistoryKeys(const LoaderWorkstation& w) {
  std::vector<std::string> keys;
  for (const std::string& line : w.HistoryLines()) {
    std::vector<std::string> f;
    for (size_t at = 0;;) {
      const size_t end = line.find(';', at);
      f.push_back(line.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    EXPECT_EQ(f.at(1), Host()) << line;
    keys.push_back(f.at(2) + ";" + f.at(3) + ";" + f.at(4));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Where `entry` stands among `entries` (their number when it is missing).
std::size_t Position(const std::vector<std::string>& entries, const std::string& entry) {
  return static_cast<std::size_t>(std::find(entries.begin(), entries.end(), entry) - entries.begin());
}

// What every run that updated the workstation shows.
void ExpectUpdated(const LoaderWorkstation& w, const LoaderRun& run, const Args& clientArguments) {
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_EQ(w.Installed(), kUpdated);
  // The executor keeps one record per object, its name upper-cased.
  EXPECT_EQ(HistoryKeys(w), (std::vector<std::string>{"ANTIGO.DLL;1;3", "DOZIDO.DLL;2;1", "LEIAME.TXT;1;1"}));
  EXPECT_EQ(w.Arguments(), clientArguments);
  const auto loader = NewestRun(w.LoaderLog());
  EXPECT_TRUE(Has(loader, " - O Sistema deve ser atualizado. Atualizando o sistema...")) << w.LoaderLog();
  EXPECT_TRUE(Has(loader, " - Execução OK"));
  EXPECT_EQ(loader.back(), "#DESTROY# TvrUpdLoader");
  // The decision object lives until the executor has been started.
  EXPECT_LT(Position(loader, "FIM - ExecuteAtualizacao"), Position(loader, "#DESTROY# TvrUpdVerificacao")) << w.LoaderLog();
  EXPECT_TRUE(Has(NewestRun(w.ExecLog()), "Atualização OK")) << w.ExecLog();
  EXPECT_FALSE(fs::exists(w.Zeb("log/vrVerify.lcm")));
  // The window's task texts in the console view, in order.
  const std::string tasks = "Carregando o sistema...\nVersão do loader: 4.0.8.7\nLendo a configuração da estação...\n"
                            "Carregando as configurações do vrCFG.ini...\nVerificando as configurações do sistema...\n";
  EXPECT_EQ(run.output.rfind(tasks, 0), 0u) << run.output;
  EXPECT_NE(run.output.find("Verificando se o sistema está atualizado...\nExecutando a atualização do sistema...\n"),
            std::string::npos)
      << run.output;
}

// ---------------------------------------------------------------- LOCAL

class LocalMode : public ::testing::TestWithParam<Backend> {};

TEST_P(LocalMode, UpdatesTheWorkstationThenStartsTheClientDirectly) {
  const bool postgres = GetParam() == Backend::PostgreSQL;
  LoaderWorkstation w;
  fs::create_directories(w.Root() + "/db");
  DatabaseBackend db(GetParam(), w.Root() + "/db");
  // The loader's first login comes from its settings; it may read only the
  // login table, whose row gives the login of the data.
  const std::string user = "vrloader", password = "senha do loader 7";
  std::string sql = ClientDatabase(postgres) + "insert into esegConexao values ('" + DatabaseBackend::kUser +
                    "', " + vrtest::SqlLiteral(vrtest::Enciphered(DatabaseBackend::kPassword)) + ");\n";
  if (postgres) {
    db.Run("create role " + user + " login password '" + password + "';\n");
    sql += "grant select on esegConexao to " + user + ";\n";
  }
  db.Run(sql);
  LayOut(w, postgres);
  w.Config({"[VRUPDATE]", "TipoServidor=LOCAL", "CdSistema=1", "MaximoTentativasDownload=1",
            "TempoEsperaSegundosNovaTentativaDownload=0", "[DataBaseName]",
            std::string("Alias=") + DatabaseBackend::kDataSource});
  const Args settings = {"VRUPDATE_DATABASE_USER=" + user, "VRUPDATE_DATABASE_PASSWORD=" + password};

  const LoaderRun run = w.Run({"/check", "a", "b c"}, "", postgres ? settings : Args{});
  // The executor passes on what it got after the client's path.
  ExpectUpdated(w, run, postgres ? Args{"vrupdate", "-v", "a", "b c"} : Args{"vrupdate", "a", "b c"});
  const auto loader = NewestRun(w.LoaderLog());
  EXPECT_TRUE(Has(loader, " - (Verificação com checagem de integridade via CRC)"));
  const std::string client = fs::canonical(w.Zeb("")).string() + "\\ZEBAPP.exe";
  EXPECT_TRUE(Has(loader, " - Executando : \"" + fs::canonical(w.Zeb("")).string() + "\\vrExec.exe\" - Params : \"\"" +
                              client + "\"" + (postgres ? " \"-v\"" : "") + " \"a\" \"b c\"\""))
      << w.LoaderLog();
  EXPECT_NE(run.output.find("Buscando os requisitos do banco de dados...\n"), std::string::npos);
  // The remote-call settings of the database, with the copies around their write.
  const std::string config = vrtest::ReadFile(w.Zeb("vrCFG.ini"));
  EXPECT_NE(config.find("[RPC]\r\nControlarReconexao=1\r\nConsultarDispIDLocal=0\r\n"), std::string::npos) << config;
  EXPECT_TRUE(fs::exists(w.Zeb("log/vrCFG-antes-RPC.ini")));
  EXPECT_TRUE(fs::exists(w.Zeb("log/vrCFG-depois-RPC.ini")));
  // No login reaches a log.
  for (const std::string& secret : {password, std::string("quivertm"), std::string(DatabaseBackend::kPassword)}) {
    EXPECT_EQ(w.LoaderLog().find(secret), std::string::npos) << secret;
    EXPECT_EQ(w.ExecLog().find(secret), std::string::npos) << secret;
  }

  // Nothing left to do: the loader starts the client itself.
  fs::remove(w.Zeb("ZEBAPP.exe.args"));
  const std::string result = vrtest::ReadFile(w.Zeb("log/RESULTUPDATE.TXT"));
  // "/check" after the first argument is no switch and is passed on.
  const LoaderRun again = w.Run({"x", "/check"}, "", postgres ? settings : Args{});
  EXPECT_EQ(again.exitCode, 0) << again.output << again.errors;
  EXPECT_EQ(w.Arguments(), (Args{"vrUpdate", "x", "/check"}));
  EXPECT_FALSE(Has(NewestRun(w.LoaderLog()), " - (Verificação com checagem de integridade via CRC)"));
  EXPECT_EQ(w.Installed(), kUpdated);
  const auto idle = NewestRun(w.LoaderLog());
  EXPECT_TRUE(Has(idle, " - O sistema já está atualizado."));
  EXPECT_LT(Position(idle, " - Execução OK"), Position(idle, "#DESTROY# TvrUpdVerificacao")) << w.LoaderLog();
  EXPECT_EQ(vrtest::ReadFile(w.Zeb("log/RESULTUPDATE.TXT")), result);  // no executor run
  EXPECT_NE(again.output.find("Executando o sistema...\nParâmetros recebidos pelo vrLoader: x /check ...\n"),
            std::string::npos)
      << again.output;
}

// Another user put files with set-id bits, open to everyone, under the names
// of every file the programs write in the log folder (as root the files are
// that user's), and the configuration holds a password, readable by its
// owner alone. After an update from the loader's start to the client's, no
// file the programs left carries a set-id or sticky bit, and each has the
// bits of what it is.
TEST(LoaderRun, EveryFileWrittenHasTheBitsOfWhatItIs) {
  const vrtest::ScopedUmask mask(022);
  LoaderWorkstation w;
  fs::create_directories(w.Root() + "/db");
  DatabaseBackend db(Backend::SQLite, w.Root() + "/db");
  db.Run(ClientDatabase(false) + "insert into esegConexao values ('" + DatabaseBackend::kUser + "', " +
         vrtest::SqlLiteral(vrtest::Enciphered(DatabaseBackend::kPassword)) + ");\n");
  LayOut(w, false);
  ASSERT_EQ(::chmod(w.Update("DOZIDO.dll").c_str(), 04750), 0);
  w.Config({"[VRUPDATE]", "TipoServidor=LOCAL", "CdSistema=1", "MaximoTentativasDownload=1",
            "TempoEsperaSegundosNovaTentativaDownload=0", "EnderecoProxy=http://zeb:s3nh4@proxy:3128",
            "[DataBaseName]", std::string("Alias=") + DatabaseBackend::kDataSource});
  ASSERT_EQ(::chmod(w.Zeb("vrCFG.ini").c_str(), 0600), 0);
  for (const char* name : {"vrVerify.log", "vrVerify.lcm", "vrExec.req", "vrCFG-antes-RPC.ini",
                           "vrCFG-depois-RPC.ini", "vrExec.log", "RESULTUPDATE.TXT"}) {
    const std::string planted = w.Zeb(std::string("log/") + name);
    WriteFile(planted, "planted\r\n");
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(planted.c_str(), ::geteuid() + 4321, static_cast<gid_t>(-1)), 0);
    }
    ASSERT_EQ(::chmod(planted.c_str(), 06777), 0);
  }

  const LoaderRun run = w.Run({"/check"});
  ExpectUpdated(w, run, Args{"vrupdate"});

  const std::map<std::string, mode_t> expected = {
      {"log/vrVerify.log", 0644},         {"log/vrExec.log", 0644},           {"log/RESULTUPDATE.TXT", 0644},
      {"log/vrExec.hst", 0644},           {"log/vrExec.req", 0600},           {"log/vrCFG-antes-RPC.ini", 0600},
      {"log/vrCFG-depois-RPC.ini", 0600}, {"vrCFG.ini", 0600},                {"vrAplicaPatch.exe", 0755},
      {"DOZIDO.dll", 0750},               {"docs/leiame.txt", 0644},
  };
  vrtest::ExpectOwnFilesWithModes(w.Zeb(""), expected);
}

INSTANTIATE_TEST_SUITE_P(Backends, LocalMode, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& p) { return vrtest::BackendName(p.param); });

// ---------------------------------------------------------------- REMOTO

// The application server's script: the remote sequence with `requirements`.
std::string ServerScript(const std::string& requirements) {
  using nlohmann::json;
  json db = {
      {"GetParamConsultarDispIDLocal", {{"result", {{"bool", true}}}}},
      {"GetParamControlarReconexao", {{"result", {{"bool", false}}}}},
      {"GetAliasConectado", {{"result", {{"str", "VRPROD"}}}}},
      {"TestarSeAtualizacaoVersionada", {{"result", {{"bool", false}}}}},
      {"GetBalanceadoresPorBaseETipoConexao", {{"result", {{"str", ""}}}}},
      {"GetDadosRequisitosBanco5",
       {{"byref", json::array({{{"str", ""}}, {{"str", "requisitos montados"}}, {{"str", ""}}})},
        {"result", {{"str", requirements}}}}},
  };
  json server = {{"login", {{"byref", json::array({{{"int", 0}}, {{"str", "bem-vindo"}}, {{"int", 4}}, {{"int", 12}}})}}},
                 {"vrDB", {{"result", {{"object", "DB"}}}}}};
  return json{{"create", {{kGuid, "Server"}}}, {"classes", {{"Server", server}, {"DB", db}}}}.dump();
}

// The balancer's answer names `server` ("": no server available).
std::string BalancerScript(const std::string& server) {
  using nlohmann::json;
  json answer = {{"result", {{"str", server.empty() ? "" : "Principal;7;" + std::string(kGuid) + ";" + server + ";"}}}};
  return json{{"create", {{kGuidBalanceador, "B"}}}, {"classes", {{"B", {{"GetServidorParametros", answer}}}}}}
      .dump();
}

int Count(const std::vector<std::string>& items, const std::string& item) {
  return static_cast<int>(std::count(items.begin(), items.end(), item));
}

TEST(RemoteMode, RequirementsFromTheApplicationServer) {
  LoaderWorkstation w;
  vrtest::AppServerPeer server(w.Root(), ServerScript(RequirementText()));
  LayOut(w, false);
  w.Config({"[VRUPDATE]", "TipoServidor=REMOTO", "CdSistema=1", "LocalUpdate=3", "MaximoTentativasDownload=1",
            "[Servidor]", std::string("GUIDServidor=") + kGuid, "enderecoIP=" + server.Address(),
            "tipoconexao=SOCKET", "PodeBalancear=N"});
  const LoaderRun run = w.Run();
  ExpectUpdated(w, run, {"vrupdate"});
  EXPECT_NE(run.output.find("Buscando os requisitos do servidor de aplicação...\n"
                            "Conectando ao servidor de aplicação no seguinte endereço: \n" +
                            server.Address() + "\n"),
            std::string::npos)
      << run.output;
  // Twice the whole remote sequence: once for the requirements, once for the
  // versioned flag.
  EXPECT_EQ(Count(server.Invoked(), "GetDadosRequisitosBanco5"), 2);
  const auto loader = NewestRun(w.LoaderLog());
  EXPECT_TRUE(Has(loader, " - Local update=3"));
  EXPECT_TRUE(Has(loader, " - Dados obtidos com sucesso."));
  // The connection wrote the remote-call settings.
  EXPECT_NE(vrtest::ReadFile(w.Zeb("vrCFG.ini")).find("[RPC]"), std::string::npos);
}

TEST(RemoteMode, ThroughTheBalancerAfterTwoUnreachableOnesAndDirectWhenAllFail) {
  for (const bool balancerUp : {true, false}) {
    SCOPED_TRACE(balancerUp ? "balancer answers" : "every balancer down");
    LoaderWorkstation w;
    vrtest::AppServerPeer server(w.Root(), ServerScript(RequirementText()));
    // The direct configuration names a server that does not answer, unless
    // every balancer is down.
    vrtest::AppServerPeer balancer(w.Root(), BalancerScript(server.Address()));
    const std::string closed1 = "127.0.0.1:" + std::to_string(vrtest::FreePort());
    const std::string closed2 = "127.0.0.1:" + std::to_string(vrtest::FreePort());
    const std::string direct = balancerUp ? "127.0.0.1:" + std::to_string(vrtest::FreePort()) : server.Address();
    LayOut(w, false);
    w.Config({"[VRUPDATE]", "TipoServidor=REMOTO", "CdSistema=1", "MaximoTentativasDownload=1", "[Servidor]",
              std::string("GUIDServidor=") + kGuid, "enderecoIP=" + direct, "tipoconexao=SOCKET",
              "PodeBalancear=S", "[vrBalanceador]", std::string("GUID=") + kGuidBalanceador,
              "EnderecoIP1=" + closed1, "EnderecoIP2=" + closed2,
              "EnderecoIP3=" + (balancerUp ? balancer.Address() : "127.0.0.1:" + std::to_string(vrtest::FreePort()))});
    const LoaderRun run = w.Run({"/CHECK"});
    ExpectUpdated(w, run, {"vrupdate"});
    EXPECT_EQ(Count(balancer.Invoked(), "GetServidorParametros"), balancerUp ? 2 : 0);
    EXPECT_EQ(Count(server.Invoked(), "GetDadosRequisitosBanco5"), 2);
    for (const std::string& address : {closed1, closed2}) {
      EXPECT_NE(run.output.find("Conectando ao servidor de aplicação no seguinte endereço: \n" + address + "\n"),
                std::string::npos)
          << run.output;
    }
    // Giving the balancer up is no error of the run.
    EXPECT_EQ(run.errors.find("Houve um erro"), std::string::npos) << run.errors;
  }
}

// A time-out of 0 seconds gives the worker of each attempt up at once: the
// loader ends while that worker is still busy with its HTTPS connection, and
// the end of the process must not tear the TLS library down under it (it
// crashed or hung the exit). Each run ends at another point of the worker's
// work: a few runs.
TEST(RemoteMode, AServerGivenUpOverHttpsLetsTheLoaderEndCleanly) {
  LoaderWorkstation w;
  vrtest::MakeTestCertificates(w.Root());
  vrtest::AppServerPeer server(w.Root(), ServerScript(RequirementText()),
                               {"--http", "--cert", w.Root() + "/server.pem", "--key", w.Root() + "/server.key"});
  fs::copy_file(w.Root() + "/ca.pem", w.Zeb("ZEBApp.cer"));
  w.Config({"[VRUPDATE]", "TipoServidor=REMOTO", "CdSistema=1", "[Servidor]", std::string("GUIDServidor=") + kGuid,
            "tipoconexao=HTTP", "enderecoURL=" + server.Url("/srv", true), "TimeoutConexaoServidorAplicacao=0"});
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("run " + std::to_string(i + 1));
    const LoaderRun run = w.Run({}, "", {}, 30);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.errors.find("ZEB: Houve um erro durante o carregamento do sistema. Erro ao acessar o servidor de "
                              "aplicação. Causa: TimeOut. Tempo: 0 segundos."),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(NewestRun(w.LoaderLog()).back(), "#DESTROY# TvrUpdLoader");
  }
}

// A server that takes the connection and holds the login past the time-out:
// the run log shows the worker's login line before the time-out, and no line
// of the worker after it.
TEST(RemoteMode, AHeldLoginLeavesTheWorkersStepsBeforeTheTimeOut) {
  LoaderWorkstation w;
  nlohmann::json script = nlohmann::json::parse(ServerScript(RequirementText()));
  script["classes"]["Server"]["login"]["delay_ms"] = 20000;
  vrtest::AppServerPeer server(w.Root(), script.dump());
  w.Config({"[VRUPDATE]", "TipoServidor=REMOTO", "CdSistema=1", "[Servidor]", std::string("GUIDServidor=") + kGuid,
            "enderecoIP=" + server.Address(), "tipoconexao=SOCKET", "TimeoutConexaoServidorAplicacao=1"});
  const LoaderRun run = w.Run({}, "", {}, 60);
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  const auto log = NewestRun(w.LoaderLog());
  const std::size_t login = Position(log, " - Fazendo login no servidor de aplicação...");
  const std::size_t timeOut = Position(
      log, "EXCEPTION: Erro ao acessar o servidor de aplicação. Causa: TimeOut. Tempo: 1 segundos.");
  EXPECT_LT(login, timeOut) << w.LoaderLog();
  EXPECT_LT(timeOut, log.size()) << w.LoaderLog();
  // Nothing of the worker after the time-out.
  for (std::size_t i = timeOut; i < log.size(); ++i) {
    EXPECT_NE(log[i], " - Fazendo login no servidor de aplicação...") << w.LoaderLog();
    EXPECT_NE(log[i], " - Login OK. Verificando os requisitos...") << w.LoaderLog();
  }
}

// The loader gives its balancers, in all, the time the README states: a
// balancer that takes the call and never answers, whose own time-out is far
// longer, is given up at that limit; the run log says so with that number,
// and the loader goes on with the server of its configuration (here one
// that refuses the connection, which ends the run).
TEST(RemoteMode, TheBalancersGetTheTimeTheReadmeStates) {
  std::smatch stated;
  const std::string readme = vrtest::ReadmeText();
  ASSERT_TRUE(std::regex_search(readme, stated, std::regex("The balancers get ([0-9]+) seconds in all")));
  const int limit = std::stoi(stated[1]);
  LoaderWorkstation w;
  nlohmann::json script = nlohmann::json::parse(BalancerScript("127.0.0.1:1"));
  script["classes"]["B"]["GetServidorParametros"]["delay_ms"] = 3600 * 1000;
  vrtest::AppServerPeer balancer(w.Root(), script.dump());
  w.Config({"[VRUPDATE]", "TipoServidor=REMOTO", "CdSistema=1", "[Servidor]", std::string("GUIDServidor=") + kGuid,
            "enderecoIP=127.0.0.1:" + std::to_string(vrtest::FreePort()), "tipoconexao=SOCKET", "PodeBalancear=S",
            "TimeoutConexaoBalanceador=3600", "[vrBalanceador]", std::string("GUID=") + kGuidBalanceador,
            "EnderecoIP1=" + balancer.Address()});
  const auto start = std::chrono::steady_clock::now();
  const LoaderRun run = w.Run({}, "", {}, limit + 120);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_TRUE(Has(NewestRun(w.LoaderLog()), " - Os balanceadores não responderam em " + std::to_string(limit) +
                                                " segundos: usando o servidor de aplicação do vrCFG.ini."))
      << w.LoaderLog();
  EXPECT_EQ(Count(balancer.Invoked(), "GetServidorParametros"), 1);
  EXPECT_NE(run.errors.find("Erro ao acessar o servidor de aplicação. Mensagem de erro: \"Não foi possível "
                            "conectar-se no servidor de aplicação."),
            std::string::npos)
      << run.errors;
  // Not before the limit, and well before the balancer's own time-out.
  EXPECT_GE(took, std::chrono::seconds(limit));
  EXPECT_LT(took, std::chrono::seconds(limit + 30));
}

TEST(RemoteMode, ABalancedServerWithoutDataLeavesItToTheDirectOneAndNoServerIsAnError) {
  {
    LoaderWorkstation w;
    vrtest::AppServerPeer empty(w.Root(), ServerScript(""));
    vrtest::AppServerPeer direct(w.Root(), ServerScript(RequirementText()));
    vrtest::AppServerPeer balancer(w.Root(), BalancerScript(empty.Address()));
    LayOut(w, false);
    w.Config({"[VRUPDATE]", "TipoServidor=REMOTO", "CdSistema=1", "MaximoTentativasDownload=1", "[Servidor]",
              std::string("GUIDServidor=") + kGuid, "enderecoIP=" + direct.Address(), "tipoconexao=SOCKET",
              "PodeBalancear=S", "[vrBalanceador]", std::string("GUID=") + kGuidBalanceador,
              "EnderecoIP1=" + balancer.Address()});
    const LoaderRun run = w.Run();
    ExpectUpdated(w, run, {"vrupdate"});
    // Each of the two sequences asks the balanced server, then the direct one.
    EXPECT_EQ(Count(empty.Invoked(), "GetDadosRequisitosBanco5"), 2);
    EXPECT_EQ(Count(direct.Invoked(), "GetDadosRequisitosBanco5"), 2);
    EXPECT_EQ(run.errors.find("Houve um erro"), std::string::npos) << run.errors;
  }
  {
    LoaderWorkstation w;
    vrtest::AppServerPeer direct(w.Root(), ServerScript(RequirementText()));
    vrtest::AppServerPeer balancer(w.Root(), BalancerScript(""));
    LayOut(w, false);
    w.Config({"[VRUPDATE]", "TipoServidor=REMOTO", "CdSistema=1", "[Servidor]", std::string("GUIDServidor=") + kGuid,
              "enderecoIP=" + direct.Address(), "tipoconexao=SOCKET", "PodeBalancear=S", "[vrBalanceador]",
              std::string("GUID=") + kGuidBalanceador, "EnderecoIP1=" + balancer.Address()});
    const LoaderRun run = w.Run();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.errors.find("ZEB: Houve um erro durante o carregamento do sistema. Erro ao acessar o servidor de "
                              "aplicação. Causa: Não existe nenhum servidor de aplicação disponível."),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(direct.Invoked(), std::vector<std::string>{});  // not asked
    EXPECT_EQ(w.Arguments("ZEBAPP.exe"), Args{});
  }
}

// ---------------------------------------------------------------- errors

struct ErrorCase {
  std::string name = {};
  std::vector<std::string> config = {};
  bool database = false;     // the SQLite client database with its locations
  std::string flags = "'S', 'N'", flag3 = "'N'";
  bool offlineAllowed = false;   // zeb.ini allows offline recording
  bool offlineProgram = false;   // ZEBQM5NONETapp.exe is installed
  int exitCode = 0;
  std::string message = {};  // after "Houve um erro durante o carregamento do sistema. "; empty: no box
  std::string task = {};     // the last task line
  bool offlineStarted = false;
  bool historyPastTheLimit = false;  // a sparse vrExec.hst larger than any real one
  // A file of the installation (its content the configuration's, or
  // zeb.ini's) made a sparse file of 2 GiB, larger than any real one; the
  // name it has after the run.
  std::string planted = {}, plantedAfter = planted;
  std::string logged = {};  // an entry of the run log
};

TEST(LoaderErrors, EachShowsItsTextAndStartsTheOfflineProgramWhereAllowed) {
  const std::string closed = "127.0.0.1:" + std::to_string(vrtest::FreePort());
  const std::string failed = "Erro ao carregar o sistema.\nFavor entrar em contato com o administrador do sistema....";
  const std::vector<std::string> local = {"[VRUPDATE]", "TipoServidor=LOCAL", "CdSistema=1", "[DataBaseName]",
                                          "Alias=vrdb"};
  const ErrorCase cases[] = {
      {.name = "no configuration", .message = "O arquivo \"<zeb>\\vrCFG.ini\" não existe.", .task = failed},
      {.name = "bad TipoServidor",
       .config = {"[VRUPDATE]", "TipoServidor=NUVEM", "CdSistema=1"},
       .message = "Tipo de servidor (vrCFG.ini: Sessão VRUPDATE, Ident: TipoServidor) é inválido. Valor informado: "
                  "\"NUVEM\".",
       .task = failed},
      {.name = "empty CdSistema",
       .config = {"[VRUPDATE]", "TipoServidor=LOCAL", "CdSistema="},
       .message = "CdSistema é inválido. Esperado um número inteiro. Valor informado: \"\".",
       .task = failed},
      {.name = "negative CdSistema",
       .config = {"[VRUPDATE]", "TipoServidor=LOCAL", "CdSistema=-1"},
       .message = "O código do sistema está vazio. Verifique se ele foi configurado no arquivo vrCfg.ini",
       .task = failed},
      {.name = "unreachable server",
       .config = {"[VRUPDATE]", "TipoServidor=REMOTO", "CdSistema=1", "[Servidor]",
                  std::string("GUIDServidor=") + kGuid, "enderecoIP=" + closed, "tipoconexao=SOCKET"},
       .message = "Erro ao acessar o servidor de aplicação. Mensagem de erro: \"",
       .task = failed},
      // No answer to the network test within its time (0 s here): not found,
      // neither by socket nor over HTTP.
      {.name = "server not found on the network",
       .config = {"[VRUPDATE]", "TipoServidor=REMOTO", "CdSistema=1", "[Servidor]",
                  std::string("GUIDServidor=") + kGuid, "enderecoIP=" + closed, "enderecoURL=http://" + closed + "/vr",
                  "tipoconexao=SOCKET", "TimeoutTesteRede=0"},
       .message = "\nO computador do servidor de aplicação (" + closed + " ou http://" + closed +
                  "/vr) não foi encontrado na rede. Os motivos possíveis são:\n\n"
                  "  1) O seu computador está desconectado da rede. \n"
                  "  2) O computador do servidor de aplicação está desligado ou desconectado da rede.\n"
                  "  3) A rede está com problemas.\n\nPor favor, contate o seu suporte de rede.",
       .task = failed},
      {.name = "no update location, offline allowed",
       .config = local,
       .database = true,
       .flags = "'N', 'N'",
       .offlineAllowed = true,
       .offlineProgram = true,
       .message = "O servidor de atualização não está disponível.",
       .task = "O servidor de atualização não está disponível."},
      {.name = "offline program",
       .config = {"[VRUPDATE]", "TipoServidor=NUVEM", "CdSistema=1"},
       .offlineAllowed = true,
       .offlineProgram = true,
       .task = "",
       .offlineStarted = true},
      {.name = "history past the limit",
       .config = local,
       .database = true,
       .message = "O arquivo \"<zeb>\\log\\vrExec.hst\" não foi lido: tem 67108865 bytes, mais que o limite de "
                  "67108864 bytes.",
       .task = failed,
       .historyPastTheLimit = true},
      {.name = "configuration past the limit",
       .message = "O arquivo \"<zeb>\\vrCFG.ini\" não foi lido: tem 2147483648 bytes, mais que o limite de 1048576 "
                  "bytes.",
       .task = failed,
       .planted = "vrCFG.ini",
       .plantedAfter = "vrCFG.ini"},
      // Restored as always (a rename, nothing read), then refused.
      {.name = "parked configuration past the limit",
       .message = "O arquivo \"<zeb>\\vrCFG.ini\" não foi lido: tem 2147483648 bytes, mais que o limite de 1048576 "
                  "bytes.",
       .task = failed,
       .planted = "_vrCFG.ini",
       .plantedAfter = "vrCFG.ini"},
      // The run's error is the one shown; the offline program is not
      // started.
      {.name = "zeb.ini past the limit",
       .config = {"[VRUPDATE]", "TipoServidor=NUVEM", "CdSistema=1"},
       .offlineAllowed = true,
       .offlineProgram = true,
       .message = "Tipo de servidor (vrCFG.ini: Sessão VRUPDATE, Ident: TipoServidor) é inválido. Valor informado: "
                  "\"NUVEM\".",
       .task = failed,
       .planted = "zeb.ini",
       .plantedAfter = "zeb.ini",
       .logged = " - Erro: O arquivo \"<zeb>\\zeb.ini\" não foi lido: tem 2147483648 bytes, mais que o limite de "
                 "1048576 bytes."},
      {.name = "offline program missing",
       .config = {"[VRUPDATE]", "TipoServidor=NUVEM", "CdSistema=1"},
       .offlineAllowed = true,
       .exitCode = 1,
       .task = ""},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderWorkstation w;
    std::unique_ptr<DatabaseBackend> db;
    if (c.database) {
      fs::create_directories(w.Root() + "/db");
      db = std::make_unique<DatabaseBackend>(Backend::SQLite, w.Root() + "/db");
      db->Run(ClientDatabase(false, c.flags, c.flag3));
      LayOut(w, false);
    }
    if (c.historyPastTheLimit) fs::resize_file(w.Zeb("log/vrExec.hst"), (std::uint64_t{64} << 20) + 1);
    if (!c.config.empty()) w.Config(c.config);
    if (c.offlineAllowed) WriteFile(w.Zeb("zeb.ini"), "[NONET]\r\nUSAGRAVACAOOFFLINE=S\r\n");
    if (c.offlineProgram) w.InstallRecordingProgram("ZEBQM5NONETapp.exe");
    const std::uint64_t planted = std::uint64_t{2} << 30;
    if (!c.planted.empty()) {
      if (!fs::exists(w.Zeb(c.planted))) WriteFile(w.Zeb(c.planted), "[VRUPDATE]\r\nTipoServidor=LOCAL\r\nCdSistema=1\r\n");
      fs::resize_file(w.Zeb(c.planted), planted);
    }

    const LoaderRun run = w.Run({"a"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output << run.errors;
    const std::string zeb = fs::canonical(w.Zeb("")).string();
    std::string message = c.message;
    if (const size_t at = message.find("<zeb>"); at != std::string::npos) message.replace(at, 5, zeb);
    const std::string box = "ZEB: Houve um erro durante o carregamento do sistema. " + message;
    if (!message.empty()) {
      EXPECT_NE(run.errors.find(box), std::string::npos) << run.errors;
    } else if (c.exitCode == 0) {
      EXPECT_EQ(run.errors.find("Houve um erro"), std::string::npos) << run.errors;
    }
    if (!c.task.empty()) {
      EXPECT_NE(run.output.find("\n" + c.task), std::string::npos) << run.output;
    }
    EXPECT_EQ(w.Arguments("ZEBQM5NONETapp.exe"),
              c.offlineStarted ? Args{"vrUpdate"} : Args{});
    EXPECT_EQ(w.Arguments("ZEBAPP.exe"), Args{});
    const auto log = NewestRun(w.LoaderLog());
    EXPECT_EQ(log.back(), "#DESTROY# TvrUpdLoader");
    if (c.exitCode == 1) {
      EXPECT_NE(w.LoaderLog().find(" : EXCEPTION: Não foi possível executar o noNet. Causa: \"Erro ao executar o arquivo \"" +
                                   zeb + "\\ZEBQM5NONETapp.exe\"."),
                std::string::npos)
          << w.LoaderLog();
      EXPECT_NE(run.errors.find("ZEB: Não foi possível executar o noNet."), std::string::npos) << run.errors;
    } else {
      EXPECT_EQ(log.end()[-4], "FIM - Execute");
    }
    if (c.offlineStarted) {
      EXPECT_TRUE(Has(log, " - Executou noNet"));
    }
    if (c.database) {
      EXPECT_EQ(w.Installed().count("docs/leiame.txt"), 0u);
    }
    if (c.historyPastTheLimit) {
      EXPECT_EQ(fs::file_size(w.Zeb("log/vrExec.hst")), (std::uint64_t{64} << 20) + 1);
      EXPECT_FALSE(fs::exists(w.Zeb("log/vrVerify.lcm")));
    }
    if (!c.planted.empty()) {
      // Left as it was, and nothing written beside it.
      EXPECT_EQ(fs::file_size(w.Zeb(c.plantedAfter)), planted);
      if (c.plantedAfter != c.planted) {
        EXPECT_FALSE(fs::exists(w.Zeb(c.planted)));
      }
      EXPECT_FALSE(fs::exists(w.Zeb("log/vrCFG-antes-RPC.ini")));
      EXPECT_FALSE(fs::exists(w.Zeb("log/vrVerify.lcm")));
    }
    if (!c.logged.empty()) {
      std::string logged = c.logged;
      logged.replace(logged.find("<zeb>"), 5, zeb);
      EXPECT_TRUE(Has(log, logged)) << w.LoaderLog();
    }
  }
}

TEST(LoaderRun, MayNotUpdateStartsTheClientAtOnce) {
  LoaderWorkstation w;
  // No server answers there: nothing is contacted.
  w.Config({"[VRUPDATE]", "TipoServidor=REMOTO", "CdSistema=1", "PodeAtualizar=n", "LocalUpdate= ", "[Servidor]",
            std::string("GUIDServidor=") + kGuid, "enderecoIP=127.0.0.1:" + std::to_string(vrtest::FreePort()),
            "tipoconexao=SOCKET"});
  const LoaderRun run = w.Run({"/Check", "b c"});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(w.Arguments(), (Args{"vrUpdate", "b c"}));
  const auto log = NewestRun(w.LoaderLog());
  EXPECT_TRUE(Has(log, " - Não pode atualizar a estação"));
  EXPECT_TRUE(Has(log, " - Nenhum local update setado no vrCFG.ini. Usando local update default."));
  EXPECT_FALSE(Has(log, "INICIO - ConfigurarConexaoServidorVr4..."));
  EXPECT_EQ(log.end()[-4], "FIM - Execute");
}

TEST(LoaderRun, TheClientGetsThePassedArgumentsUnchanged) {
  for (const Args& arguments : vrtest::PassedOnArgumentLists()) {
    LoaderWorkstation w;
    w.Config({"[VRUPDATE]", "TipoServidor=REMOTO", "CdSistema=1", "PodeAtualizar=N", "[Servidor]",
              std::string("GUIDServidor=") + kGuid, "enderecoIP=127.0.0.1:" + std::to_string(vrtest::FreePort()),
              "tipoconexao=SOCKET"});
    const LoaderRun run = w.Run(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    Args expected = {"vrUpdate"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(w.Arguments(), expected) << w.LoaderLog();
  }
}

// A client that is a script runs with its interpreter as its program: the
// loader still waits for it, and the executor replaces the files only once
// it has ended.
TEST(LoaderRun, AClientThatIsAScriptIsWaitedFor) {
  LoaderWorkstation w;
  fs::create_directories(w.Root() + "/db");
  DatabaseBackend db(Backend::SQLite, w.Root() + "/db");
  db.Run(ClientDatabase(false));
  LayOut(w, false);
  w.Config({"[VRUPDATE]", "TipoServidor=LOCAL", "CdSistema=1", "[DataBaseName]", "Alias=vrdb"});
  const std::string end = w.Root() + "/fim";
  WriteFile(w.Zeb("ZEBAPP.exe"), "#!/bin/sh\nwhile [ ! -e '" + end + "' ]; do sleep 0.1; done\n");
  fs::permissions(w.Zeb("ZEBAPP.exe"), fs::perms::owner_all, fs::perm_options::add);
  vrtest::ChildProcess client(w.Zeb("ZEBAPP.exe"), {});

  ASSERT_GT(w.Start(), 0);
  EXPECT_TRUE(w.WaitForOutput("Aguardando o encerramento da aplicação...\n")) << "the loader did not wait";
  EXPECT_EQ(vrtest::ReadFile(w.Zeb("DOZIDO.dll")), "versao 1 da biblioteca");
  WriteFile(end, "");  // the client ends
  const LoaderRun run = w.Finish();
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(w.Installed(), kUpdated) << w.LoaderLog() << w.ExecLog();
  const auto loader = NewestRun(w.LoaderLog());
  EXPECT_LT(Position(loader, "Aplicação encerrada"), Position(loader, " - O Sistema deve ser atualizado. Atualizando o sistema..."))
      << w.LoaderLog();
}

// Only the user's own processes hold the loader, here run as root. Another
// user's process that carries the client's name, started where that name
// leads nowhere but handed a PWD that leads it to the client, does not: the
// update is done at once. The user's client, a script started through a
// link of its own elsewhere, holds the update until it ends. Each process
// is there, and has written its line to its terminal, before the loader
// starts. Another user needs root.
TEST(LoaderRun, OnlyTheUsersOwnClientHoldsTheUpdate) {
  const struct {
    const char* name;
    bool otherUser;
  } rows[] = {{"another user's process that carries the client's name", true},
              {"the user's client through a link of its own", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.otherUser && ::geteuid() != 0) {
      std::cout << "[  SKIPPED ] " << row.name << ": another user's process needs root\n";
      continue;
    }
    LoaderWorkstation w;
    fs::create_directories(w.Root() + "/db");
    DatabaseBackend db(Backend::SQLite, w.Root() + "/db");
    db.Run(ClientDatabase(false));
    LayOut(w, false);
    w.Config({"[VRUPDATE]", "TipoServidor=LOCAL", "CdSistema=1", "[DataBaseName]", "Alias=vrdb"});
    // The client is a script that runs until the test lets it end (the
    // other user's row lets it end at once: only the client the executor
    // starts again after the update runs it).
    const std::string end = w.Root() + "/fim";
    if (row.otherUser) WriteFile(end, "");
    WriteFile(w.Zeb("ZEBAPP.exe"),
              "#!/bin/sh\necho cliente pronto\nwhile [ ! -e '" + end + "' ]; do sleep 0.1; done\n");
    fs::permissions(w.Zeb("ZEBAPP.exe"), fs::perms::owner_all, fs::perm_options::add);
    std::unique_ptr<vrtest::ChildProcess> process;
    if (row.otherUser) {
      int other = 61001;
      while (::getpwuid(static_cast<uid_t>(other)) != nullptr) ++other;
      const std::string id = std::to_string(other);
      process = std::make_unique<vrtest::ChildProcess>(
          "/usr/bin/setpriv",
          Args{"--reuid=" + id, "--regid=" + id, "--clear-groups", "--", "/usr/bin/env", "-C", "/", "PWD=" + w.Zeb(""),
               "/bin/sh", "-c", "echo cliente pronto; read linha; true", "ZEBAPP.exe"},
          true);
    } else {
      fs::create_symlink(w.Zeb("ZEBAPP.exe"), w.Root() + "/zeb");
      process = std::make_unique<vrtest::ChildProcess>(w.Root() + "/zeb", Args{}, true);
    }
    ASSERT_TRUE(process->WaitForTerminalText("cliente pronto"));

    ASSERT_GT(w.Start(), 0);
    if (!row.otherUser) {
      EXPECT_TRUE(w.WaitForOutput("Aguardando o encerramento da aplicação...\n")) << "the loader did not wait";
      EXPECT_EQ(vrtest::ReadFile(w.Zeb("DOZIDO.dll")), "versao 1 da biblioteca");
      WriteFile(end, "");  // the client ends
    }
    const LoaderRun run = w.Finish();
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output.find("Aguardando o encerramento da aplicação") != std::string::npos, !row.otherUser)
        << run.output;
    EXPECT_EQ(w.Installed(), kUpdated) << w.LoaderLog() << w.ExecLog();
  }
}

// The first loader waits for a client that runs from the client's file.
TEST(LoaderErrors, SecondLoaderAndAnOpenExecutorWindow) {
  LoaderWorkstation w;
  fs::create_directories(w.Root() + "/db");
  DatabaseBackend db(Backend::SQLite, w.Root() + "/db");
  db.Run(ClientDatabase(false));
  LayOut(w, false);
  w.Config({"[VRUPDATE]", "TipoServidor=LOCAL", "CdSistema=1", "[DataBaseName]", "Alias=vrdb"});
  vrtest::ScopedEnv session("VRUPDATE_SESSION_DIR", w.Session());

  {
    fs::copy_file(vrtest::TestChildProgram(), w.Zeb("ZEBAPP.exe"), fs::copy_options::overwrite_existing);
    vrtest::ChildProcess client(w.Zeb("ZEBAPP.exe"), {"sleep", "60000"});
    ASSERT_GT(w.Start(), 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!platform::WindowClassExists("TfvrUpdLoaderStatus") && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(platform::WindowClassExists("TfvrUpdLoaderStatus"));
    // A second start of the same loader while the first one waits.
    const LoaderRun refused = w.RunAlongside();
    EXPECT_EQ(refused.exitCode, 0);
    EXPECT_EQ(refused.output, "");  // shows nothing
    const auto log = NewestRun(w.LoaderLog());
    EXPECT_TRUE(Has(log, " - O vrLoader já está executando. O sistema não será carregado."));
    EXPECT_FALSE(Has(log, "INICIO - AdicioneConfiguracaoEstacaoNoLog..."));
    client.Stop();
    const LoaderRun first = w.Finish();
    EXPECT_EQ(first.exitCode, 0) << first.errors;
    EXPECT_EQ(w.Installed(), kUpdated);
  }

  // An executor window open: with work to do the run stops with the
  // update-in-progress message; with nothing to do the client starts.
  fs::copy_file(VRUPDATE_RECORDING_CLIENT, w.Zeb("ZEBAPP.exe"), fs::copy_options::overwrite_existing);
  platform::WindowClassMarker executor("TfvrUpdExecStatus");
  ASSERT_TRUE(executor.Held());
  const LoaderRun idle = w.Run();
  EXPECT_EQ(idle.exitCode, 0);
  EXPECT_EQ(w.Arguments(), Args{"vrUpdate"});
  fs::remove(w.Zeb("ZEBAPP.exe.args"));
  db.Run("update ruziObjetoUpdate set nuControle = 3 where nmObjeto = 'DOZIDO.dll';\n");
  const LoaderRun busy = w.Run();
  EXPECT_EQ(busy.exitCode, 0);
  EXPECT_NE(busy.errors.find("ZEB: Houve um erro durante o carregamento do sistema. Não foi possível executar a "
                             "atualização pois o sistema detectou que já existe uma atualização em andamento."),
            std::string::npos)
      << busy.errors;
  EXPECT_EQ(w.Arguments("ZEBAPP.exe"), Args{});
  EXPECT_EQ(w.Installed(), kUpdated);
}

// ---------------------------------------------------------------- windows

TEST(LoaderWindows, BothProgramsWindowsDuringARealRun) {
  LoaderWorkstation w;
  fs::create_directories(w.Root() + "/db");
  DatabaseBackend db(Backend::SQLite, w.Root() + "/db");
  // One more object: a program the executor runs, which waits for the test.
  db.Run(ClientDatabase(false) +
         "insert into ruziObjetoUpdate values (1, 13, 'espera.exe', 4, '', '', 1, 2, '2024-02-01', NULL);\n");
  LayOut(w, false);
  const std::string release = w.Root() + "/release";
  const std::string started = w.Root() + "/started";
  WriteFile(w.Zeb("espera.exe"), "#!/bin/sh\ntouch '" + started + "'\nwhile [ ! -e '" + release +
                                     "' ]; do sleep 0.1; done\n");
  fs::permissions(w.Zeb("espera.exe"), fs::perms::owner_all, fs::perm_options::add);
  w.Config({"[VRUPDATE]", "TipoServidor=LOCAL", "CdSistema=1", "[DataBaseName]", "Alias=vrdb"});
  // The client still runs when the loader starts: the loader waits for it.
  fs::copy_file(vrtest::TestChildProgram(), w.Zeb("ZEBAPP.exe"), fs::copy_options::overwrite_existing);
  vrtest::ChildProcess client(w.Zeb("ZEBAPP.exe"), {"sleep", "60000"});

  const std::string display = Display().Name();
  ASSERT_GT(w.Start({}, display), 0);
  // Painted: more than the background and a frame.
  const auto painted = [](const platform::Snapshot& s) { return s.DistinctColors() > 8; };
  platform::Snapshot loader;
  ASSERT_TRUE(vrtest::CaptureWindowOfClass(display, "TfvrUpdLoaderStatus", loader, painted));
  vrtest::KeepScreenshot(loader, "vrLoader_run");
  EXPECT_EQ(loader.width, 448);
  EXPECT_GT(loader.DistinctColors(), 8);

  client.Stop();
  // The executor's window while it runs the program of the update.
  ASSERT_TRUE(vrtest::WaitForFile(started));
  platform::Snapshot executor;
  ASSERT_TRUE(vrtest::CaptureWindowOfClass(display, "TfvrUpdExecStatus", executor, painted));
  vrtest::KeepScreenshot(executor, "vrExec_run");
  EXPECT_GT(executor.DistinctColors(), 8);
  WriteFile(release, "");

  const LoaderRun run = w.Finish();
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  Tree expected = kUpdated;
  expected["espera.exe"] = vrtest::ReadFile(w.Zeb("espera.exe"));
  EXPECT_EQ(w.Installed(), expected);
  EXPECT_EQ(run.output, "");  // the windows showed the tasks
  EXPECT_TRUE(Has(NewestRun(w.ExecLog()), "Atualização OK")) << w.ExecLog();
}

// Started by a launcher that closed its standard output, or all three of
// its standard descriptors, the loader and the executor it starts install
// every file byte for byte: what they write to their console lands nowhere,
// never inside a file (a window's marker held open, a file being installed).
TEST(LoaderRun, WithoutStandardDescriptorsEveryFileIsInstalledByteForByte) {
  for (const char* closing : {">&-", "<&- >&- 2>&-"}) {
    SCOPED_TRACE(closing);
    LoaderWorkstation w;
    fs::create_directories(w.Root() + "/db");
    DatabaseBackend db(Backend::SQLite, w.Root() + "/db");
    db.Run(ClientDatabase(false) + "insert into esegConexao values ('" + DatabaseBackend::kUser + "', " +
           vrtest::SqlLiteral(vrtest::Enciphered(DatabaseBackend::kPassword)) + ");\n");
    LayOut(w, false);
    w.Config({"[VRUPDATE]", "TipoServidor=LOCAL", "CdSistema=1", "MaximoTentativasDownload=1",
              "TempoEsperaSegundosNovaTentativaDownload=0", "[DataBaseName]",
              std::string("Alias=") + DatabaseBackend::kDataSource});
    w.LaunchThrough({"/bin/sh", "-c", std::string("exec \"$@\" ") + closing, "sh"});

    const LoaderRun run = w.Run({"/check"});
    EXPECT_EQ(run.exitCode, 0) << w.LoaderLog();
    EXPECT_EQ(w.Arguments(), Args{"vrupdate"});
    EXPECT_EQ(w.Installed(), kUpdated);
    EXPECT_EQ(HistoryKeys(w), (std::vector<std::string>{"ANTIGO.DLL;1;3", "DOZIDO.DLL;2;1", "LEIAME.TXT;1;1"}));
    EXPECT_TRUE(Has(NewestRun(w.LoaderLog()), " - Execução OK")) << w.LoaderLog();
    EXPECT_TRUE(Has(NewestRun(w.ExecLog()), "Atualização OK")) << w.ExecLog();
    for (const auto& marker : fs::directory_iterator(w.Session())) {
      EXPECT_EQ(vrtest::ReadFile(marker.path()), "") << marker.path();
    }
  }
}
}  // namespace
