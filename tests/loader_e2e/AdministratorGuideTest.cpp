// The administrator's guide of the README, run: its configurations, ODBC data
// sources, SQL script, PostgreSQL roles, stored password, update locations,
// desktop entry and the messages of its troubleshooting table go through the
// real programs, so that the README cannot drift from what they do. Host
// names of the examples are replaced by the tests' own peers on 127.0.0.1;
// everything else is taken as the README writes it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "core/EncipherFixture.h"
#include "core/config/IniFile.h"
#include "core/system/uvrUpdConstante.h"
#include "core/config/uvrUpdCriptografia.h"
#include "core/system/uvrUpdEsperaChamador.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/log/uvrUpdLog.h"
#include "core/text/TextLines.h"
#include "core/system/uvrUpdUtil.h"
#include "loader_e2e/LoaderWorkstation.h"
#include "peers/AppServerPeer.h"
#include "peers/DatabaseBackend.h"
#include "peers/OdbcDataSources.h"
#include "peers/PeerProcess.h"
#include "peers/PostgresPeer.h"
#include "platform/host_session.h"
#include "support/ChildProcess.h"
#include "support/DesktopEntry.h"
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
    while (std::getline(codes, code, ',')) form += (form.empty() ? "" : " || ") + ("chr(" + vr::Trim(code) + ")");
    out += form;
    last = (*it)[0].second;
  }
  return out.append(last, script.cend());
}

// The README's desktop entry as a desktop starts it, its host folders made
// the workstation's. The shell's one command starts the loader with the
// umask and the settings; what the workstation adds after it (ZEB.exe and
// its arguments) is not used.
Args DesktopEntryLauncher(const LoaderWorkstation& w) {
  const Args words = vrtest::DesktopEntryExecArguments(
      Substitute(ReadmeExample("desktop-entry"), "/srv/zeb-c", fs::path(w.C("")).parent_path().string()));
  EXPECT_EQ(words.size(), 3u);
  if (words.size() != 3) return {};
  EXPECT_EQ(words[0], "sh");
  EXPECT_EQ(words[1], "-c");
  EXPECT_TRUE(words[2].starts_with("umask 002 && exec env ")) << words[2];
  EXPECT_TRUE(words[2].ends_with(" " + w.Zeb("ZEB.exe"))) << words[2];
  return {"/bin/sh", "-c", words[2]};
}

// True when the README holds `text`, its lines broken anywhere: runs of
// blanks and line breaks count as one blank on both sides.
bool ReadmeSays(const std::string& text) {
  const auto collapsed = [](const std::string& t) {
    std::string out;
    for (const char c : t) {
      const bool blank = c == ' ' || c == '\n';
      if (!(blank && !out.empty() && out.back() == ' ')) out += blank ? ' ' : c;
    }
    return out;
  };
  return collapsed(vrtest::ReadmeText()).find(collapsed(text)) != std::string::npos;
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
  // The entry's first login is the PostgreSQL roles'; an SQLite database
  // takes any, and the entry goes without it there.
  Args launcher = DesktopEntryLauncher(w);
  ASSERT_EQ(launcher.size(), 3u);
  EXPECT_TRUE(ReadmeSays("`VRUPDATE_DATABASE_USER=zeb_loader` and `VRUPDATE_DATABASE_PASSWORD=troque-esta-senha` "
                         "are the first login of the client database on PostgreSQL"));
  EXPECT_TRUE(ReadmeSays("an SQLite client database, as on [a first workstation](#a-first-workstation-step-by-step), "
                         "takes any login, so leave those two out there"));
  if (!postgres) {
    for (const char* setting : {" VRUPDATE_DATABASE_USER=zeb_loader", " VRUPDATE_DATABASE_PASSWORD=troque-esta-senha"}) {
      launcher.back() = Substitute(launcher.back(), setting, "");
    }
  }
  w.LaunchThrough(launcher);

  const LoaderRun run = w.Run({}, "", {}, 180);
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(w.Installed(), kUpdated) << w.LoaderLog() << w.ExecLog();
  // The desktop entry's umask: the folder the update made is writable by
  // the group.
  EXPECT_EQ(fs::status(w.Zeb("docs")).permissions(), static_cast<fs::perms>(0775));
  EXPECT_EQ(w.Arguments(), Args{"vrupdate"});
  // The result line names the server of the first file and its location.
  const auto results = vrtest::TextLines(ReadFile(w.Zeb("log/RESULTUPDATE.TXT")));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].ends_with(",\"" + web.process->BaseUrl() + "/1\",\"2\"")) << results[0];
  EXPECT_TRUE(ReadmeSays("`http://127.0.0.1:18457/1` over HTTP"));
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

// A download that fails over HTTP: the executor names the object and the
// address, and each attempt's line in its log ends with the cause, as the
// troubleshooting section lists them.
TEST(AdministratorGuide, AFailedHttpDownloadLogsItsCauseAtEachAttempt) {
  struct Cause {
    const char* name;
    std::string readme;  // the cause as the README's table gives it
    std::function<std::string(const WebServer&)> script;
  };
  const std::string closed = "http://127.0.0.1:" + std::to_string(vrtest::FreePort()) + "/";
  // A server that takes every connection and never answers: a socket that
  // listens and accepts nothing (the system completes the connections).
  struct SilentServer {
    SilentServer() : fd(::socket(AF_INET, SOCK_STREAM, 0)) {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof address;
      EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
      EXPECT_EQ(::listen(fd, 16), 0);
      EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
      url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    }
    ~SilentServer() { ::close(fd); }
    int fd;
    std::string url;
  } silent;
  const Cause causes[] = {
      {"no such file", "HTTP/… 404 Not Found",
       [](const WebServer& web) {
         fs::remove(fs::path(web.requests).parent_path() / "site/zeb/DOZIDO.dll");
         return ClientDatabase(web);
       }},
      {"login refused", "HTTP/… 401 Unauthorized",
       [](const WebServer& web) { return ClientDatabase(web) + "update ruziLocalUpdate set deUsuario = 'outro';\n"; }},
      {"nothing listens", "Failed to connect to … port …",
       [&](const WebServer&) { return Substitute(ReadmeExample("client-database"), kExampleLocation, closed); }},
      {"unknown host", "Could not resolve host: …",
       [](const WebServer&) {
         return Substitute(ReadmeExample("client-database"), kExampleLocation, "http://atualizacoes.zeb.invalid/");
       }},
      {"a server that accepts and stays silent", "Tempo limite esgotado: nenhum dado em 3500 ms.",
       [&](const WebServer&) { return Substitute(ReadmeExample("client-database"), kExampleLocation, silent.url); }},
  };
  for (const Cause& c : causes) {
    SCOPED_TRACE(c.name);
    LoaderWorkstation w;
    WebServer web(w.Root());
    DataSources sources(w.Root() + "/odbc");
    const std::string database = w.Root() + "/zeb.sqlite";
    vrtest::CreateSqliteDatabase(database, c.script(web));
    sources.Register(Substitute(ReadmeExample("odbc-sqlite"), "/srv/zeb-db/zeb.sqlite", database));
    w.Config(Lines(Substitute(ReadmeExample("vrcfg-local"), "TempoEsperaSegundosNovaTentativaDownload=5",
                              "TempoEsperaSegundosNovaTentativaDownload=0")));

    const LoaderRun run = w.Run({}, "", {}, 120);
    EXPECT_EQ(run.exitCode, 0);
    ExpectReadmeText(run.errors,
                     "Não foi possível atualizar \"ZEBAPP.exe\". Motivo: Não foi possível atualizar \"…\\DOZIDO.dll\" a "
                     "partir de \"http://…/DOZIDO.dll\"");
    std::vector<std::string> attempts;
    for (const std::string& entry : NewestRun(w.ExecLog())) {
      if (entry.find("de download por HTTP de") != std::string::npos) attempts.push_back(entry);
    }
    ASSERT_EQ(attempts.size(), 3u) << w.ExecLog();
    ExpectReadmeText(attempts.front(),
                     "Tentativa (1/3) de download por HTTP de … falhou. Aguardando … segundos antes de tentar "
                     "novamente (Motivo: …)");
    for (const std::string& attempt : attempts) {
      const size_t cause = attempt.find("(Motivo: ");
      ASSERT_NE(cause, std::string::npos) << attempt;
      ExpectReadmeText(attempt.substr(cause + 9), c.readme);
    }
    EXPECT_TRUE(vrtest::Has(NewestRun(w.ExecLog()), " - Código de saída = 1")) << w.ExecLog();
    EXPECT_TRUE(fs::exists(w.Zeb("log/vrVerify.lcm")));  // the update did not end
    EXPECT_EQ(w.Arguments("ZEBAPP.exe"), Args{});
  }
  // How long a failed download takes, by the cause.
  EXPECT_TRUE(ReadmeSays("A download that fails takes `MaximoTentativasDownload` × (the time an attempt takes to "
                         "fail + `TempoEsperaSegundosNovaTentativaDownload`)"));
  EXPECT_TRUE(ReadmeSays("after 3.5 seconds when nothing answers the connection or the server takes it and stays "
                         "silent (the time-out of the first request, a HEAD)"));
  EXPECT_TRUE(ReadmeSays("15 seconds for a refused port or a 404 (3 × (0 + 5)), and a little over 25.5 seconds "
                         "(3 × (3.5 + 5)) for a server that accepts the connection and stays silent"));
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

// The two ways the README starts its enciphering program: in a terminal,
// and from a script that holds the password in SENHA.
Args EncipherUses() {
  const Args uses = vrtest::TextLines(ReadmeExample("encipher-run"));
  EXPECT_EQ(uses.size(), 2u);
  if (uses.size() != 2) return {"", ""};
  EXPECT_NE(uses[1].find("\"$SENHA\""), std::string::npos) << "the password from a variable, quoted";
  return uses;
}

// Runs the README's enciphering program as a script does, with `password`
// and `key` (the default key when empty); answers its output.
std::string RunEncipherSnippet(const vrtest::TempDir& dir, const std::string& password, const std::string& key) {
  WriteFile(dir.File("senha-armazenada.py"), ReadmeExample("encipher"));
  // The Python with Debian's modules; the key as a user's session gives it.
  WriteFile(dir.File("encipher.sh"), "cd '" + dir.Path() + "'\nexport PATH=/usr/bin:/bin\n" +
                                         (key.empty() ? std::string("unset VRUPDATE_PASSWORD_KEY\n")
                                                      : "export VRUPDATE_PASSWORD_KEY='" + key + "'\n") +
                                         "SENHA='" + password + "'\n" + EncipherUses()[1] + "\n");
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

// In a terminal the README's program asks for the password and does not
// show it; what it prints is the stored form of what was typed.
TEST(AdministratorGuide, TheStoredPasswordProgramAsksWithoutShowingThePassword) {
  vrtest::TempDir dir;
  WriteFile(dir.File("senha-armazenada.py"), ReadmeExample("encipher"));
  const std::string command = EncipherUses()[0];
  EXPECT_EQ(command.find(kPassword), std::string::npos);
  // Made before the fork: the child only changes folder and starts it.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string folder = dir.Path();
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(folder.c_str()) == 0) ::execle("/bin/sh", "sh", "-c", command.c_str(), nullptr, envp.data());
    ::_exit(127);
  }
  // What the terminal shows, until `text` appears or the program ends.
  std::string shown;
  const auto readUntil = [&](const std::string& text) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (shown.find(text) == std::string::npos && std::chrono::steady_clock::now() < limit) {
      pollfd fd{terminal, POLLIN, 0};
      if (::poll(&fd, 1, 100) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::read(terminal, buffer, sizeof buffer);
      if (n <= 0) return;  // the program ended
      shown.append(buffer, static_cast<size_t>(n));
    }
  };
  readUntil("Password: ");
  EXPECT_NE(shown.find("Password: "), std::string::npos) << shown;
  const std::string typed = std::string(kPassword) + "\n";
  EXPECT_EQ(::write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  readUntil("PostgreSQL ");
  readUntil("\n\n\n");  // to the end
  ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  EXPECT_EQ(shown.find(kPassword), std::string::npos) << "the password was shown:\n" << shown;
  EXPECT_EQ(CodesOf(shown), vrtest::EncipherCodes(kPassword)) << shown;
}

// The worked example, the snippet that makes stored values, and the SQL it
// prints, against the decipher routine of the programs.
TEST(AdministratorGuide, StoredPasswordExampleAndTheSnippetThatMakesOne) {
  vrtest::TempDir dir;
  struct KeyReset {
    ~KeyReset() { vr::DefinirChave(vr::kDefaultPasswordKey); }
  } reset;
  vr::DefinirChave(vr::kDefaultPasswordKey);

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
           {"Outra senha 9", "chave da empresa 2024"}, {"x", "k"}, {"vinte caracteres 20!", ""},
           {"senha é ótima", "chave da empresa 2024"}}) {
    SCOPED_TRACE(password + " / " + key);
    const std::string made = CodesOf(RunEncipherSnippet(dir, password, key));
    vr::DefinirChave(key.empty() ? std::string(vr::kDefaultPasswordKey) : key);
    EXPECT_EQ(vr::Descriptografar(vrtest::Latin1ToUtf8(made)), password);
  }
}

// The README's program refuses an argument (the password where the shell's
// history and the process list keep it) and an empty password (a script,
// cron or ssh whose standard input is empty), with an exit code other than
// 0, a line that says how to give the password, and no codes.
TEST(AdministratorGuide, TheStoredPasswordProgramRefusesArgumentsAndAnEmptyPassword) {
  vrtest::TempDir dir;
  WriteFile(dir.File("senha-armazenada.py"), ReadmeExample("encipher"));
  const char* const how = "give it on the first line of standard input";
  struct Case {
    const char* name;
    std::string command;  // run in the program's folder
    const char* refusal;
    const char* how;  // what the line says to do
  };
  const std::string program = "/usr/bin/python3 senha-armazenada.py";
  const Case cases[] = {
      {"the password as an argument, nothing on standard input", program + " s3cr3t < /dev/null", "no arguments",
       how},
      {"an argument beside a password on standard input", "printf 's3cr3t\\n' | " + program + " s3cr3t",
       "no arguments", how},
      {"an option", program + " --help < /dev/null", "no arguments", how},
      {"an empty standard input", program + " < /dev/null", "empty password", how},
      {"an empty first line", "printf '\\nsegunda\\n' | " + program, "empty password", how},
      {"blanks and control characters only", "printf ' \\t \\001\\n' | " + program, "empty password", how},
      // é as a Latin-1 terminal sends it: one byte, not UTF-8 text.
      {"a byte that is not UTF-8 text", "printf 's\\351\\n' | " + program, "not UTF-8 text",
       "é as the two bytes C3 A9"},
      {"a character beyond Latin-1", "printf 's\\342\\202\\254\\n' | " + program, "a character beyond Latin-1",
       "codes 0 to 255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir.File("run.sh"), "cd '" + dir.Path() + "'\nexport PATH=/usr/bin:/bin LANG=C.UTF-8\n" + c.command +
                                      " > out.txt 2> err.txt\n");
    const int code = vrtest::RunToEnd({"/bin/sh", dir.File("run.sh")});
    const std::string output = ReadFile(dir.File("out.txt")), errors = ReadFile(dir.File("err.txt"));
    EXPECT_NE(code, 0) << output << errors;
    EXPECT_EQ(output, "") << "no codes";
    EXPECT_NE(errors.find(c.refusal), std::string::npos) << errors;
    EXPECT_NE(errors.find(c.how), std::string::npos) << errors;
  }
  EXPECT_TRUE(ReadmeSays("It refuses, with exit code 1 and a line on standard error, any argument and an empty "
                         "password"));
}

// ---------------------------------------------------------------- update locations

// Every address form of the README fetches the object; the form it warns
// against fails with the message it quotes.
TEST(AdministratorGuide, EveryUpdateLocationFormFetchesTheObject) {
  vrtest::TempDir dir;
  vr::StartTransferGlobals();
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
    EXPECT_TRUE(vr::CopiarArquivo(source, installed, "zeb", kPassword, true, &log))
        << vr::UltimoErro << "\n" << log.Texto();
    EXPECT_EQ(vrtest::FileExists(installed) ? ReadFile(installed) : "", content);
  }

  // The form that is none of them.
  const std::string installed = dir.File("inst/wrong/DOZIDO.dll");
  vr::TvrUpdLog log;
  EXPECT_FALSE(vr::CopiarArquivo(vr::MontarEndereco("FTP://host/folder/", "", "DOZIDO.dll"), installed, "zeb",
                                 kPassword, true, &log));
  EXPECT_NE(vrtest::ReadmeText().find("`FTP://host/folder/`\nis not one of the forms"), std::string::npos);
  const auto lines = vrtest::TextLines(vr::UltimoErro);
  ASSERT_GE(lines.size(), 2u) << vr::UltimoErro;
  EXPECT_EQ(lines[0] + "\n" + lines[1] + "\n", ReadmeExample("ftp-url-form"));
  // Any other text is a folder path.
  EXPECT_FALSE(vr::CopiarArquivo("ftp//" + port(ftp) + "/zeb/DOZIDO.dll", installed, "zeb", kPassword, true, &log));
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
      {"configuration past the limit",
       "O arquivo \"…\\vrCFG.ini\" não foi lido: tem … bytes, mais que o limite de 1048576 bytes.",
       [](LoaderWorkstation& w, auto&, auto&) {
         w.Config(Lines(ReadmeExample("vrcfg-local")));
         fs::resize_file(w.Zeb("vrCFG.ini"), std::uint64_t{2} << 30);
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
    EXPECT_EQ(w.Arguments("ZEBAPP.exe"), Args{});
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
  ASSERT_EQ(launcher.size(), 3u);
  Args wrongFirst = launcher;
  wrongFirst.back() = Substitute(launcher.back(), "VRUPDATE_DATABASE_PASSWORD=troque-esta-senha",
                                 "VRUPDATE_DATABASE_PASSWORD=errada");
  std::string literal;
  for (const char c : vrtest::EncipherCodes(kPassword, "outra chave")) {
    literal += (literal.empty() ? "" : " || ") + ("chr(" + std::to_string(static_cast<unsigned char>(c)) + ")");
  }
  // Started without the desktop entry's settings: the built-in first login.
  Args withoutSettings = launcher;
  std::istringstream words(launcher.back());
  withoutSettings.back().clear();
  for (std::string word; words >> word;) {
    if (!word.starts_with("VRUPDATE_DATABASE_")) withoutSettings.back() += (withoutSettings.back().empty() ? "" : " ") + word;
  }
  const Case cases[] = {
      {"first login", "password authentication failed for user \"…\"", config, wrongFirst, "", "\"zeb_loader\""},
      {"first login not set", "password authentication failed for user \"gziypeyg\"", config, withoutSettings, "",
       "\"gziypeyg\""},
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
    EXPECT_EQ(w.Arguments("ZEBAPP.exe"), Args{});
  }
}

// ---------------------------------------------------------------- more rows of the table

// The user may not write log\: the loader stops before the executor with
// the README's text, and the client is not started. Root writes anywhere,
// so as root the loader runs as the user "nobody".
// As root, the loader of `w` runs from now on as the user "nobody", and the
// workstation of LocalExample is laid out as an ordinary user finds it
// (root reads and writes anywhere); answers the settings of that user's
// session. Without root the test's own user is that user: nothing changes.
Args AsAnOrdinaryUser(LoaderWorkstation& w) {
  if (::geteuid() != 0) return {};
  for (const fs::path& p : {fs::path(w.Root()), fs::path(w.Root()) / "odbc", fs::path(w.C(""))}) {
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  }
  fs::permissions(w.Zeb(""), fs::perms::all);
  for (const std::string& f : {w.Zeb("vrCFG.ini"), w.Root() + "/zeb.sqlite"}) fs::permissions(f, fs::perms::all);
  const passwd* nobody = ::getpwnam("nobody");
  EXPECT_NE(nobody, nullptr);
  if (nobody == nullptr) return {};
  fs::create_directories(w.Root() + "/nobody");
  EXPECT_EQ(::chown((w.Root() + "/nobody").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  fs::permissions(w.Root() + "/nobody", fs::perms::owner_all, fs::perm_options::replace);
  w.LaunchThrough({"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                   "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"});
  return {"VRUPDATE_SESSION_DIR=" + w.Root() + "/nobody", "TEMP=" + w.Root() + "/nobody",
          "HOME=" + w.Root() + "/nobody", "VRUPDATE_AUTOSTART_DIR=" + w.Root() + "/nobody/autostart"};
}

TEST(AdministratorGuide, ALogFolderTheUserCannotWriteStopsTheUpdate) {
  LoaderWorkstation w;
  WebServer web(w.Root());
  DataSources sources(w.Root() + "/odbc");
  LocalExample(w, sources, ClientDatabase(web));
  // Everything but log\ as an ordinary user of the workstation finds it.
  const Args environment = AsAnOrdinaryUser(w);
  fs::create_directories(w.Zeb("log"));
  fs::permissions(w.Zeb("log"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  if (::geteuid() != 0) fs::permissions(w.Zeb("log"), fs::perms::owner_write, fs::perm_options::remove);

  const LoaderRun run = w.Run({}, "", environment, 120);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.errors.find("ZEB: Houve um erro durante o carregamento do sistema. "), std::string::npos)
      << run.errors;
  ExpectReadmeText(run.errors, "Erro ao gravar o arquivo \"…\\log\\vrVerify.lcm\": Permission denied (13)");
  EXPECT_EQ(w.Arguments("ZEBAPP.exe"), Args{});
  EXPECT_EQ(w.Installed(), Tree{});
  EXPECT_FALSE(fs::exists(w.Zeb("log/vrVerify.log"))) << "no log either";
  EXPECT_TRUE(ReadmeSays("A user who may not write `log\\` gets the messages on the screen but no log, and every "
                         "update stops there"));
}

// The update location is a folder that is missing: the executor's error is
// the README's.
TEST(AdministratorGuide, AMissingFolderLocationFailsTheCopy) {
  LoaderWorkstation w;
  WebServer web(w.Root());
  DataSources sources(w.Root() + "/odbc");
  LocalExample(w, sources, Substitute(ReadmeExample("client-database"), kExampleLocation, "C:\\update\\zeb\\"));
  ASSERT_FALSE(fs::exists(w.Update("zeb")));
  const LoaderRun run = w.Run({}, "", {}, 120);
  EXPECT_EQ(run.exitCode, 0);
  ExpectReadmeText(run.errors, "Erro ao copiar o arquivo \"C:\\update\\…\" para \"…\". Mensagem de erro: No such file "
                               "or directory (2)");
  EXPECT_EQ(w.Arguments("ZEBAPP.exe"), Args{});
}

// While a loader of the same user runs, a second one shows nothing and
// notes it in its log only.
TEST(AdministratorGuide, ASecondLoaderEndsSilently) {
  LoaderWorkstation w;
  WebServer web(w.Root());
  DataSources sources(w.Root() + "/odbc");
  LocalExample(w, sources, ClientDatabase(web));
  vrtest::ScopedEnv session("VRUPDATE_SESSION_DIR", w.Session());
  platform::WindowClassMarker first("TfvrUpdLoaderStatus");
  ASSERT_TRUE(first.Held());
  const LoaderRun run = w.Run({}, "", {}, 120);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "");
  const std::string row = " - O vrLoader já está executando. O sistema não será carregado.";
  EXPECT_TRUE(ReadmeSays("the newest run of `vrVerify.log` holds \"" + row + "\""));
  EXPECT_TRUE(vrtest::Has(NewestRun(w.LoaderLog()), row)) << w.LoaderLog();
  EXPECT_EQ(w.Arguments("ZEBAPP.exe"), Args{});
}

// A data source whose SQLite file the user cannot open: a path in a folder
// that is not there (the driver makes no file there, as it does in a folder
// the user may write), or a file the user may not read. The loader shows the
// driver's "connect failed", as the troubleshooting table says, and nothing
// is made where the path points.
TEST(AdministratorGuide, ADatabaseFileTheUserCannotOpenFailsToConnect) {
  const struct {
    const char* name;
    bool unreadable;  // else a path in a missing folder
  } cases[] = {{"a path in a folder that is not there", false}, {"a file the user may not read", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderWorkstation w;
    WebServer web(w.Root());
    DataSources sources(w.Root() + "/odbc");
    LocalExample(w, sources, ClientDatabase(web));
    const Args environment = AsAnOrdinaryUser(w);
    if (c.unreadable) {
      fs::permissions(w.Root() + "/zeb.sqlite", fs::perms::none, fs::perm_options::replace);
    } else {
      sources.Register(Substitute(ReadmeExample("odbc-sqlite"), "/srv/zeb-db/zeb.sqlite", w.Root() + "/zeb-db/zeb.sqlite"));
    }
    const LoaderRun run = w.Run({}, "", environment, 120);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.errors.find("ZEB: Houve um erro durante o carregamento do sistema. "), std::string::npos)
        << run.errors;
    ExpectReadmeText(run.errors, "[unixODBC][SQLite]connect failed");
    EXPECT_FALSE(fs::exists(w.Root() + "/zeb-db"));
    EXPECT_EQ(w.Arguments("ZEBAPP.exe"), Args{});
  }
  EXPECT_TRUE(ReadmeSays("a mistyped `Database =` path in a folder the user may write (the SQLite driver makes an "
                         "empty file there"));
}

// Neither program takes options of its own: the loader hands "--help" on to
// the client, the executor takes it for the client's path; without
// arguments the executor shows its usage message, whose example stands for
// the client's path.
TEST(AdministratorGuide, TheProgramsTakeNoOptionsOfTheirOwn) {
  LoaderWorkstation w;
  w.Config({"[VRUPDATE]", "TipoServidor=LOCAL", "CdSistema=1", "PodeAtualizar=N"});
  const LoaderRun loader = w.Run({"--help"}, "", {}, 120);
  EXPECT_EQ(loader.exitCode, 0) << loader.errors;
  EXPECT_EQ(w.Arguments(), (Args{"vrUpdate", "--help"}));
  EXPECT_TRUE(ReadmeSays("`ZEB.exe --help` starts the client with the arguments `vrUpdate --help`"));
  fs::remove(w.Zeb("ZEBAPP.exe.args"));

  // The executor started by hand, through a shell that drops ZEB.exe's path.
  w.LaunchThrough({"/bin/sh", "-c", "shift; exec '" + w.Zeb("vrExec.exe") + "' \"$@\"", "sh"});
  const LoaderRun help = w.Run({"--help"}, "", {}, 120);
  EXPECT_EQ(help.exitCode, 0) << help.errors;
  const auto log = NewestRun(ReadFile(w.Zeb("log/vrExec.log")));
  EXPECT_TRUE(vrtest::Has(log, "Erro ao executar o arquivo \"--help\". Causa: No such file or directory (2)"))
      << ReadFile(w.Zeb("log/vrExec.log"));
  EXPECT_TRUE(ReadmeSays("so `vrExec --help` runs no list, fails to start a program named `--help` (its log says "
                         "`Erro ao executar o arquivo \"--help\"`) and ends with 0"));
  const LoaderRun usage = w.Run({}, "", {}, 120);
  EXPECT_EQ(usage.exitCode, 0) << usage.errors;
  EXPECT_NE(usage.errors.find("Ex.: vrExec c:\\zeb\\zeb.exe"), std::string::npos) << usage.errors;
  EXPECT_TRUE(ReadmeSays("its usage message shows `Ex.: vrExec c:\\zeb\\zeb.exe`, a path that stands for the "
                         "client's"));
  EXPECT_TRUE(ReadmeSays("the executor shows its usage message, whose example `vrExec c:\\zeb\\zeb.exe` stands for "
                         "the client's path"));
  EXPECT_EQ(w.Arguments(), Args{});
}

// "no such table" although the tables are there: the data source opens
// another file, and "isql -v" still connects; the README's select through
// isql tells them apart.
TEST(AdministratorGuide, NoSuchTableWhereTheDataSourceOpensAnotherFile) {
  const std::string check = "echo 'select count(*) from ruziObjetoUpdate;' | isql -b -v ZEB";
  EXPECT_TRUE(ReadmeSays("`echo 'select count(*) from ruziObjetoUpdate;' \\| isql -b -v ZEB` must give a number"));
  // Runs `command` through the shell as the loader's user; its output.
  const auto run = [](const LoaderWorkstation& w, const std::string& command) {
    WriteFile(w.Root() + "/isql.sh", "export PATH=/usr/bin:/bin\n" + command + " > '" + w.Root() + "/isql.out' 2>&1\n");
    EXPECT_EQ(vrtest::RunToEnd({"/bin/sh", w.Root() + "/isql.sh"}), 0);
    return ReadFile(w.Root() + "/isql.out");
  };
  struct Case {
    const char* name;
    std::function<void(LoaderWorkstation&, DataSources&)> mistake;
    std::string emptyFile;  // made by the SQLite driver where the data source points
  };
  const Case cases[] = {
      {"a mistyped Database path",
       [](LoaderWorkstation& w, DataSources& sources) {
         sources.Register(Substitute(ReadmeExample("odbc-sqlite"), "/srv/zeb-db/zeb.sqlite", w.Root() + "/zeb.sqllite"));
       },
       "zeb.sqllite"},
      {"a data source of the user's own file",
       [](LoaderWorkstation& w, DataSources&) {
         WriteFile(w.Root() + "/user-odbc.ini",
                   Substitute(ReadmeExample("odbc-sqlite"), "/srv/zeb-db/zeb.sqlite", w.Root() + "/outra.sqlite"));
       },
       "outra.sqlite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoaderWorkstation w;
    WebServer web(w.Root());
    DataSources sources(w.Root() + "/odbc");  // the system's data sources (ODBCSYSINI)
    LocalExample(w, sources, ClientDatabase(web));
    vrtest::ScopedEnv user("ODBCINI", w.Root() + "/user-odbc.ini");  // the user's own, none yet
    EXPECT_NE(run(w, check).find("| 2 "), std::string::npos) << "the tables are there";
    c.mistake(w, sources);
    const std::string connected = run(w, "isql -v ZEB < /dev/null");
    EXPECT_NE(connected.find("Connected!"), std::string::npos) << connected;
    const std::string checked = run(w, check);
    EXPECT_NE(checked.find("no such table: ruziObjetoUpdate"), std::string::npos) << checked;
    EXPECT_TRUE(fs::exists(w.Root() + "/" + c.emptyFile));
    const LoaderRun loader = w.Run({}, "", {}, 120);
    EXPECT_EQ(loader.exitCode, 0);
    ExpectReadmeText(loader.errors, "no such table: esegConexao");
    EXPECT_EQ(w.Arguments("ZEBAPP.exe"), Args{});
  }
}

// The README's way to try a restart: a copy of the client database with a
// restart row of its own, named by a data source of the trial's own, and
// the loader started with a restart command that changes nothing; the
// database the workstations read is not touched. In the console view the
// restart is not asked but recorded; the run ends without the client, whose
// start waits for the next login; a second trial asks no more.
TEST(AdministratorGuide, TryingARestartAsTheReadmeSays) {
  LoaderWorkstation w;
  WebServer web(w.Root());
  DataSources sources(w.Root() + "/odbc");
  LocalExample(w, sources, ClientDatabase(web));
  const std::string database = w.Root() + "/zeb.sqlite";
  const std::string workstations = ReadFile(database);
  // The trial's commands start the loader: the workstation's, as its last
  // command names it (what the workstation adds after it is not used).
  const std::string trial =
      Substitute(Substitute(ReadmeExample("restart-try"), "/srv/zeb-db/zeb.sqlite", database), "/srv/zeb-c",
                 fs::path(w.C("")).parent_path().string());
  EXPECT_TRUE(trial.ends_with(" " + w.Zeb("ZEB.exe") + "\n")) << trial;
  // Its row is the README's restart row under the trial's own name.
  const std::string row = ReadmeExample("restart-object");
  EXPECT_NE(trial.find(Substitute(row.substr(0, row.find(';')), "'reinicio'", "'reinicio-teste'")), std::string::npos)
      << row;
  w.LaunchThrough({"/bin/bash", "-c", "set -e\nexport PATH=/usr/bin:/bin\n" + trial});
  fs::create_directories(w.Root() + "/tmp");
  const Args environment = {"TMPDIR=" + w.Root() + "/tmp"};
  const auto trialFolders = [&] {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(w.Root() + "/tmp")) folders.push_back(entry.path());
    return folders;
  };

  const LoaderRun run = w.Run({}, "", environment, 120);
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_EQ(w.Installed(), kUpdated);
  EXPECT_EQ(w.Arguments("ZEBAPP.exe"), Args{}) << "the run ends without the client";
  const std::string notAsked = " - ShutDown não feito: sem tela, o reinício não foi pedido.";
  EXPECT_TRUE(vrtest::Has(NewestRun(w.ExecLog()), notAsked)) << w.ExecLog();
  EXPECT_TRUE(ReadmeSays("(`" + notAsked + "`): the restart is recorded in the history all the same, as one that "
                         "was asked, so a restart that a run without a display (a terminal, a cron job, an SSH "
                         "session) meets first is never asked on that workstation."));
  const auto folders = trialFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(fs::exists(folders[0] / "autostart/vrupdate-runonce-ZEBAPP.exe.desktop"));
  bool recorded = false;
  for (const std::string& line : w.HistoryLines()) {
    recorded = recorded || line.find(";REINICIO-TESTE;1;6;") != std::string::npos;
  }
  EXPECT_TRUE(recorded) << ReadFile(w.Zeb("log/vrExec.hst"));
  EXPECT_EQ(ReadFile(database), workstations) << "the restart row is the trial's alone";

  const LoaderRun again = w.Run({}, "", environment, 120);
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(trialFolders().size(), 2u);
  EXPECT_TRUE(vrtest::Has(NewestRun(w.LoaderLog()), " - O sistema já está atualizado.")) << w.LoaderLog();
  EXPECT_EQ(w.Arguments(), Args{"vrUpdate"});
}

// ---------------------------------------------------------------- a first workstation

// `text` with every `from` replaced by `to`, where it occurs.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// An id that no user and no group of the workstation has, from `from` on.
unsigned FreeId(unsigned from) {
  unsigned id = from;
  while (::getpwuid(id) != nullptr || ::getgrgid(id) != nullptr) ++id;
  return id;
}

// Step 6's script, with stand-ins of the loader: whatever way it ends (the
// loader not there, its error, a failed or a good update, an interrupt
// while the loader runs), the file of its own that held what the programs
// printed is gone, and what went wrong is printed.
TEST(AdministratorGuide, TheFirstRunScriptLeavesNoFileBehindHoweverItEnds) {
  vrtest::TempDir dir;
  const std::string run = ReadmeExample("first-workstation-run");
  struct Case {
    const char* name;
    std::string loader;  // the stand-in's script; empty: no loader there
    std::string printed;  // what the script prints; empty: interrupted
  };
  const std::string updating = "#!/bin/sh\necho 'Executando a atualização do sistema...'\n";
  const Case cases[] = {
      {"no loader", "", "the loader did not start or failed (exit code 127):\n"},
      {"the loader's error", "#!/bin/sh\necho 'ZEB: Houve um erro' >&2\n", "error:\nZEB: Houve um erro\n"},
      {"a failed update", updating + "touch LOG/vrVerify.lcm\necho r >> LOG/RESULTUPDATE.TXT\n",
       "update failed (see LOG/vrExec.log):\nExecutando a atualização do sistema...\n"},
      {"an update", updating + "echo r >> LOG/RESULTUPDATE.TXT\n", "updated\n"},
      {"interrupted while the loader runs", updating + "exec sleep 600\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vrtest::TempDir folder;
    const std::string log = folder.File("log"), tmp = folder.File("tmp");
    fs::create_directories(log);
    fs::create_directories(tmp);
    if (!c.loader.empty()) {
      WriteFile(folder.File("ZEB.exe"), ReplaceAll(c.loader, "LOG", log));
      fs::permissions(folder.File("ZEB.exe"), fs::perms(0755));
    }
    std::string script = Substitute(run, "/srv/zeb-c/zeb/ZEB.exe", folder.File("ZEB.exe"));
    script = Substitute(script, "/srv/zeb-c/zeb/log", log);
    WriteFile(folder.File("run.sh"), "export PATH=/usr/bin:/bin TMPDIR='" + tmp + "'\n" + script);
    const std::string output = folder.File("output.txt");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A process group of its own, as a terminal's job: an interrupt
      // reaches the script and the loader it waits for.
      ::setpgid(0, 0);
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out >= 0) ::dup2(out, 1);
      ::execl("/bin/sh", "sh", folder.File("run.sh").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(pid, pid);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto files = [&] {
      std::vector<fs::path> found;
      for (const auto& entry : fs::directory_iterator(tmp)) found.push_back(entry.path());
      return found;
    };
    if (c.printed.empty()) {
      // Once the loader has printed into the script's file.
      const auto printed = [&] { return files().size() == 1 && fs::file_size(files()[0]) > 0; };
      while (!printed() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(printed());
      ::kill(-pid, SIGINT);
    }
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the script did not end";
    }
    EXPECT_EQ(files(), std::vector<fs::path>{});
    if (!c.printed.empty()) {
      const std::string printed = ReplaceAll(c.printed, "LOG", log);
      if (c.loader.empty()) {
        // What env says of the missing program follows.
        EXPECT_TRUE(ReadFile(output).starts_with(printed)) << ReadFile(output);
        EXPECT_NE(ReadFile(output).find("No such file or directory"), std::string::npos) << ReadFile(output);
      } else {
        EXPECT_EQ(ReadFile(output), printed);
      }
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
    }
  }
}

// The README's recipe for a first workstation, step by step, as an
// administrator and the users of the installation's group run it: the
// programs of this test build stand in for the optimised build of step 1,
// folders of the test for /srv and /etc/odbc.ini, and a program that records
// how it was started for the client. As root, the group and its two users
// are ids that no group or user of the workstation has, taken on with
// setpriv (nothing is registered in the system), and each user has a
// session of its own (umask 022, as at a login); the second user updates a
// file in a folder that the first one's update made. Without root the
// test's own user runs the first user's part, and the rest is skipped.
TEST(AdministratorGuide, TheFirstWorkstationRecipeHoldsForEveryUserOfTheGroup) {
  vrtest::TempDir dir;
  // Step 1: an optimised build, and its two programs where step 2 takes them.
  const std::string build = ReadmeExample("first-workstation-build");
  EXPECT_EQ(build.rfind("scripts/install-deps\n", 0), 0u) << build;
  EXPECT_NE(build.find("cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release\n"), std::string::npos);
  EXPECT_NE(build.find("cmake --build build/release --target vrLoader vrExec\n"), std::string::npos);
  EXPECT_TRUE(ReadmeSays("The two programs are `build/release/loader/program/vrLoader` and "
                         "`build/release/exec/program/vrExec`"));
  const std::string install = ReadmeExample("first-workstation-install");
  EXPECT_NE(install.find(" build/release/loader/program/vrLoader /srv/zeb-c/zeb/ZEB.exe\n"), std::string::npos);
  EXPECT_NE(install.find(" build/release/exec/program/vrExec /srv/zeb-c/zeb/vrExec.exe\n"), std::string::npos);

  const bool root = ::geteuid() == 0;
  const gid_t group = root ? FreeId(61000) : ::getegid();
  struct User {
    std::string name;  // as step 3 names it
    uid_t uid;
    std::string home;  // its own folder: session markers, temporary files, what its scripts print
  };
  const User admin{"admin", ::geteuid(), dir.File("users/admin")};
  const User ana{"ana", root ? FreeId(group + 1) : ::geteuid(), dir.File("users/ana")};
  const User bruno{"bruno", root ? FreeId(ana.uid + 1) : ::geteuid(), dir.File("users/bruno")};
  if (root) fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
  for (const User* u : {&admin, &ana, &bruno}) {
    for (const char* sub : {"session", "tmp", "temp", "autostart"}) fs::create_directories(u->home + "/" + sub);
    fs::permissions(u->home + "/session", fs::perms::owner_all, fs::perm_options::replace);
    if (!root) continue;
    for (const auto& entry : fs::recursive_directory_iterator(u->home)) {
      ASSERT_EQ(::chown(entry.path().c_str(), u->uid, u->uid), 0);
    }
    ASSERT_EQ(::chown(u->home.c_str(), u->uid, u->uid), 0);
  }

  const auto local = [&](std::string text) {
    text = ReplaceAll(text, "build/release/loader/program/vrLoader", VRUPDATE_LOADER_PROGRAM);
    text = ReplaceAll(text, "build/release/exec/program/vrExec", VRUPDATE_EXEC_PROGRAM);
    text = ReplaceAll(text, "/caminho/do/cliente/ZEBAPP.exe", VRUPDATE_RECORDING_CLIENT);
    text = ReplaceAll(text, "/srv/zeb-c", dir.File("c"));
    text = ReplaceAll(text, "/srv/zeb-db", dir.File("db"));
    text = ReplaceAll(text, "/etc/odbc.ini", dir.File("odbc/odbc.ini"));
    return ReplaceAll(text, "zebadmin", std::to_string(group));
  };
  // What the administrator has at hand: the minimal database's script and
  // the files of the two objects.
  WriteFile(dir.File("work/zeb.sql"), ReadmeExample("client-database"));
  WriteFile(dir.File("work/DOZIDO.dll"), "versao 2 da biblioteca");
  WriteFile(dir.File("work/leiame.txt"), "leia-me");
  DataSources drivers(dir.File("odbc"));  // the drivers as the packages register them, no data source yet

  // Runs `steps` as `user` in a session of its own: none of the developer's
  // settings, no display, the umask of a login; answers what they printed.
  // The administrator's accounts are only written down.
  const auto runAs = [&](const User& user, const std::string& name, const std::string& steps) {
    const std::string home = user.home;
    std::string session = "set -e\nexport PATH=/usr/bin:/bin\n"
                          "for v in $(env | sed -n 's/^\\(VRUPDATE_[A-Za-z0-9_]*\\)=.*/\\1/p'); do unset \"$v\"; done\n"
                          "unset DISPLAY XDG_RUNTIME_DIR\numask 022\n"
                          "export HOME='" + home + "' TMPDIR='" + home + "/tmp' TEMP='" + home + "/temp'\n"
                          "export VRUPDATE_SESSION_DIR='" + home + "/session' VRUPDATE_AUTOSTART_DIR='" + home +
                          "/autostart' VRUPDATE_RESTART_COMMAND=/bin/false\n"
                          "export ODBCSYSINI='" + dir.File("odbc") + "' ODBCINI='" + dir.File("odbc/user.ini") + "'\n"
                          "cd '" + dir.File("work") + "'\n";
    if (&user == &admin) {
      session += "groupadd() { echo \"groupadd $*\" >> '" + dir.File("accounts.txt") + "'; }\n"
                 "usermod() { echo \"usermod $*\" >> '" + dir.File("accounts.txt") + "'; }\n";
    }
    // What a file of the run's own held when the script removed it.
    session += "rm() { for f in \"$@\"; do case \"$f\" in \"$TMPDIR\"/*) if [ -f \"$f\" ]; then "
               "cat \"$f\" > \"$HOME/printed.txt\"; fi ;; esac; done; command rm \"$@\"; }\n";
    for (const auto& entry : fs::directory_iterator(home + "/tmp")) fs::remove(entry.path());
    fs::remove(home + "/printed.txt");
    const std::string script = dir.File("scripts/" + name + ".sh"), output = home + "/" + name + ".out";
    WriteFile(script, session + local(steps));
    Args command = {"/usr/bin/timeout", "600"};
    if (root && &user != &admin) {
      command.insert(command.end(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(user.uid),
                                     "--regid=" + std::to_string(user.uid), "--groups=" + std::to_string(group)});
    }
    command.insert(command.end(), {"/bin/bash", "-c", "exec /bin/bash '" + script + "' > '" + output + "' 2>&1"});
    EXPECT_EQ(vrtest::RunToEnd(command), 0) << name << ":\n" << ReadFile(output);
    // Step 6 leaves nothing of its own behind, however it ended.
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(home + "/tmp")) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{}) << name;
    return ReadFile(output);
  };
  // What the programs printed in the user's last run: the file of its own
  // that step 6 made, as it was when the script removed it.
  const auto console = [](const User& user) {
    const std::string printed = user.home + "/printed.txt";
    EXPECT_TRUE(vrtest::FileExists(printed)) << user.name;
    return vrtest::FileExists(printed) ? ReadFile(printed) : std::string();
  };
  const auto statusOf = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
  };
  const std::string zeb = dir.File("c/zeb/");
  // The arguments the client of the last run was started with, once it has
  // written them down; the next run's client writes them again.
  const auto clientArguments = [&] {
    if (!vrtest::WaitForFile(zeb + "ZEBAPP.exe.args")) return Args{"(the client was not started)"};
    const Args arguments = vrtest::RecordedArguments(zeb + "ZEBAPP.exe.args");
    fs::remove(zeb + "ZEBAPP.exe.args");
    return arguments;
  };
  const std::string run = ReadmeExample("first-workstation-run");
  const std::string modes = ReadmeExample("first-workstation-modes");

  // Steps 2 to 5, as root would.
  const std::string setUp = runAs(admin, "setup", install + modes + ReadmeExample("first-workstation-database") +
                                                      ReadmeExample("first-workstation-location"));
  const std::string g = std::to_string(group);
  EXPECT_EQ(vrtest::FileExists(dir.File("accounts.txt")) ? ReadFile(dir.File("accounts.txt")) : "",
            "groupadd -f " + g + "\nusermod -aG " + g + " ana\nusermod -aG " + g + " bruno\n");
  EXPECT_EQ(statusOf(zeb).st_gid, group);
  EXPECT_EQ(statusOf(zeb).st_mode & 02020, 02020u) << "the group's, writable by it, set-group-id";
  EXPECT_EQ(statusOf(zeb + "log").st_mode & 0777, 0777u);
  EXPECT_NE(statusOf(zeb + "vrCFG.ini").st_mode & S_IROTH, 0u);
  // The check of step 4 lists the two objects.
  EXPECT_NE(setUp.find("| DOZIDO.dll"), std::string::npos) << setUp;
  EXPECT_NE(setUp.find("| leiame.txt"), std::string::npos) << setUp;

  // Step 6, the first run, by the first user, waited for to its end.
  EXPECT_EQ(runAs(ana, "ana-first", run), "updated\n");
  // The console view: the loader's tasks, then the executor's, in the file.
  const std::string shownFirst = console(ana);
  EXPECT_NE(shownFirst.find("Executando a atualização do sistema...\n"), std::string::npos) << shownFirst;
  EXPECT_NE(shownFirst.find("Atualizando: DOZIDO.dll...\n"), std::string::npos) << shownFirst;
  // Step 7: what the README says shows that it worked.
  EXPECT_EQ(vrtest::FileExists(zeb + "DOZIDO.dll") ? ReadFile(zeb + "DOZIDO.dll") : "", "versao 2 da biblioteca");
  EXPECT_EQ(vrtest::FileExists(zeb + "docs/leiame.txt") ? ReadFile(zeb + "docs/leiame.txt") : "", "leia-me");
  const auto results = vrtest::TextLines(ReadFile(zeb + "log/RESULTUPDATE.TXT"));
  ASSERT_EQ(results.size(), 1u);
  const std::string shown = "\"C:\\update\\zeb\\DOZIDO.dll///1\",\"2\"";
  EXPECT_TRUE(results[0].ends_with(shown)) << results[0];
  EXPECT_TRUE(ReadmeSays("the newest line of `log/RESULTUPDATE.TXT` ends with `" + shown + "`"));
  EXPECT_TRUE(ReadmeSays("`C:\\update\\zeb\\DOZIDO.dll///1`"));
  const auto exec = NewestRun(ReadFile(zeb + "log/vrExec.log"));
  ASSERT_GE(exec.size(), 4u);
  EXPECT_EQ(exec[exec.size() - 4], "Atualização OK");
  EXPECT_EQ(exec[exec.size() - 3], " - Código de saída = 0");
  EXPECT_EQ(exec[exec.size() - 2], " - Fim da execução");
  EXPECT_EQ(exec[exec.size() - 1], "#Destroy#");
  EXPECT_TRUE(ReadmeSays("closes with the lines \"Atualização OK\", \" - Código de saída = 0\", \" - Fim da "
                         "execução\" and \"#Destroy#\""));
  EXPECT_FALSE(fs::exists(zeb + "log/vrVerify.lcm"));
  EXPECT_EQ(clientArguments(), Args{"vrupdate"});
  EXPECT_TRUE(ReadmeSays("`vrUpdate` when the loader starts it (nothing to update), `vrupdate` when the executor "
                         "does (after an update)"));
  // The folder the update made: the group's, writable by it, set-group-id
  // in its turn (the kernel's doing: the programs make folders 0777 less the
  // umask and set no bit on them).
  EXPECT_EQ(statusOf(zeb + "docs").st_uid, ana.uid);
  EXPECT_EQ(statusOf(zeb + "docs").st_gid, group);
  EXPECT_EQ(statusOf(zeb + "docs").st_mode & 07777, 02775u);
  EXPECT_TRUE(ReadmeSays("`ls -ld /srv/zeb-c/zeb/docs` shows `drwxrwsr-x`, the user who ran it and `zebadmin`"));
  // The first run wrote [RPC]: the copies around that write are kept.
  EXPECT_TRUE(fs::exists(zeb + "log/vrCFG-antes-RPC.ini"));
  EXPECT_TRUE(fs::exists(zeb + "log/vrCFG-depois-RPC.ini"));

  if (!root) GTEST_SKIP() << "the second user of the group: taking on other users' ids needs root";

  // A new version of the file in the folder the first user's update made.
  const auto publish = [&](const std::string& name, const std::string& sql, const std::string& file,
                           const std::string& content) {
    runAs(admin, name, "sqlite3 /srv/zeb-db/zeb.sqlite \"" + sql + "\"\nmkdir -p /srv/zeb-c/update/zeb/" +
                           fs::path(file).parent_path().string() + "\nprintf '" + content +
                           "' > /srv/zeb-c/update/zeb/" + file + "\n");
  };
  publish("leiame-2", "update ruziObjetoUpdate set nuControle = 2 where nmObjeto = 'leiame.txt'", "docs/leiame.txt",
          "leia-me, segunda versão");

  // The second user's runs that go wrong first: one where log\ cannot be
  // written (its error is in the file the script names, the run log holds
  // nothing of it), one where the loader does not start.
  const std::string loaderLog = ReadFile(zeb + "log/vrVerify.log");
  runAs(admin, "log-read-only", "chmod 755 /srv/zeb-c/zeb/log\n");
  const std::string noLog = runAs(bruno, "bruno-no-log", run);
  EXPECT_TRUE(noLog.starts_with("error:\n")) << noLog;
  EXPECT_EQ(noLog, "error:\n" + console(bruno));
  ExpectReadmeText(noLog, "Erro ao gravar o arquivo \"…\\log\\vrVerify.lcm\": Permission denied (13)");
  EXPECT_EQ(ReadFile(zeb + "log/vrVerify.log"), loaderLog);
  runAs(admin, "log-writable", "chmod 777 /srv/zeb-c/zeb/log\n");
  const std::string noStart =
      runAs(bruno, "bruno-no-start", ReplaceAll(run, "/srv/zeb-c/zeb/ZEB.exe", "/srv/zeb-c/zeb/ZEB-ausente.exe"));
  EXPECT_TRUE(noStart.starts_with("the loader did not start or failed (exit code 127):\n")) << noStart;
  EXPECT_EQ(noStart, "the loader did not start or failed (exit code 127):\n" + console(bruno));

  // The second user updates the file in the folder the first one made.
  EXPECT_EQ(runAs(bruno, "bruno-first", run), "updated\n") << console(bruno);
  EXPECT_EQ(vrtest::FileExists(zeb + "docs/leiame.txt") ? ReadFile(zeb + "docs/leiame.txt") : "",
            "leia-me, segunda versão");
  EXPECT_EQ(statusOf(zeb + "docs/leiame.txt").st_uid, bruno.uid);
  EXPECT_EQ(vrtest::TextLines(ReadFile(zeb + "log/RESULTUPDATE.TXT")).size(), 2u);
  EXPECT_EQ(clientArguments(), Args{"vrupdate"});
  // Nothing changed in [RPC]: the copies are gone, as the README says.
  EXPECT_FALSE(fs::exists(zeb + "log/vrCFG-antes-RPC.ini"));
  EXPECT_FALSE(fs::exists(zeb + "log/vrCFG-depois-RPC.ini"));
  EXPECT_TRUE(ReadmeSays("The next run that changes nothing removes both"));

  // The troubleshooting table's cause: a folder made by an update run with
  // the umask 022 stops the next user's update of a file in it, until the
  // commands of step 3 from chgrp on mend it.
  publish("extra-1",
          "insert into ruziObjetoUpdate values (1, 3, 'extra.txt', 3, 'extras', 'extras\\\\', 1, 1, '2024-05-02', NULL)",
          "extras/extra.txt", "extra 1");
  const size_t umaskLine = run.find("umask 002\n");
  ASSERT_NE(umaskLine, std::string::npos) << run;
  EXPECT_EQ(runAs(ana, "ana-umask-022", std::string(run).erase(umaskLine, 10)), "updated\n") << console(ana);
  EXPECT_EQ(statusOf(zeb + "extras").st_mode & 07777, 02755u);
  EXPECT_EQ(clientArguments(), Args{"vrupdate"});
  publish("extra-2", "update ruziObjetoUpdate set nuControle = 2 where nmObjeto = 'extra.txt'", "extras/extra.txt",
          "extra 2");
  const std::string refused = runAs(bruno, "bruno-refused", run);
  EXPECT_TRUE(refused.starts_with("update failed (see " + zeb + "log/vrExec.log):\n")) << refused;
  EXPECT_NE(console(bruno), "");
  ExpectReadmeText(refused, "Erro ao renomear o arquivo \"…\" para \"…\\_…\". Mensagem de erro: Permission "
                            "denied (13)");
  EXPECT_TRUE(ReadmeSays("another user's update made that folder (`ls -ld` shows that user, and `drwxr-xr-x` or "
                         "`drwxr-sr-x`) with the umask 022 instead of 002"));
  const size_t mend = modes.find("chgrp ");
  ASSERT_NE(mend, std::string::npos) << modes;
  // The lists the failed update left stay the user's alone.
  for (const char* list : {"log/vrVerify.lcm", "log/vrExec.req"}) {
    EXPECT_EQ(statusOf(zeb + list).st_mode & 07777, 0600u) << list;
  }
  runAs(admin, "mend", modes.substr(mend));
  for (const char* list : {"log/vrVerify.lcm", "log/vrExec.req"}) {
    EXPECT_EQ(statusOf(zeb + list).st_mode & 07777, 0600u) << list << ": the mending opened it";
  }
  EXPECT_TRUE(ReadmeSays("the lists a loader writes there for its executor stay writable by their user alone"));
  EXPECT_EQ(runAs(bruno, "bruno-mended", run), "updated\n") << console(bruno);
  EXPECT_EQ(vrtest::FileExists(zeb + "extras/extra.txt") ? ReadFile(zeb + "extras/extra.txt") : "", "extra 2");
  EXPECT_EQ(clientArguments(), Args{"vrupdate"});

  // The first user again: nothing to do; the loader starts the client itself.
  EXPECT_EQ(runAs(ana, "ana-again", run), "nothing to update\n") << console(ana);
  EXPECT_TRUE(vrtest::Has(NewestRun(ReadFile(zeb + "log/vrVerify.log")), " - O sistema já está atualizado."));
  EXPECT_EQ(clientArguments(), Args{"vrUpdate"});
}

}  // namespace
