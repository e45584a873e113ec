// The loader's steps on the client database, with one fixture
// (fixtures/client_database.sql) loaded into SQLite and into a PostgreSQL
// server of the test, and the same scenarios on both.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/EncipherFixture.h"
#include "core/SharedUnits.h"
#include "core/config/uvrUpdConfig.h"
#include "core/log/uvrUpdException.h"
#include "core/config/uvrUpdIni.h"
#include "core/tables/uvrUpdVersao.h"
#include "loader/database/uvrDatabase.h"
#include "loader/uvrUpdLoader.h"
#include "loader/uvrUpdRequisitos.h"
#include "peers/DatabaseBackend.h"
#include "platform/host_file_status.h"
#include "platform/host_system.h"
#include "support/TempDir.h"

using namespace vr;
using vrtest::Backend;
using vrtest::DatabaseBackend;

namespace {

// Returns the fixture script's whole text. Each call reads the file again, so every database
// starts from the same script. The last test also cuts its insert statements out of this text by
// position.
std::string Fixture() {
  std::ifstream in(std::string(VRUPDATE_TEST_SOURCE_DIR) + "/loader/fixtures/client_database.sql");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The loader's program file of a generation: 1 below 3300, 2 to 4029, 4 from 4030.
std::string LoaderOfFormat(int format) {
  // Any format other than 1 or 2 selects the newest program file. That covers the default format 4
  // of Install.
  const char* name = format == 1   ? "versao-3.2.9.9.exe"
                     : format == 2 ? "versao-4.0.2.9.exe"
                                   : "versao-4.0.3.0.exe";
  return std::string(VRUPDATE_TEST_SOURCE_DIR) + "/platform/fixtures/" + name;
}

// The entries of a log text without their time ("DD/MM/YYYY HH:MM:SS : ").
template <class Lines>
std::vector<std::string> Entries(const Lines& lines) {
  // Each kept entry drops the first 22 characters, the "DD/MM/YYYY HH:MM:SS : " prefix, so an
  // entry keeps the blank that follows it: a line ending ":  - Consulta OK" gives " - Consulta
  // OK". A line of 22 characters or fewer is kept whole inside angle brackets, so a short or empty
  // line still shows in a failed comparison instead of vanishing.
  std::vector<std::string> entries;
  for (auto&& line : lines)
    entries.push_back(line.size() > 22 ? line.substr(22) : "<" + line + ">");
  return entries;
}
// Splits on '\n' and drops a trailing '\r'. CRLF and LF log texts therefore give the same entries.
std::vector<std::string> Entries(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return Entries(lines);
}

// ASCII letters in lower case (the two databases write names differently).
std::string Lower(std::string text) {
  // Each char is cast to unsigned char before tolower, because UTF-8 bytes are negative as char,
  // and tolower takes only unsigned char values or EOF.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Only an exact, whole-entry match counts; a substring of an entry does not.
bool Contains(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// The requirement lines of system 10 and the generic system -1.
const std::string kGenerico1 = "-1;1;comum.bpl;;comum;7;5;FTP:ftp.zeb.local/generico;genftp;SENHAG;0";
const std::string kGenerico3 = "-1;3;leia-me.txt;doc;;;1;FTP:ftp.zeb.local/generico;genftp;SENHAG;";
const std::string kSistema1 = "10;1;zeb.dll;$\\system32;dll;3;8;FTP:ftp.zeb.local/sis;zebftp;SENHA10;98765";
const std::string kSistema2 = "10;2;DOZIDO.exe;;bin;15;1;FTP:ftp.zeb.local/sis;zebftp;SENHA10;-1234567";

// Appends `tail` and then CRLF to every line, so even the last line ends in "\r\n" and an empty
// list gives "". With tail "" the result is the first generation's layout.
std::string Text(const std::vector<std::string>& lines, const std::string& tail) {
  std::string text;
  for (const std::string& line : lines) text += line + tail + "\r\n";
  return text;
}

// Setup shared by both gtest fixtures, which inherit it together with a gtest base. Start builds
// the database, Install then writes the loader and starts the shared units, and Stop resets the
// global state. Tests call Stop inside loops and TearDown calls it again, so it runs twice in a
// row.
class ClientDatabase {
 protected:
  // The first login of the loader, and the login the database keeps.
  static constexpr const char* kUsuario = "gziypeyg";
  // On PostgreSQL these become a login role that may read only esegConexao, so the requirement
  // tables are reachable only after the loader logs in again with the login stored there.
  static constexpr const char* kSenha = "quivertm";

  void Start(Backend backend) {
    backend_ = backend;
    ASSERT_EQ(platform::CreateFolders(temp_.File("db")), 0);
    ASSERT_EQ(platform::CreateFolders(temp_.File("prog/log")), 0);
    database_ = std::make_unique<DatabaseBackend>(backend, temp_.File("db"), vrtest::UniqueDataSourceName("vrdb"));
    // The stored login row holds the application user and its enciphered password. It is appended
    // after the fixture, so the table already exists when it is inserted.
    const std::string login = "insert into esegConexao values ('" + std::string(DatabaseBackend::kUser) +
                              "', " + vrtest::SqlLiteral(vrtest::Enciphered(DatabaseBackend::kPassword)) +
                              ");\n";
    // SQLite has no schemas of its own, so the tables live in "main" and the fixture runs
    // unchanged.
    if (backend == Backend::SQLite) {
      schema_ = "main";
      database_->Run(Fixture() + login);
      return;
    }
    // The tables live in the schema "vr"; the application's role reads them
    // all, the loader's first login only the login table. The statements of
    // the tests find the tables there too.
    schema_ = "vr";
    // The order matters. The search paths are set before the fixture runs, so its unqualified
    // create statements land in vr. The default privileges come before those tables exist, so the
    // application role gets select on each of them. The first login gets select on esegConexao
    // only after the fixture has created it.
    database_->Run(
        std::string("create schema vr;\nalter role ") + vrtest::PostgresPeer::kAdmin +
        " set search_path = vr, public;\n" + "grant usage on schema vr to " + DatabaseBackend::kUser +
        ";\nalter default privileges in schema vr grant select on tables to " + DatabaseBackend::kUser +
        ";\nalter role " + DatabaseBackend::kUser + " set search_path = vr;\ncreate role " + kUsuario +
        " login password '" + kSenha + "';\ngrant usage on schema vr to " + kUsuario + ";\nalter role " +
        kUsuario + " set search_path = vr;\nset search_path = vr;\n" + Fixture() + login +
        "grant select on esegConexao to " + kUsuario + ";\n");
  }

  void Stop() {
    // Releases the global ini and config objects and clears the program path and the version file,
    // so a later Install in the same test starts the shared units afresh.
    oUpdIni.reset();
    oUpdConfig.reset();
    platform::OverrideExecutablePath("");
    DefinirArquivoVersao("");
  }

  // The loader ZEB.EXE of `format` with `config` as its "vrCFG.ini".
  void Install(const std::string& config, int format = 4) {
    // The config is written and the program path is overridden before StartSharedUnits, which is
    // the step that reads them.
    vrtest::WriteFile(temp_.File("prog/vrCFG.ini"), config);
    // The loader reads its generation from its own program file.
    vrtest::WriteFile(temp_.File("prog/ZEB.EXE"), vrtest::ReadFile(LoaderOfFormat(format)));
    platform::OverrideExecutablePath(temp_.File("prog/ZEB.EXE"));
    StartSharedUnits(RunningProgram::Loader);
  }
  // The VR3 layout on the test's data source with `schema`.
  std::string Vr3(const std::string& schema) const {
    // TipoServidor=LOCAL and CdSistema=10 under [VRUPDATE], with the alias and schema under
    // [DataBaseName]. Vr3("") gives the layout without a schema.
    return "[VRUPDATE]\nTipoServidor=LOCAL\nCdSistema=10\n[DataBaseName]\nAlias=" +
           database_->DataSource() + "\nEsquema=" + schema + "\n";
  }
  std::string Vr3() const { return Vr3(schema_); }

  // The defaults are system 10 and local update -1. Each test builds a fresh loader after Install.
  std::unique_ptr<TvrUpdLoader> Loader(std::int32_t cdSistema = 10, std::int32_t cdLocalUpdate = -1) {
    auto loader = std::make_unique<TvrUpdLoader>();
    loader->Usuario = kUsuario;
    loader->Senha = kSenha;
    loader->CdSistema = cdSistema;
    loader->CdLocalUpdate = cdLocalUpdate;
    return loader;
  }

  // The message of the TvrUpdException that `step` raised ("" for none).
  static std::string Raised(const std::function<void()>& step) {
    try {
      step();
    } catch (const TvrUpdException& e) {
      return e.what();
    }
    return "";
  }

  Backend backend_ = Backend::SQLite;
  vrtest::TempDir temp_;
  std::unique_ptr<DatabaseBackend> database_;
  // "main" or "vr". The configs and the direct GetDadosRequisitosBanco calls both use it.
  std::string schema_;
};

class RequisitosBancoTest : public ClientDatabase, public ::testing::TestWithParam<Backend> {
 protected:
  // Every TEST_P in this suite runs once with each backend.
  void SetUp() override { Start(GetParam()); }
  void TearDown() override { Stop(); }
};

INSTANTIATE_TEST_SUITE_P(Backends, RequisitosBancoTest,
                         ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& p) { return vrtest::BackendName(p.param); });

// A table and schema are trimmed of blanks and joined with one dot. A trailing dot on the schema
// is dropped, and a blank schema gives the bare table: " main " with " ruziConfigServidor" gives
// "main.ruziConfigServidor". Dotted schemas and the characters '$' and '#' are accepted.
TEST(QualifiqueTabelaTest, SchemaAndTableJoinedWithOneDotAndOnlyPlainNamesAccepted) {
  const struct {
    const char* table;
    const char* schema;
    const char* qualified;
  } names[] = {
      {"esegConexao", "vr", "vr.esegConexao"},
      {"esegConexao", "vr.", "vr.esegConexao"},
      {" ruziConfigServidor", " main ", "main.ruziConfigServidor"},
      {"ruziLocalUpdate", "", "ruziLocalUpdate"},
      {"ruziLocalUpdate", "   ", "ruziLocalUpdate"},
      {"t", "zeb.dbo", "zeb.dbo.t"},
      {"t", "SYS$U#1", "SYS$U#1.t"},
  };
  for (const auto& n : names) EXPECT_EQ(QualifiqueTabela(n.table, n.schema), n.qualified) << n.schema;
  // Each of these has a blank, quote, semicolon, comment mark, empty part ("a..b", ".vr", "vr..")
  // or leading digit. IsValidSchema rejects it, and QualifiqueTabela throws rather than return a
  // name.
  for (const char* hostile : {"vr; drop table esegConexao --", "vr.esegConexao where 1=1", "x'--", "a..b",
                              ".vr", "1abc", "vr\"", "main/*", "a b", "vr.."}) {
    EXPECT_FALSE(IsValidSchema(hostile)) << hostile;
    EXPECT_THROW(QualifiqueTabela("t", hostile), Exception) << hostile;
  }
}

TEST_P(RequisitosBancoTest, RequirementTextInTheLayoutOfEachLoaderGeneration) {
  const std::vector<std::string> lines = {kGenerico1, kGenerico3, kSistema1, kSistema2};
  const struct {
    int format;
    std::string text;
  } layouts[] = {
      {1, Text(lines, "")},
      {2, Text(lines, ";HTTP://mirror.zeb.local/sis;S;N")},
      {4, Text(lines, ";HTTP://mirror.zeb.local/sis;\\\\srv\\upd;S;N;S")},
  };
  for (const auto& layout : layouts) {
    Install(Vr3(), layout.format);
    auto loader = Loader();
    std::string text;
    loader->PegueDadosRequisitosBanco(text);
    EXPECT_EQ(text, layout.text) << "format " << layout.format;
    const std::vector<std::string> log = Entries(loader->Log.Texto());
    EXPECT_TRUE(Contains(log, "INICIO - PegueDadosRequisitosBanco...")) << layout.format;
    EXPECT_TRUE(Contains(log, " - Dados pegos com sucesso")) << layout.format;
    // The closing FIM entry must be the last one logged.
    EXPECT_EQ(log.back(), "FIM - PegueDadosRequisitosBanco");
    // Stop closes each pass so that the next Install starts the shared units with the next program
    // file.
    Stop();
  }
}

// With local update 2, both the generic and the system lines take the locations, logins and
// passwords of code 2. System 30 has no objects, so only the generic lines come back, with the
// generic location's settings in the tail.
TEST_P(RequisitosBancoTest, LocationsBySystemAndCodeNullFlagsAndTheRoutinesLog) {
  Install(Vr3());
  const struct {
    const char* name;
    std::int32_t system, localUpdate;
    std::string text;
  } cases[] = {
      {"a configured code takes that row; NULL flags read S, N, N", 10, 2,
       Text({"-1;1;comum.bpl;;comum;7;5;C:\\upd\\gen;genlocal;SENHAG2;0",
             "-1;3;leia-me.txt;doc;;;1;C:\\upd\\gen;genlocal;SENHAG2;",
             "10;1;zeb.dll;$\\system32;dll;3;8;C:\\upd\\sis;local;SENHA10B;98765",
             "10;2;DOZIDO.exe;;bin;15;1;C:\\upd\\sis;local;SENHA10B;-1234567"},
            ";HTTP://m2.zeb.local;;S;N;N")},
      {"only the generic system's objects", 30, -1,
       Text({kGenerico1, kGenerico3}, ";HTTP://mirror.zeb.local/gen;;N;S;N")},
  };
  for (const auto& c : cases) {
    auto loader = Loader(c.system, c.localUpdate);
    std::string text;
    loader->PegueDadosRequisitosBanco(text);
    EXPECT_EQ(text, c.text) << c.name;
  }
  const std::string warning =
      " - ATENÇÃO!!! O Sistema \"30\" não possui objetos update cadastrados. Foram encontrados apenas "
      "objetos "
      "update do sistema genérico \"-1\".";
  // The loader logs this warning only when the system has no objects of its own.
  auto loader = Loader(30);
  std::string text;
  loader->PegueDadosRequisitosBanco(text);
  EXPECT_TRUE(Contains(Entries(loader->Log.Texto()), warning));

  // The routine's own log, entry by entry.
  TvrDatabase db;
  loader->ConfigurarConexaoComBanco(&db);
  std::string error, log;
  // Called directly with generic system -1, local update -1 and format 4. Its log reads 2 location
  // rows and 4 object rows. Locations are reported generic first, objects system first.
  GetDadosRequisitosBanco(db, schema_, 10, -1, -1, 4, text, error, log);
  EXPECT_EQ(error, "");
  EXPECT_EQ(Entries(log), (std::vector<std::string>{"INICIO - GetDadosRequisitosBanco...",
                                                    " - INICIO - Selecionado LOCAL UPDATE...",
                                                    " - Consulta OK",
                                                    " - 2 registro(s) selecionado(s)",
                                                    " - Processado dados...",
                                                    " - Local update do sistema genérico \"-1\" encontrado",
                                                    " - Local update do sistema \"10\" encontrado",
                                                    " - Dados processados",
                                                    " - FIM - Selecionado LOCAL UPDATE...",
                                                    " - INICIO - Selecionando OBJETO UPDATE...",
                                                    " - Consulta OK",
                                                    " - 4 registro(s) selecionado(s)",
                                                    " - Carregando dados da consulta...",
                                                    " - Objetos do sistema \"10\" encontrados",
                                                    " - Objetos do sistema genérico \"-1\" encontrados",
                                                    " - Dados carregados",
                                                    " - FIM - Selecionando OBJETO UPDATE...",
                                                    " - Verificando a consistência dos dados...",
                                                    " - Dados OK",
                                                    " - Contando registros...",
                                                    " - 4 registro(s) carregado(s)",
                                                    " - Retornando os dados...",
                                                    " - Consulta ao banco de dados OK",
                                                    "FIM - GetDadosRequisitosBanco"}));
}

// For each missing location or object set, text is emptied even though it starts as "old". The
// error is the entry just before the log's final one (rbegin()[1]), so it is logged before the
// routine closes.
TEST_P(RequisitosBancoTest, MissingLocationsAndObjectsGiveTheirErrors) {
  Install(Vr3());
  auto loader = Loader();
  TvrDatabase db;
  loader->ConfigurarConexaoComBanco(&db);
  const struct {
    std::int32_t system, generic, localUpdate;
    const char* error;
  } cases[] = {
      {20, -1, -1,
       "Nenhum local update cadastrado ou não existe um local update default para o sistema \"20\""},
      {20, -1, 5,
       "O local de update do sistema não foi encontrado. Sistema: 20. Local update: 5. Verifique se o local "
       "update "
       "foi cadastrado para este sistema"},
      {10, 20, -1,
       "Nenhum local update cadastrado ou não existe um local update default para o sistema genérico \"20\""},
      {10, 20, 2,
       "O local de update do sistema genérico não foi encontrado. Sistema genérico: 20. Local update: 2. "
       "Verifique "
       "se o local update foi cadastrado para o sistema genérico"},
      {99, -7, -1, "Os objetos não foram cadastrados para o sistema \"99\" e o sistema genérico \"-7\""},
  };
  for (const auto& c : cases) {
    std::string text = "old", error, log;
    GetDadosRequisitosBanco(db, schema_, c.system, c.generic, c.localUpdate, 4, text, error, log);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(text, "");
    EXPECT_EQ(Entries(log).rbegin()[1], std::string(" - Erro: ") + c.error);
  }
  // Through the loader: message 67.
  auto twenty = Loader(20);
  std::string text;
  EXPECT_EQ(
      Raised([&] { twenty->PegueDadosRequisitosBanco(text); }),
      "Erro ao acessar o banco de dados. Mensagem de erro: \"Nenhum local update cadastrado ou não existe um "
      "local update default para o sistema \"20\"\".");
}

TEST_P(RequisitosBancoTest, VersionedFlagAndRemoteCallSettingsAreTrueInAnyCase) {
  Install(Vr3());
  auto loader = Loader();
  // The fixture has the versioned flag and the reconnection setting on, and the DISPID setting
  // off.
  EXPECT_TRUE(loader->TestarSeAtualizacaoVersionadaBanco());
  // Both outputs start opposite to the expected values, so the assertions show that the call wrote
  // them.
  bool reconexao = false, dispId = true;
  loader->ConsulteParametrosRPCBanco(reconexao, dispId);
  EXPECT_TRUE(reconexao);
  EXPECT_FALSE(dispId);

  // The value 'tRuE' reads as true, and a deleted key reads as false.
  database_->Run(
      "delete from ruziConfigServidor where deChave = 'OBJETO_UPDATE_VERSIONADO';\n"
      "update ruziConfigServidor set deValor = 'tRuE' where deChave = 'RPC.CONSULTAR_DISPID_LOCAL';\n"
      "delete from ruziConfigServidor where deChave = 'RPC.CONTROLAR_RECONEXAO';\n");
  EXPECT_FALSE(loader->TestarSeAtualizacaoVersionadaBanco());
  loader->ConsulteParametrosRPCBanco(reconexao, dispId);
  EXPECT_FALSE(reconexao);
  EXPECT_TRUE(dispId);

  // Without the table: the versioned flag raises message 67 with "Erro: "
  // inside; the settings read as False and nothing is raised.
  database_->Run("drop table ruziConfigServidor;\n");
  const std::string raised = Raised([&] { loader->TestarSeAtualizacaoVersionadaBanco(); });
  // rfind with position 0 is a starts-with test.
  EXPECT_EQ(raised.rfind("Erro ao acessar o banco de dados. Mensagem de erro: \"Erro: ", 0), 0u) << raised;
  // Lower because SQLite and PostgreSQL spell the table name in different cases in their messages.
  EXPECT_NE(Lower(raised).find("ruziconfigservidor"), std::string::npos) << raised;
  // Both are set to true first, so the false readings prove the call wrote them even without the
  // table.
  reconexao = dispId = true;
  loader->ConsulteParametrosRPCBanco(reconexao, dispId);
  EXPECT_FALSE(reconexao);
  EXPECT_FALSE(dispId);
}

// Every config layout must reach the same four rows. In the Oracle layout, [Database_SRV] names
// Alias=other, so getting the data shows that the alias in [VRUPDATE] is the one used. The layout
// without a schema still works because the second login's search path (PostgreSQL) or the main
// database (SQLite) finds unqualified tables.
TEST_P(RequisitosBancoTest, ConfigurationLayoutsReachTheSameData) {
  const std::string vrupdate = "[VRUPDATE]\nTipoServidor=LOCAL\nCdSistema=10\n";
  const std::string alias = database_->DataSource();
  const struct {
    const char* name;
    std::string config;
  } layouts[] = {
      {"VR3", Vr3()},
      {"VR3 without a schema", Vr3("")},
      {"VR4, database section of an SQL Server: connection string",
       vrupdate + "[Servidor]\nAlias=SRV\n[Database_SRV]\nAlias=" + alias + "\nEsquema=" + schema_ +
           "\nProtocolo=SQLSERVER\nServer=dbserver\n"},
      {"VR4, database section without kind",
       vrupdate + "[Servidor]\nAlias=\n[Database]\nAlias=" + alias + "\nEsquema=" + schema_ + "\n"},
      {"VR4, [VRUPDATE] of an Oracle server", vrupdate + "Alias=" + alias +
                                                  "\nTipoBanco=ORACLE\n[Servidor]\nAlias=SRV\n" +
                                                  "[Database_SRV]\nAlias=other\nEsquema=" + schema_ + "\n"},
      {"VR4, [VRUPDATE] without kind",
       vrupdate + "Alias=" + alias + "\n[Database]\nEsquema=" + schema_ + "\n"},
  };
  const std::string expected =
      Text({kGenerico1, kGenerico3, kSistema1, kSistema2}, ";HTTP://mirror.zeb.local/sis;\\\\srv\\upd;S;N;S");
  for (const auto& layout : layouts) {
    Install(layout.config);
    auto loader = Loader();
    std::string text;
    loader->PegueDadosRequisitosBanco(text);
    EXPECT_EQ(text, expected) << layout.name;
    Stop();
  }

  // Each config lacks the Alias or the Server of the section it uses, and the message names that
  // section.
  const struct {
    std::string config;
    std::string error;
  } missing[] = {
      {"[VRUPDATE]\nCdSistema=10\n[DataBaseName]\nEsquema=main\n",
       "O Alias para conexão com o banco de dados não foi informado na seção [DatabaseName]. Verifique se o "
       "arquivo "
       "\"vrCFG.ini\" foi configurado corretamente."},
      {vrupdate + "[Database]\nEsquema=vr\nProtocolo=SQLSERVER\n",
       "O Alias para conexão com o banco de dados não foi informado na seção [Database]. Verifique se o "
       "arquivo "
       "\"vrCFG.ini\" foi configurado corretamente."},
      {vrupdate + "[Database]\nAlias=" + alias + "\nProtocolo=SQLSERVER\n",
       "O Server para conexão com o banco de dados não foi informado na seção [Database]. Verifique se o "
       "arquivo "
       "\"vrCFG.ini\" foi configurado corretamente."},
      {vrupdate + "Alias=" + alias + "\nProtocolo=SQLSERVER\n",
       "O Server para conexão com o banco de dados não foi informado na seção [VRUpdate]. Verifique se o "
       "arquivo "
       "\"vrCFG.ini\" foi configurado corretamente."},
  };
  for (const auto& m : missing) {
    Install(m.config);
    auto loader = Loader();
    std::string text;
    EXPECT_EQ(Raised([&] { loader->PegueDadosRequisitosBanco(text); }), m.error);
    // No connection attempt is logged, so each config is checked before any connection opens.
    EXPECT_FALSE(Contains(Entries(loader->Log.Texto()), " - Abrindo uma conexão com o banco de dados..."));
    Stop();
  }
}

TEST_P(RequisitosBancoTest, LoginFailuresGiveMessage66AndAMissingTableMessage67) {
  // The stored password is not cipher text. The login fails with message 66, which names the alias
  // but not the stored value, and the same text is logged as an EXCEPTION entry. The row is put
  // back before the next block.
  Install(Vr3());
  {
    // A stored password that is no enciphered text.
    database_->Run("update esegConexao set deSenha = '\xCE\xA9mega';\n");
    auto loader = Loader();
    std::string text;
    const std::string raised = Raised([&] { loader->PegueDadosRequisitosBanco(text); });
    EXPECT_EQ(raised.rfind("Erro ao conectar com o banco de dados. ", 0), 0u) << raised;
    EXPECT_NE(raised.find("Alias: \"" + database_->DataSource() + "\"."), std::string::npos) << raised;
    EXPECT_EQ(raised.find("mega"), std::string::npos) << raised;
    EXPECT_TRUE(Contains(Entries(loader->Log.Texto()), "EXCEPTION: " + raised));
    database_->Run("update esegConexao set deSenha = " +
                   vrtest::SqlLiteral(vrtest::Enciphered(DatabaseBackend::kPassword)) + ";\n");
  }
  Stop();
  {
    // Alias "nodb" is a data source this test never creates. The message still names it.
    Install("[VRUPDATE]\nCdSistema=10\n[DataBaseName]\nAlias=nodb\nEsquema=" + schema_ + "\n");
    auto loader = Loader();
    std::string text;
    const std::string raised = Raised([&] { loader->PegueDadosRequisitosBanco(text); });
    EXPECT_EQ(raised.rfind("Erro ao conectar com o banco de dados. ", 0), 0u) << raised;
    EXPECT_NE(raised.find("Alias: \"nodb\"."), std::string::npos) << raised;
  }
  Stop();
  {
    Install(Vr3());
    // Without the objects table the loader raises message 67 quoting the driver's text, and the
    // output text is emptied.
    database_->Run("drop table ruziObjetoUpdate;\n");
    auto loader = Loader();
    std::string text = "old";
    const std::string raised = Raised([&] { loader->PegueDadosRequisitosBanco(text); });
    EXPECT_EQ(raised.rfind("Erro ao acessar o banco de dados. Mensagem de erro: \"", 0), 0u) << raised;
    EXPECT_NE(Lower(raised).find("ruziobjetoupdate"), std::string::npos)
        << "the driver names the missing table: " << raised;
    EXPECT_EQ(text, "");
  }
}

TEST_P(RequisitosBancoTest, HostileSchemaAndSeparatorsInValuesAreRefused) {
  // Both schemas fail the name check. The refusal comes before the first connection is even
  // logged.
  for (const std::string& schema :
       {schema_ + "; drop table esegConexao --", schema_ + ".esegConexao where 1=1"}) {
    Install(Vr3(schema));
    auto loader = Loader();
    std::string text;
    const std::string raised = Raised([&] { loader->PegueDadosRequisitosBanco(text); });
    EXPECT_NE(raised.find("não é um nome válido"), std::string::npos) << raised;
    // Refused before any connection: nothing else ran.
    EXPECT_FALSE(Contains(Entries(loader->Log.Texto()), " - Abrindo uma conexão com o banco de dados..."));
    Stop();
  }
  Install(Vr3());
  // A ';' or a line break in a value cannot be written into the ';'-separated lines, so the loader
  // refuses the row. The message names an object and the field. The last row changes system 10's
  // location, yet the message names comum.bpl, the line that heads the text.
  const struct {
    const char* change;
    const char* object;
    const char* field;
  } rows[] = {
      {"update ruziObjetoUpdate set nmLocalDestino = 'a;b' where nmObjeto = 'zeb.dll'", "zeb.dll",
       "nmLocalDestino"},
      {"update ruziLocalUpdate set deSenha = 'SEN;HA' where cdSistema = -1 and cdLocalUpdate = 1",
       "comum.bpl", "deSenha"},
      {"update ruziLocalUpdate set deLocalUpdate3 = 'x\ny' where cdSistema = 10 and cdLocalUpdate = 1",
       "comum.bpl", "deLocalUpdate3"},
  };
  const std::string fixed = Fixture();
  for (const auto& row : rows) {
    database_->Run(std::string(row.change) + ";\n");
    auto loader = Loader();
    std::string text = "old";
    const std::string raised = Raised([&] { loader->PegueDadosRequisitosBanco(text); });
    EXPECT_NE(raised.find(std::string("O objeto \"") + row.object + "\""), std::string::npos) << raised;
    EXPECT_NE(raised.find(std::string("\"") + row.field + "\""), std::string::npos) << raised;
    EXPECT_EQ(text, "");
    // Restores both tables by rerunning the fixture's inserts from "insert into ruziLocalUpdate"
    // up to "insert into ruziConfigServidor". This relies on the fixture listing the location
    // inserts, then the object inserts, and then the config inserts.
    database_->Run("delete from ruziLocalUpdate;\ndelete from ruziObjetoUpdate;\n" +
                   fixed.substr(fixed.find("insert into ruziLocalUpdate"),
                                fixed.find("insert into ruziConfigServidor") -
                                    fixed.find("insert into ruziLocalUpdate")));
  }
}

// A refused object's name is a value of the database: its message shows it
// as every peer's text is shown, its line breaks and escape codes made
// blanks, so it cannot add a record of its own to the run log.
TEST_P(RequisitosBancoTest, ARefusedObjectsNameCannotAddLogLines) {
  Install(Vr3());
  const std::string forged = "03/02/2024 14:05:09 :  - Atualização OK";
  // SQLite builds a character from its code with char(), PostgreSQL with chr().
  const auto code = [this](int c) { return (GetParam() == Backend::SQLite ? "char(" : "chr(") + std::to_string(c) + ")"; };
  // The name becomes 'zeb', CR, LF, the forged entry, ESC and "[2J;x". Its ';' makes the row
  // refused, so the name reaches the message. There CR and LF together become one blank and ESC
  // another: "zeb " + forged + " [2J;x".
  database_->Run("update ruziObjetoUpdate set nmObjeto = 'zeb' || " + code(13) + " || " + code(10) + " || '" + forged +
                 "' || " + code(27) + " || '[2J;x' where nmObjeto = 'zeb.dll';\n");
  auto loader = Loader();
  std::string text = "old";
  const std::string raised = Raised([&] { loader->PegueDadosRequisitosBanco(text); });
  EXPECT_NE(raised.find("O objeto \"zeb " + forged + " [2J;x\" do sistema"), std::string::npos) << raised;
  EXPECT_EQ(raised.find_first_of("\r\n\x1b"), std::string::npos) << raised;
  EXPECT_EQ(text, "");
  // No log entry may begin with the forged text or contain ESC.
  for (const std::string& entry : Entries(loader->Log.Texto())) {
    EXPECT_NE(entry.rfind(forged, 0), 0u) << entry;
    EXPECT_EQ(entry.find('\x1b'), std::string::npos) << entry;
  }
}

// The two-step login on PostgreSQL: the loader's first login reads only the
// login table; the requirement rows come only through the second login.
class TwoStepLoginTest : public ClientDatabase, public ::testing::Test {
 protected:
  // PostgreSQL only, since only there are the two logins different roles.
  void SetUp() override { Start(Backend::PostgreSQL); }
  void TearDown() override { Stop(); }
};

TEST_F(TwoStepLoginTest, RequirementRowsComeOnlyThroughTheLoginOfTheDatabase) {
  Install(Vr3());
  {
    auto loader = Loader();
    std::string text;
    loader->PegueDadosRequisitosBanco(text);
    EXPECT_EQ(text, Text({kGenerico1, kGenerico3, kSistema1, kSistema2},
                         ";HTTP://mirror.zeb.local/sis;\\\\srv\\upd;S;N;S"));
    EXPECT_TRUE(loader->TestarSeAtualizacaoVersionadaBanco());
  }
  // The first login alone cannot read the requirement tables.
  database_->Run("delete from esegConexao;\n");
  {
    auto loader = Loader();
    std::string text;
    const std::string raised = Raised([&] { loader->PegueDadosRequisitosBanco(text); });
    EXPECT_NE(raised.find("permission denied"), std::string::npos) << raised;
  }
  // A wrong first password, and a wrong password kept in the database.
  {
    auto loader = Loader();
    // The server refuses the first login by name, and the loader raises message 66 with the
    // refusal.
    loader->Senha = "wrong";
    std::string text;
    const std::string raised = Raised([&] { loader->PegueDadosRequisitosBanco(text); });
    EXPECT_EQ(raised.rfind("Erro ao conectar com o banco de dados. ", 0), 0u) << raised;
    EXPECT_NE(raised.find("password authentication failed for user \"gziypeyg\""), std::string::npos)
        << raised;
  }
  // Adds a stored login the server refuses. The message names the user, but never its deciphered
  // password.
  database_->Run("insert into esegConexao values ('vrapp', " +
                 vrtest::SqlLiteral(vrtest::Enciphered("pw;x}y")) + ");\n");
  {
    auto loader = Loader();
    std::string text;
    const std::string raised = Raised([&] { loader->PegueDadosRequisitosBanco(text); });
    EXPECT_NE(raised.find("password authentication failed for user \"vrapp\""), std::string::npos) << raised;
    EXPECT_EQ(raised.find("pw;x}y"), std::string::npos) << raised;
  }
}

}  // namespace
