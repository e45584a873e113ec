// The administrator's guide of the README, run: its configurations, ODBC data
// sources, SQL script, PostgreSQL roles, stored password, update locations,
// desktop entry and the messages of its troubleshooting table go through the
// real programs, so that the README cannot drift from what they do. Host
// names of the examples are replaced by the tests' own peers on 127.0.0.1;
// everything else is taken as the README writes it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "core/EncipherFixture.h"
#include "core/IniFile.h"
#include "core/uvrUpdConstante.h"
#include "core/uvrUpdCriptografia.h"
#include "core/uvrUpdEsperaChamador.h"
#include "core/uvrUpdFileUtil.h"
#include "core/uvrUpdLog.h"
#include "core/TextLines.h"
#include "core/uvrUpdUtil.h"
#include "loader_e2e/LoaderWorkstation.h"
#include "peers/AppServerPeer.h"
#include "peers/DatabaseBackend.h"
#include "peers/OdbcDataSources.h"
#include "peers/PeerProcess.h"
#include "peers/PostgresPeer.h"
#include "platform/host_session.h"
#include "support/ChildProcess.h"
#include "support/ReadmeExamples.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using vrtest::LoaderRun;
using vrtest::LoaderWorkstation;
using vrtest::NewestRun;
using vrtest::ReadFile;
using vrtest::ReadmeExample;
using vrtest::Substitute;
using vrtest::WriteFile;
using Args = std::vector<std::string>;
using Tree = std::map<std::string, std::string>;

// The password of the README's worked example and the database login and
// the web server's login that use it.
constexpr const char* kPassword = "s3cr3t";

// The README's update location of the minimal client database.
constexpr const char* kExampleLocation = "http://updates.example.net/";

// The lines of an example, for vrCFG.ini.
std::vector<std::string> Lines(const std::string& text) { return vrtest::TextLines(text); }

// The value of `key` in the INI text of an example.
std::string Value(const std::string& text, const std::string& key) {
  for (const std::string& line : vrtest::TextLines(text)) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  ADD_FAILURE() << "no " << key << " in:\n" << text;
  return "";
}

// The ODBC drivers under the names the Debian packages register them with,
// in a folder of the test that the driver manager is pointed at.
class DataSources {
 public:
  explicit DataSources(const std::string& folder)
      : folder_(folder), sys_("ODBCSYSINI", folder), user_("ODBCINI", folder + "/odbc.ini") {
    WriteFile(folder_ + "/odbcinst.ini", "[SQLite3]\nDriver=" + vrtest::OdbcDriverFile("libsqlite3odbc.so") +
                                             "\nDontDLClose=1\n\n[PostgreSQL Unicode]\nDriver=" +
                                             vrtest::OdbcDriverFile("psqlodbcw.so") + "\nDontDLClose=1\n");
    Register("");
  }
  // odbc.ini: the data sources users see.
  void Register(const std::string& text) { WriteFile(folder_ + "/odbc.ini", text); }

 private:
  std::string folder_;
  vrtest::ScopedEnv sys_, user_;
};

// The README's SQL script for PostgreSQL, as the README says: each
// char(a, b, ...) becomes chr(a) || chr(b) || ...
std::string PostgresForm(const std::string& script) {
  const std::regex call(R"(\bchar\(([0-9]+(, *[0-9]+)+)\))");
  std::string out;
  auto last = script.cbegin();
  for (std::sregex_iterator it(script.begin(), script.end(), call), end; it != end; ++it) {
    out.append(last, (*it)[0].first);
    std::istringstream codes((*it)[1].str());
    std::string code, form;
    while (std::getline(codes, code, ',')) form += (form.empty() ? "" : " || ") + ("chr(" + vr::Aparar(code) + ")");
    out += form;
    last = (*it)[0].second;
  }
  return out.append(last, script.cend());
}

// The program and first arguments of the README's desktop entry, its host
// folders made the workstation's.
Args DesktopEntryLauncher(const LoaderWorkstation& w) {
  const std::string exec = Value(ReadmeExample("desktop-entry"), "Exec");
  std::istringstream words(Substitute(exec, "/srv/zeb-c", fs::path(w.C("")).parent_path().string()));
  Args launcher;
  for (std::string word; words >> word;) launcher.push_back(word);
  EXPECT_GE(launcher.size(), 2u);
  EXPECT_EQ(launcher.front(), "env");
  EXPECT_EQ(launcher.back(), w.Zeb("ZEB.exe"));
  launcher.front() = "/usr/bin/env";
  launcher.pop_back();  // the workstation adds ZEB.exe itself
  return launcher;
}

// A text of the README with "…" for what varies: `README` holds it, and
// `text` holds its pieces in order.
void ExpectReadmeText(const std::string& text, const std::string& readmeText) {
  EXPECT_NE(vrtest::ReadmeText().find(readmeText), std::string::npos) << "not in the README: " << readmeText;
  size_t at = 0;
  const std::string ellipsis = "…";
  for (size_t start = 0;;) {
    const size_t end = readmeText.find(ellipsis, start);
    const std::string piece = readmeText.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t found = text.find(piece, at);
    EXPECT_NE(found, std::string::npos) << "\"" << piece << "\" of \"" << readmeText << "\" not in:\n" << text;
    if (found == std::string::npos) return;
    at = found + piece.size();
    if (end == std::string::npos) return;
    start = end + ellipsis.size();
  }
}

// The web server of the minimal client database: the two files, behind the
// example's login.
struct WebServer {
  explicit WebServer(const std::string& folder) {
    WriteFile(folder + "/site/zeb/DOZIDO.dll", "versao 2 da biblioteca");
    WriteFile(folder + "/site/zeb/docs/leiame.txt", "leia-me");
    requests = folder + "/requests.log";
    process = std::make_unique<vrtest::PeerProcess>(
        Args{vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", folder + "/site", "--auth",
             std::string("zeb:") + kPassword, "--requests-log", requests},
        folder + "/http.err");
  }
  std::string requests;
  std::unique_ptr<vrtest::PeerProcess> process;
};

// The README's script with the web server's address.
std::string ClientDatabase(const WebServer& web) {
  return Substitute(ReadmeExample("client-database"), kExampleLocation, web.process->BaseUrl() + "/");
}

const Tree kUpdated = {{"DOZIDO.dll", "versao 2 da biblioteca"}, {"docs/", ""}, {"docs/leiame.txt", "leia-me"}};

// ---------------------------------------------------------------- LOCAL

class AdministratorGuideLocal : public ::testing::TestWithParam<vrtest::Backend> {};

// The LOCAL example: vrCFG.ini, the data source, the minimal client database
// (and its roles on PostgreSQL) and the loader started by the desktop entry.
TEST_P(AdministratorGuideLocal, UpdatesAWorkstationFromTheWebServer) {
  const bool postgres = GetParam() == vrtest::Backend::PostgreSQL;
  LoaderWorkstation w;
  WebServer web(w.Root());
  DataSources sources(w.Root() + "/odbc");
  std::unique_ptr<vrtest::PostgresPeer> server;
  const std::string database = w.Root() + "/zeb.sqlite";
  if (postgres) {
    server = std::make_unique<vrtest::PostgresPeer>();
    server->RunSql("create database zeb;\n");
    server->RunSql(PostgresForm(ClientDatabase(web)) + ReadmeExample("postgresql-roles"), "zeb");
    sources.Register(Substitute(Substitute(ReadmeExample("odbc-postgresql"), "dbserver.example.net", "127.0.0.1"),
                                "5432", std::to_string(server->Port())));
  } else {
    vrtest::CreateSqliteDatabase(database, ClientDatabase(web));
    sources.Register(Substitute(ReadmeExample("odbc-sqlite"), "/srv/zeb-db/zeb.sqlite", database));
  }
  w.Config(Lines(ReadmeExample("vrcfg-local")));
  w.LaunchThrough(DesktopEntryLauncher(w));

  const LoaderRun run = w.Run({}, "", {}, 180);
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(w.Installed(), kUpdated) << w.LoaderLog() << w.ExecLog();
  EXPECT_EQ(w.Arguments(), Args{"vrupdate"});
  // Each request carried the location's login, deciphered from the database.
  const auto requests = vrtest::TextLines(ReadFile(web.requests));
  EXPECT_EQ(requests.size(), 4u);
  for (const std::string& line : requests) EXPECT_NE(line.find(" auth=yes "), std::string::npos) << line;
  const auto loader = NewestRun(w.LoaderLog());
  EXPECT_TRUE(vrtest::Has(loader, " - Conexão aberta com sucesso.")) << w.LoaderLog();

  // The older layout names the same database.
  std::string older = ReadmeExample("vrcfg-local");
  older = Substitute(older, older.substr(older.find("[Database]")), ReadmeExample("vrcfg-local-older"));
  w.Config(Lines(older));
  fs::remove(w.Zeb("ZEBAPP.exe.args"));
  const LoaderRun again = w.Run({}, "", {}, 120);
  EXPECT_EQ(again.exitCode, 0) << again.errors;
  EXPECT_TRUE(vrtest::Has(NewestRun(w.LoaderLog()), " - vrCFG.ini do VR3. Pegando \"Alias\" e \"Esquema\" do banco de dados..."));
  EXPECT_TRUE(vrtest::Has(NewestRun(w.LoaderLog()), " - O sistema já está atualizado.")) << w.LoaderLog();
  EXPECT_EQ(w.Arguments(), Args{"vrUpdate"});
}

INSTANTIATE_TEST_SUITE_P(Backends, AdministratorGuideLocal,
                         ::testing::Values(vrtest::Backend::SQLite, vrtest::Backend::PostgreSQL),
                         [](const auto& p) { return vrtest::BackendName(p.param); });

// A download that fails over HTTP reports no cause, as the troubleshooting
// section says; the attempts are in the executor's log.
TEST(AdministratorGuide, AFailedHttpDownloadNamesTheObjectAndTheAddressOnly) {
  LoaderWorkstation w;
  WebServer web(w.Root());
  fs::remove(w.Root() + "/site/zeb/DOZIDO.dll");
  DataSources sources(w.Root() + "/odbc");
  const std::string database = w.Root() + "/zeb.sqlite";
  vrtest::CreateSqliteDatabase(database, ClientDatabase(web));
  sources.Register(Substitute(ReadmeExample("odbc-sqlite"), "/srv/zeb-db/zeb.sqlite", database));
  w.Config(Lines(Substitute(ReadmeExample("vrcfg-local"), "TempoEsperaSegundosNovaTentativaDownload=5",
                            "TempoEsperaSegundosNovaTentativaDownload=0")));

  const LoaderRun run = w.Run({}, "", {}, 120);
  EXPECT_EQ(run.exitCode, 0);
  ExpectReadmeText(run.errors,
                   "Não foi possível atualizar \"ZEBAPP.exe\". Motivo: Não foi possível atualizar \"…\\DOZIDO.dll\" a "
                   "partir de \"http://…/DOZIDO.dll\"");
  // Nothing follows the address: no cause.
  EXPECT_NE(run.errors.find("/zeb/DOZIDO.dll\"\n"), std::string::npos) << run.errors;
  ExpectReadmeText(w.ExecLog(), "Tentativa (1/3) de download por HTTP de … falhou");
  EXPECT_NE(w.ExecLog().find("Tentativa (3/3) de download por HTTP de"), std::string::npos);
  EXPECT_TRUE(vrtest::Has(NewestRun(w.ExecLog()), " - Código de saída = 1")) << w.ExecLog();
  EXPECT_TRUE(fs::exists(w.Zeb("log/vrVerify.lcm")));  // the update did not end
  EXPECT_EQ(w.Arguments("ZEBAPP.exe", 300), Args{});
}

// ---------------------------------------------------------------- REMOTO

constexpr const char* kRequirements =
    "1;1;DOZIDO.dll;;;2;1;C:\\update\\;;;;;;S;N;N\r\n"
    "1;2;leiame.txt;docs;docs\\;1;1;C:\\update\\;;;;;;S;N;N\r\n";

// The REMOTO example: two balancers in the README's order, the first one
// unreachable; the second names the application server, which sends the
// requirements and a new balancer section.
TEST(AdministratorGuide, RemoteExampleThroughTheSecondBalancer) {
  using nlohmann::json;
  const std::string example = ReadmeExample("vrcfg-remoto");
  const std::string serverGuid = Value(example, "GUIDServidor");
  const std::string balancerGuid = Value(example, "GUID");
  LoaderWorkstation w;
  WriteFile(w.Update("DOZIDO.dll"), "versao 2 da biblioteca");
  WriteFile(w.Update("docs/leiame.txt"), "leia-me");

  json db = {
      {"GetParamConsultarDispIDLocal", {{"result", {{"bool", true}}}}},
      {"GetParamControlarReconexao", {{"result", {{"bool", false}}}}},
      {"GetAliasConectado", {{"result", {{"str", "ZEB"}}}}},
      {"TestarSeAtualizacaoVersionada", {{"result", {{"bool", false}}}}},
      {"GetDadosRequisitosBanco5",
       {{"byref", json::array({{{"str", ""}}, {{"str", ""}}, {{"str", ""}}})}, {"result", {{"str", kRequirements}}}}},
  };
  json login = {{"byref", json::array({{{"int", 0}}, {{"str", "bem-vindo"}}, {{"int", 4}}, {{"int", 12}}})}};
  // The server hands out a balancer section of its own.
  const std::string newSection = "[vrBalanceador]\r\nGUID=" + balancerGuid + "\r\nEnderecoIP1=novo.example.net:211\r\n";
  db["GetBalanceadoresPorBaseETipoConexao"] = {{"result", {{"str", newSection}}}};
  json serverScript;
  serverScript["create"][serverGuid] = "Server";
  serverScript["classes"]["Server"] = {{"login", login}, {"vrDB", {{"result", {{"object", "DB"}}}}}};
  serverScript["classes"]["DB"] = db;
  vrtest::AppServerPeer server(w.Root(), serverScript.dump());
  const json balancerScript = {
      {"create", {{balancerGuid, "B"}}},
      {"classes",
       {{"B",
         {{"GetServidorParametros",
           {{"result", {{"str", Value(example, "nomeServidor") + ";7;" + serverGuid + ";" + server.Address() + ";"}}}}}}}}}};
  vrtest::AppServerPeer balancer(w.Root(), balancerScript.dump());

  // Nothing answers at the first balancer and at the direct server: only the
  // second balancer leads to the application server.
  const auto closed = [] { return "127.0.0.1:" + std::to_string(vrtest::FreePort()); };
  std::string config = example;
  config = Substitute(config, "balanceador1.example.net:8080", closed());
  config = Substitute(config, "balanceador1.example.net:211", closed());
  config = Substitute(config, "balanceador2.example.net:8080", closed());
  config = Substitute(config, "balanceador2.example.net:211", balancer.Address());
  config = Substitute(config, "zebsrv01.example.net:8080", closed());
  config = Substitute(config, "zebsrv01.example.net:211", closed());
  w.Config(Lines(config));

  const LoaderRun run = w.Run({}, "", {}, 180);
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_EQ(run.errors.find("Houve um erro"), std::string::npos) << run.errors;
  EXPECT_EQ(w.Installed(), kUpdated) << w.LoaderLog();
  EXPECT_EQ(w.Arguments(), Args{"vrupdate"});
  // Twice the whole sequence: the requirements, then the versioned flag.
  const auto invoked = [](const vrtest::AppServerPeer& peer, const std::string& method) {
    const auto all = peer.Invoked();
    return std::count(all.begin(), all.end(), method);
  };
  EXPECT_EQ(invoked(balancer, "GetServidorParametros"), 2);
  EXPECT_EQ(invoked(server, "GetDadosRequisitosBanco5"), 2);
  // The server's balancer section replaced the README's; [RPC] was written.
  const std::string written = ReadFile(w.Zeb("vrCFG.ini"));
  EXPECT_NE(written.find(newSection), std::string::npos) << written;
  EXPECT_EQ(written.find("EnderecoIP2="), std::string::npos) << written;
  EXPECT_NE(written.find("[RPC]\r\nControlarReconexao=0\r\nConsultarDispIDLocal=1\r\n"), std::string::npos) << written;
}

// ---------------------------------------------------------------- passwords

// Runs the README's enciphering snippet with `password` and `key` (the
// default key when empty); answers its output.
std::string RunEncipherSnippet(const vrtest::TempDir& dir, const std::string& password, const std::string& key) {
  std::string snippet = ReadmeExample("encipher");
  snippet = Substitute(snippet, std::string("'") + kPassword + "'", "'" + password + "'");
  // The Python with Debian's modules; the key as a user's session gives it.
  WriteFile(dir.File("encipher.sh"), "export PATH=/usr/bin:/bin\n" +
                                         (key.empty() ? std::string("unset VRUPDATE_PASSWORD_KEY\n")
                                                      : "export VRUPDATE_PASSWORD_KEY='" + key + "'\n") +
                                         snippet);
  std::string output;
  if (std::FILE* out = ::popen(("/bin/sh " + dir.File("encipher.sh")).c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) output += buffer;
    EXPECT_EQ(::pclose(out), 0) << output;
  }
  return output;
}

// The codes of the snippet's line "codes ...".
std::string CodesOf(const std::string& output) {
  for (const std::string& line : vrtest::TextLines(output)) {
    if (line.rfind("codes ", 0) == 0) {
      std::istringstream numbers(line.substr(6));
      std::string codes;
      for (int code = 0; numbers >> code;) codes += static_cast<char>(code);
      return codes;
    }
  }
  ADD_FAILURE() << "no codes in:\n" << output;
  return "";
}

// The worked example, the snippet that makes stored values, and the SQL it
// prints, against the decipher routine of the programs.
TEST(AdministratorGuide, StoredPasswordExampleAndTheSnippetThatMakesOne) {
  vrtest::TempDir dir;
  struct KeyReset {
    ~KeyReset() { vr::DefinirChave(vr::kChaveSenhasPadrao); }
  } reset;
  vr::DefinirChave(vr::kChaveSenhasPadrao);

  // The worked example.
  const std::string example = ReadmeExample("password");
  EXPECT_EQ(Value(Substitute(example, "password        ", "password="), "password"), kPassword);
  std::istringstream listed(Value(Substitute(example, "stored codes    ", "codes="), "codes"));
  std::string codes;
  for (int code = 0; listed >> code;) codes += static_cast<char>(code);
  EXPECT_EQ(codes, vrtest::EncipherCodes(kPassword));
  // Its blocks: the programs' block step undoes itself.
  const std::string blocks = vr::InverterBlocos(vr::CompletarComEspacos(kPassword, 20));
  EXPECT_EQ(blocks, "rc3s  t3" + std::string(12, ' '));
  EXPECT_NE(example.find("blocks          " + blocks.substr(0, 4) + "  \"" + blocks.substr(4, 4) + "\"  and three blocks"),
            std::string::npos)
      << example;
  EXPECT_EQ(vr::Descriptografar(vrtest::Latin1ToUtf8(codes)), kPassword);

  // The snippet gives the same, and the SQL of the minimal database.
  const std::string output = RunEncipherSnippet(dir, kPassword, "");
  EXPECT_EQ(CodesOf(output), codes);
  std::string sqlite, postgres;
  for (const std::string& line : vrtest::TextLines(output)) {
    if (line.rfind("SQLite     ", 0) == 0) sqlite = line.substr(11);
    if (line.rfind("PostgreSQL ", 0) == 0) postgres = line.substr(11);
  }
  const std::string script = ReadmeExample("client-database");
  EXPECT_NE(script.find("deSenha varchar(40));"), std::string::npos);
  EXPECT_NE(script.find("  " + sqlite + ");\n"), std::string::npos) << sqlite;   // esegConexao
  EXPECT_NE(script.find("  " + sqlite + ",\n"), std::string::npos) << sqlite;    // ruziLocalUpdate
  EXPECT_EQ(PostgresForm(sqlite), postgres);

  // With another key and another password, the programs decipher what the
  // snippet makes.
  for (const auto& [password, key] : std::vector<std::pair<std::string, std::string>>{
           {"Outra senha 9", "chave da empresa 2024"}, {"x", "k"}, {"vinte caracteres 20!", ""}}) {
    SCOPED_TRACE(password + " / " + key);
    const std::string made = CodesOf(RunEncipherSnippet(dir, password, key));
    vr::DefinirChave(key.empty() ? std::string(vr::kChaveSenhasPadrao) : key);
    EXPECT_EQ(vr::Descriptografar(vrtest::Latin1ToUtf8(made)), password);
  }
}

// ---------------------------------------------------------------- update locations

// Every address form of the README fetches the object; the form it warns
// against fails with the message it quotes.
TEST(AdministratorGuide, EveryUpdateLocationFormFetchesTheObject) {
  vrtest::TempDir dir;
  vr::IniciarGlobaisTransferencia();
  const std::string content = "versao 2 da biblioteca";
  const std::string driveC = dir.File("c"), unc = dir.File("unc"), hostFolder = dir.File("host-folder");
  vrtest::ScopedEnv drive("VRUPDATE_DRIVE_C", driveC), networkRoot("VRUPDATE_UNC_ROOT", unc);
  for (const std::string& folder : {driveC + "/update/zeb", unc + "/fileserver/updates/zeb", hostFolder,
                                    dir.File("ftp/zeb"), dir.File("site/zeb")}) {
    WriteFile(folder + "/DOZIDO.dll", content);
  }
  WriteFile(dir.File("kvs/DOZIDO.DLL_2"), content);

  const std::string login = std::string("zeb:") + kPassword;
  vrtest::PeerProcess ftp({vrtest::kPython, vrtest::PeerScript("ftp_peer.py"), "--root", dir.File("ftp"), "--user",
                           "zeb", "--password", kPassword});
  vrtest::PeerProcess http({vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", dir.File("site"),
                            "--auth", login});
  vrtest::MakeTestCertificates(dir.Path());
  vrtest::PeerProcess https({vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", dir.File("site"),
                             "--auth", login, "--cert", dir.File("server.pem"), "--key", dir.File("server.key")});
  vr::HttpsTrustedAuthorities = dir.File("ca.pem");
  struct TrustReset {
    ~TrustReset() { vr::HttpsTrustedAuthorities.clear(); }
  } trustReset;
  const nlohmann::json scenario = {{"client_id", "vrLoader"},
                                   {"username", "zeb"},
                                   {"password", kPassword},
                                   {"grant_type", "password"},
                                   {"token", "t"},
                                   {"params", {{"timeout", 10}, {"pollingTime", 1}}},
                                   {"files", {{"DOZIDO.DLL_2", {{"content", dir.File("kvs/DOZIDO.DLL_2")}}}}}};
  WriteFile(dir.File("kvs.json"), scenario.dump());
  vrtest::PeerProcess kvs({vrtest::kPython, vrtest::PeerScript("kvs_service.py"), dir.File("kvs.json"),
                           dir.File("kvs.log")});

  const auto port = [](const vrtest::PeerProcess& p) { return "127.0.0.1:" + std::to_string(p.Port()); };
  std::string forms = ReadmeExample("locations");
  forms = Substitute(forms, "ftp.example.net:2121", port(ftp));
  forms = Substitute(forms, "ftp.example.net", port(ftp));
  forms = Substitute(forms, "http://updates.example.net", "http://" + port(http));
  forms = Substitute(forms, "https://updates.example.net", "https://" + port(https));
  forms = Substitute(forms, "kvs.example.net:8080", port(kvs));
  forms = Substitute(forms, "/srv/zeb-update/", hostFolder + "/");
  std::vector<std::string> locations = vrtest::TextLines(forms);
  EXPECT_EQ(locations.size(), 9u);
  // The prefixes in any case, and "/" between FTP folders.
  locations.push_back("ftp:" + port(ftp) + "/zeb/");
  locations.push_back("HTTP://" + port(http) + "/zeb/");

  int n = 0;
  for (const std::string& location : locations) {
    SCOPED_TRACE(location);
    // The distribution service is asked for versioned names.
    const bool service = location.rfind("KVS:", 0) == 0;
    const std::string source = vr::MontarEndereco(location, "", "DOZIDO.dll") + (service ? "_2" : "");
    const std::string installed = dir.File("inst/" + std::to_string(++n) + "/DOZIDO.dll");
    vr::TvrUpdLog log;
    bool second = false, third = false;
    EXPECT_TRUE(vr::CopiarArquivo(source, installed, "zeb", kPassword, true, &log, second, third, "", "", -999))
        << vr::UltimoErro << "\n" << log.Texto();
    EXPECT_EQ(vrtest::FileExists(installed) ? ReadFile(installed) : "", content);
  }

  // The form that is none of them.
  const std::string installed = dir.File("inst/wrong/DOZIDO.dll");
  vr::TvrUpdLog log;
  bool second = false, third = false;
  EXPECT_FALSE(vr::CopiarArquivo(vr::MontarEndereco("FTP://host/folder/", "", "DOZIDO.dll"), installed, "zeb",
                                 kPassword, true, &log, second, third, "", "", -999));
  EXPECT_NE(vrtest::ReadmeText().find("`FTP://host/folder/`\nis not one of the forms"), std::string::npos);
  const auto lines = vrtest::TextLines(vr::UltimoErro);
  ASSERT_GE(lines.size(), 2u) << vr::UltimoErro;
  EXPECT_EQ(lines[0] + "\n" + lines[1] + "\n", ReadmeExample("ftp-url-form"));
  // Any other text is a folder path.
  EXPECT_FALSE(vr::CopiarArquivo("ftp//" + port(ftp) + "/zeb/DOZIDO.dll", installed, "zeb", kPassword, true, &log,
                                 second, third, "", "", -999));
  EXPECT_TRUE(vr::UltimoErro.starts_with("Erro ao copiar o arquivo \"ftp//")) << vr::UltimoErro;
  ExpectReadmeText(vr::UltimoErro, "Erro ao copiar o arquivo");
  EXPECT_FALSE(vrtest::FileExists(installed));
}

// ---------------------------------------------------------------- troubleshooting

struct UsualError {
  std::string name;
  std::string readme;  // the text of the README's table ("…" for what varies)
  std::function<void(LoaderWorkstation&, DataSources&, const WebServer&)> setUp;
};

// The LOCAL example on an SQLite client database made by `script`.
void LocalExample(LoaderWorkstation& w, DataSources& sources, const std::string& script) {
  const std::string database = w.Root() + "/zeb.sqlite";
  vrtest::CreateSqliteDatabase(database, script);
  sources.Register(Substitute(ReadmeExample("odbc-sqlite"), "/srv/zeb-db/zeb.sqlite", database));
  w.Config(Lines(ReadmeExample("vrcfg-local")));
}

// A REMOTO configuration whose server is at `address`, with more keys.
void Remote(LoaderWorkstation& w, const std::string& address, const Args& more = {}) {
  Args lines = {"[VRUPDATE]", "TipoServidor=REMOTO", "CdSistema=1", "[Servidor]",
                "GUIDServidor=" + Value(ReadmeExample("vrcfg-remoto"), "GUIDServidor"), "enderecoIP=" + address,
                "tipoconexao=SOCKET"};
  lines.insert(lines.end(), more.begin(), more.end());
  w.Config(lines);
}

// Each usual error of the troubleshooting table, made on a workstation: the
// loader shows the README's text.
TEST(AdministratorGuide, TheUsualErrorsShowTheTextsOfTheTroubleshootingTable) {
  const std::string closed = "127.0.0.1:" + std::to_string(vrtest::FreePort());
  const std::string defaultRow = "'S', '2024-05-02', '', 'S', 'N', '', 'N');";
  const UsualError cases[] = {
      {"no configuration", "O arquivo \"…\\vrCFG.ini\" não existe.", [](auto&, auto&, auto&) {}},
      {"server kind", "Tipo de servidor (vrCFG.ini: Sessão VRUPDATE, Ident: TipoServidor) é inválido.",
       [](LoaderWorkstation& w, auto&, auto&) { w.Config({"[VRUPDATE]", "TipoServidor=NUVEM", "CdSistema=1"}); }},
      {"system code", "CdSistema é inválido. Esperado um número inteiro.",
       [](LoaderWorkstation& w, auto&, auto&) { w.Config({"[VRUPDATE]", "TipoServidor=LOCAL", "CdSistema=um"}); }},
      {"configuration behind a link", "Valor informado: \"\".",
       [](LoaderWorkstation& w, auto&, auto&) {
         w.Config({"[VRUPDATE]", "TipoServidor=LOCAL", "CdSistema=1"});
         fs::rename(w.Zeb("vrCFG.ini"), w.Root() + "/vrCFG.ini");
         fs::create_symlink(w.Root() + "/vrCFG.ini", w.Zeb("vrCFG.ini"));
       }},
      {"no data source", "Data source name not found and no default driver specified. Alias: \"ZEB\".",
       [](LoaderWorkstation& w, auto&, auto&) { w.Config(Lines(ReadmeExample("vrcfg-local"))); }},
      {"no tables", "no such table: esegConexao",
       [](LoaderWorkstation& w, DataSources& s, auto&) { LocalExample(w, s, ""); }},
      {"no default location",
       "Nenhum local update cadastrado ou não existe um local update default para o sistema \"1\"",
       [&](LoaderWorkstation& w, DataSources& s, const WebServer& web) {
         LocalExample(w, s, Substitute(ClientDatabase(web), defaultRow, "'N'" + defaultRow.substr(3)));
       }},
      {"no location available", "O servidor de atualização não está disponível.",
       [&](LoaderWorkstation& w, DataSources& s, const WebServer& web) {
         LocalExample(w, s, Substitute(ClientDatabase(web), defaultRow, "'S', '2024-05-02', '', 'N', 'N', '', 'N');"));
       }},
      {"read-only configuration", "Erro ao gravar o arquivo \"…\\vrCFG.ini\":",
       [](LoaderWorkstation& w, DataSources& s, const WebServer& web) {
         LocalExample(w, s, ClientDatabase(web));
         fs::permissions(w.Zeb("vrCFG.ini"), fs::perms::owner_write, fs::perm_options::remove);
       }},
      {"server not found", "O computador do servidor de aplicação (…) não foi encontrado na rede.",
       [&](LoaderWorkstation& w, auto&, auto&) { Remote(w, closed, {"TimeoutTesteRede=0"}); }},
      {"server not answering",
       "Erro ao acessar o servidor de aplicação. Mensagem de erro: \"Não foi possível conectar-se no servidor de "
       "aplicação.",
       [&](LoaderWorkstation& w, auto&, auto&) { Remote(w, closed); }},
  };
  for (const UsualError& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderWorkstation w;
    WebServer web(w.Root());
    DataSources sources(w.Root() + "/odbc");
    c.setUp(w, sources, web);
    const LoaderRun run = w.Run({}, "", {}, 120);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.errors.find("ZEB: Houve um erro durante o carregamento do sistema. "), std::string::npos)
        << run.errors;
    ExpectReadmeText(run.errors, c.readme);
    EXPECT_EQ(w.Arguments("ZEBAPP.exe", 300), Args{});
  }
}

// The errors that need a server to misbehave, a running executor or a
// running client.
TEST(AdministratorGuide, TimeOutUpdateInProgressAndClientStillRunning) {
  {
    SCOPED_TRACE("time-out");
    LoaderWorkstation w;
    const nlohmann::json script = {
        {"create", {{Value(ReadmeExample("vrcfg-remoto"), "GUIDServidor"), "Server"}}},
        {"classes", {{"Server", {{"login", {{"delay_ms", 20000}}}}}}}};
    vrtest::AppServerPeer server(w.Root(), script.dump());
    Remote(w, server.Address(), {"TimeoutConexaoServidorAplicacao=1"});
    const LoaderRun run = w.Run({}, "", {}, 120);
    EXPECT_EQ(run.exitCode, 0);
    ExpectReadmeText(run.errors, "Erro ao acessar o servidor de aplicação. Causa: TimeOut.");
  }
  {
    SCOPED_TRACE("update in progress");
    LoaderWorkstation w;
    WebServer web(w.Root());
    DataSources sources(w.Root() + "/odbc");
    LocalExample(w, sources, ClientDatabase(web));
    vrtest::ScopedEnv session("VRUPDATE_SESSION_DIR", w.Session());
    platform::WindowClassMarker executor("TfvrUpdExecStatus");
    ASSERT_TRUE(executor.Held());
    const LoaderRun run = w.Run({}, "", {}, 120);
    EXPECT_EQ(run.exitCode, 0);
    ExpectReadmeText(run.errors,
                     "Não foi possível executar a atualização pois o sistema detectou que já existe uma atualização "
                     "em andamento.");
  }
  {
    SCOPED_TRACE("client still running");
    // The loader's wait, shortened: the same routine gives up with the same
    // text after its polls, 400 of 0.3 s as the README says.
    vrtest::TempDir dir;
    vrtest::CopyTestChild(dir.File("ZEBAPP.exe"));
    vrtest::ChildProcess client(dir.File("ZEBAPP.exe"), {"sleep", "60000"});
    vr::TvrUpdEsperaChamador wait(dir.File("ZEBAPP.exe"));
    EXPECT_EQ(wait.Tentativas, 400);
    EXPECT_EQ(wait.Intervalo, 300);
    EXPECT_NE(vrtest::ReadmeText().find("(400 × 0.3 s)"), std::string::npos);
    wait.Tentativas = 3;
    wait.Intervalo = 10;
    std::string message;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!vr::AplicacaoEmExecucao(dir.File("ZEBAPP.exe")) && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    try {
      wait.Aguardar();
    } catch (const std::exception& e) {
      message = e.what();
    }
    ExpectReadmeText(message, "está em uso ou bloqueada por outra aplicação e não é possível realizar a atualização.");
  }
}

// The database errors of PostgreSQL: a wrong first login, a stored login
// enciphered with another key, a wrong schema.
TEST(AdministratorGuide, PostgresLoginAndSchemaErrors) {
  LoaderWorkstation w;
  WebServer web(w.Root());
  DataSources sources(w.Root() + "/odbc");
  vrtest::PostgresPeer server;
  server.RunSql("create database zeb;\n");
  server.RunSql(PostgresForm(ClientDatabase(web)) + ReadmeExample("postgresql-roles"), "zeb");
  sources.Register(Substitute(Substitute(ReadmeExample("odbc-postgresql"), "dbserver.example.net", "127.0.0.1"),
                              "5432", std::to_string(server.Port())));
  const Args launcher = DesktopEntryLauncher(w);
  const std::string config = ReadmeExample("vrcfg-local");

  struct Case {
    std::string name, readme, config;
    Args launcher;
    std::string sql;
    std::string named;  // what names the wrong login or schema
  };
  Args wrongFirst = launcher;
  for (std::string& a : wrongFirst) {
    if (a.rfind("VRUPDATE_DATABASE_PASSWORD=", 0) == 0) a = "VRUPDATE_DATABASE_PASSWORD=errada";
  }
  std::string literal;
  for (const char c : vrtest::EncipherCodes(kPassword, "outra chave")) {
    literal += (literal.empty() ? "" : " || ") + ("chr(" + std::to_string(static_cast<unsigned char>(c)) + ")");
  }
  const Case cases[] = {
      {"first login", "password authentication failed for user \"…\"", config, wrongFirst, "", "\"zeb_loader\""},
      {"stored login", "password authentication failed for user \"…\"", config, launcher,
       "update esegConexao set deSenha = " + literal + ";\n", "\"zeb\""},
      {"schema", "relation \"…esegconexao\" does not exist", config + "Esquema=outro\n", launcher, "", "\"outro."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.sql.empty()) server.RunSql(c.sql, "zeb");
    w.Config(Lines(c.config));
    w.LaunchThrough(c.launcher);
    const LoaderRun run = w.Run({}, "", {}, 120);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.errors.find("Erro ao conectar com o banco de dados. "), std::string::npos) << run.errors;
    ExpectReadmeText(run.errors, c.readme);
    EXPECT_NE(run.errors.find(c.named), std::string::npos) << run.errors;
    EXPECT_EQ(w.Arguments("ZEBAPP.exe", 300), Args{});
  }
}

}  // namespace
