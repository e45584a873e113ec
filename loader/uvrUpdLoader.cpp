/*
 * Builds and tears down the loader object and holds its database steps, each of which opens its
 * own TvrDatabase inside a StepDatabase so the connection is closed on every exit, thrown ones
 * included. ConfigurarConexaoComBanco drives each connection: it reads the VR3 or VR4 layout of
 * the configuration into a DatabaseSettings, checks it, sets the database up with Usuario and
 * Senha, connects, and then switches to the login stored in esegConexao. The requirement reader,
 * the versioned-update test and the two RPC settings each run on such a connection, using the
 * schema that Esquema picks from the same layout. The constructor points the configuration
 * object's log at the run log, and the destructor takes that pointer back before it saves the log.
 */
#include "loader/uvrUpdLoader.h"

#include <exception>
#include <memory>

#include "core/text/uvrFuncoes.h"
#include "core/config/uvrUpdConfig.h"
#include "core/log/uvrUpdException.h"
#include "core/config/uvrUpdIni.h"
#include "core/system/uvrUpdTranslator.h"
#include "core/system/uvrUpdUtil.h"
#include "core/tables/uvrUpdVersao.h"
#include "loader/database/uvrCriptografia.h"
#include "loader/database/uvrDatabase.h"
#include "loader/database/uvrQuery.h"
#include "loader/uvrUpdRequisitos.h"
#include "platform/host_system.h"

namespace vr {

namespace {

// Builds the message for a setting missing from a section; for example, Falta "Server" with Secao
// "Database" gives a text that names [Database].
std::string MissingSettingText(const std::string& Falta, const std::string& Secao) {
  return "O " + Falta + " para conexão com o banco de dados não foi informado na seção [" + Secao +
         "]. Verifique se o arquivo \"vrCFG.ini\" foi configurado corretamente.";
}

// Closes and frees a database of a step in every case.
struct StepDatabase {
  TvrDatabase Database;
  // Runs on every exit from the step's scope, including while an exception from the step is
  // leaving it; destructors are noexcept, so an exception escaping here would terminate the
  // program.
  ~StepDatabase() {
    try {
      Database.SetConnected(false);
    } catch (...) {
      // Closing gives nothing back that could fail; the object goes anyway.
    }
  }
};

}  // namespace

// LoaderLogs is the first base, so its two logs are constructed before TvrUpdClasseBasica receives
// ExecutionLog and the address of AuxiliaryRunLog; with the bases in the other order the base
// would be handed logs not yet built.
TvrUpdLoader::TvrUpdLoader() : TvrUpdClasseBasica(ExecutionLog, &AuxiliaryRunLog, -1, "TvrUpdLoader") {
  const std::string programa = platform::ExecutablePath();
  // The running executable's own path goes to DefinirArquivoVersao here, and below to
  // VersaoArquivo for the version that is logged and later shown in the status window.
  DefinirArquivoVersao(programa);
  if (oUpdIni) oUpdIni->Log = &Log;
  // Both configuration lines are skipped when the matching object is absent.
  if (oUpdConfig) Log.AdicionarItem("Diretório de trabalho: " + oUpdConfig->DiretorioLog());
  Versao = VersaoArquivo(programa);
  Log.AdicionarItem("Versao do VrLoader: " + Versao);
  Log.Adicionar("FIM - Create");
}

// The closing entries and LogDestruction are written before the save, so they appear in the saved
// file; with no oUpdConfig there is no file name and nothing is saved.
TvrUpdLoader::~TvrUpdLoader() {
  Log.Adicionar("INICIO - Destroy...");
  Log.Adicionar("FIM - Destroy...");
  // Reset only while the pointer still refers to this log, so the configuration object keeps no
  // pointer into the destroyed loader's log, and a log set by other code in between is left alone.
  if (oUpdIni && oUpdIni->Log == &Log) oUpdIni->Log = nullptr;
  LogDestruction();
  if (!oUpdConfig) return;
  try {
    Log.Salvar(oUpdConfig->ArquivoLog(), true);
  } catch (const std::exception&) {
    // The run has ended and there is no one left to tell; a failed save
    // leaves the older log file as it was.
  }
}

// Reads the configuration on every call, so it follows the layout in force: VR4 takes the schema
// of the server session's alias, and VR3 takes its single schema entry.
std::string TvrUpdLoader::Esquema() {
  if (oUpdIni->UsaVr4()) return oUpdIni->EsquemaVr4(oUpdIni->AliasSessaoServidorVr4());
  return oUpdIni->EsquemaVr3();
}

std::string TvrUpdLoader::NomeTabelaComEsquema(const std::string& Tabela) {
  return QualifiqueTabela(Tabela, Esquema());
}

// The client database as "vrCFG.ini" names it.
struct TvrUpdLoader::DatabaseSettings {
  std::string alias;
  std::string schema;
  // The database kind ("DB2", "ORACLE", "SQLSERVER", ...) and its server.
  std::string kind;
  std::string server;
  // Stays atBDE unless the VR4 reader finds a kind that selects atSQLD; the VR3 reader never
  // changes it.
  TAccessTypeDB access = TAccessTypeDB::atBDE;
  // The section the alias came from, as the texts of missing settings name
  // it, and the section that holds the schema.
  std::string section;
  std::string schemaSection;
};

// The order matters: nothing touches the database until the settings have passed
// CheckDatabaseSettings, and the stored login can only be read through the connection opened with
// Usuario and Senha.
void TvrUpdLoader::ConfigurarConexaoComBanco(TvrDatabase* Database) {
  Log.Adicionar("INICIO - ConfigurarConexaoComBanco...");
  if (Database == nullptr) {
    Log.Adicionar("Não foi criado o objeto database...");
    return;
  }
  Log.AdicionarItem("Verificando tipo do vrCFG.ini (VR3 ou VR4)...");
  const DatabaseSettings settings = oUpdIni->UsaVr4() ? ReadVr4DatabaseSettings() : ReadVr3DatabaseSettings();
  CheckDatabaseSettings(settings);
  Log.AdicionarItem("Dados do vrCFG.ini pegos com sucesso");
  Log.AdicionarItem("Criando Database...");
  // The query only reads esegConexao over the first login; it is destroyed when this method
  // returns, while Database stays connected for the caller.
  TvrQuery query;
  Log.AdicionarItem("Database criado com sucesso");
  SetUpDatabase(*Database, settings);
  ConnectWithTheStoredLogin(*Database, query, settings);
  Log.AdicionarItem("Conexão aberta com sucesso.");
  Log.Adicionar("FIM - ConfigurarConexaoComBanco");
}

// VR3 gives only alias and schema; kind stays empty, so access stays atBDE, no TipoBanco is set,
// and the check needs nothing beyond the alias and a valid schema.
TvrUpdLoader::DatabaseSettings TvrUpdLoader::ReadVr3DatabaseSettings() {
  Log.AdicionarItem("vrCFG.ini do VR3. Pegando \"Alias\" e \"Esquema\" do banco de dados...");
  DatabaseSettings settings;
  settings.alias = oUpdIni->AliasVr3();
  settings.schema = oUpdIni->EsquemaVr3();
  settings.section = "DatabaseName";
  settings.schemaSection = "DatabaseName";
  return settings;
}

TvrUpdLoader::DatabaseSettings TvrUpdLoader::ReadVr4DatabaseSettings() {
  // Every value of both sections is read first, including those the chosen branch below does not
  // use.
  const std::string sessao = oUpdIni->AliasSessaoServidorVr4();
  const std::string aliasDatabase = oUpdIni->AliasVr4(sessao);
  DatabaseSettings settings;
  settings.schema = oUpdIni->EsquemaVr4(sessao);
  const std::string tipoDatabase = oUpdIni->ProtocoloDatabase(sessao);
  const std::string servidorDatabase = oUpdIni->ServerDatabase(sessao);
  const std::string aliasVrUpdate = oUpdIni->AliasVrUpdate();
  const std::string tipoVrUpdate = oUpdIni->ProtocoloVrUpdate();
  const std::string servidorVrUpdate = oUpdIni->ServerVrUpdate();
  // An alias of [VRUPDATE] takes the database from there; its kind chooses
  // the access. Otherwise the database section gives all three.
  if (!aliasVrUpdate.empty()) {
    settings.alias = aliasVrUpdate;
    settings.kind = tipoVrUpdate;
    settings.server = servidorVrUpdate;
    // For example, a [VRUPDATE] alias "X" with kind "" gives atBDE and no kind check, while the
    // same alias with kind "DB2" gives atSQLD.
    settings.access = settings.kind.empty() ? TAccessTypeDB::atBDE : TAccessTypeDB::atSQLD;
    settings.section = "VRUpdate";
  } else {
    settings.alias = aliasDatabase;
    settings.kind = tipoDatabase;
    settings.server = servidorDatabase;
    // Here the alias may also be empty, and atSQLD needs both values: alias "" with kind "ORACLE"
    // gives atBDE, and the check then fails on the alias alone.
    settings.access =
        !settings.alias.empty() && !settings.kind.empty() ? TAccessTypeDB::atSQLD : TAccessTypeDB::atBDE;
    settings.section = "Database";
  }
  // The schema comes from the database section even when the alias came from [VRUPDATE], so a
  // message about it always names [Database].
  settings.schemaSection = "Database";
  return settings;
}

void TvrUpdLoader::CheckDatabaseSettings(const DatabaseSettings& Settings) {
  // The checks run in the order alias, kind, server, schema, and the first failure raises. Kind
  // and server matter only for atSQLD, and the server only for the exact upper-case kind
  // "SQLSERVER".
  if (Settings.alias.empty()) throw TvrUpdException(MissingSettingText("Alias", Settings.section), Log);
  if (Settings.access == TAccessTypeDB::atSQLD) {
    if (Settings.kind.empty())
      throw TvrUpdException(MissingSettingText("TipoBanco ou Protocolo", Settings.section), Log);
    if (Settings.kind == "SQLSERVER" && Settings.server.empty())
      throw TvrUpdException(MissingSettingText("Server", Settings.section), Log);
  }
  // The schema becomes part of every statement: only a plain name passes.
  if (!IsValidSchema(Settings.schema)) {
    throw TvrUpdException("O Esquema \"" + Settings.schema + "\" informado na seção [" + Settings.schemaSection +
                              "] não é um nome válido para o banco de dados. Verifique se o arquivo "
                              "\"vrCFG.ini\" foi configurado corretamente.",
                          Log);
  }
}

void TvrUpdLoader::SetUpDatabase(TvrDatabase& Database, const DatabaseSettings& Settings) {
  // The database is disconnected and its parameters cleared before the first login is set, so no
  // earlier parameter reaches the connection.
  Database.SetLoginPrompt(false);
  Database.SetDatabaseName(Settings.alias);
  Database.SetAccessTypeDB(Settings.access);
  Database.SetAliasName(Settings.alias);
  Database.SetConnected(false);
  Database.Params().Clear();
  Database.SetConnectionUser(Usuario);
  Database.SetConnectionPassword(Senha);
  // Any other kind, an empty one included, leaves TipoBanco as the database already had it.
  if (Settings.kind == "DB2") {
    Database.SetTipoBanco(TvrTipoBanco::tbDB2);
  } else if (Settings.kind == "ORACLE") {
    Database.SetTipoBanco(TvrTipoBanco::tbOracle);
  } else if (Settings.kind == "SQLSERVER") {
    Database.SetTipoBanco(TvrTipoBanco::tbSqlServer);
  }
  // This is decided by TipoBanco rather than by the kind text, so the server is set whenever the
  // database ends up as SQL Server.
  if (Database.TipoBanco() == TvrTipoBanco::tbSqlServer) Database.SetvrServer(Settings.server);
}

// Connects with the login from SetUpDatabase and reads esegConexao; if the table has a row, it
// reconnects as that row's user with the deciphered password. An empty table keeps the first
// login.
void TvrUpdLoader::ConnectWithTheStoredLogin(TvrDatabase& Database, TvrQuery& Query,
                                             const DatabaseSettings& Settings) {
  Log.AdicionarItem("Abrindo uma conexão com o banco de dados...");
  try {
    Database.SetConnected(true);
    Query.SetDatabase(&Database);
    Query.SetSQL({"select cdUsuario, deSenha from " + QualifiqueTabela("esegConexao", Settings.schema)});
    Query.Open();
    bool leuLogin = false;
    std::string usuario, senha;
    // Only the row the query stands on after Open is used; any further rows are ignored.
    if (!Query.IsEmpty()) {
      usuario = Query.FieldByName("cdUsuario")->AsString();
      senha = uvrCriptografia::Descriptografar(Query.FieldByName("deSenha")->AsString());
      leuLogin = true;
    }
    // Closed before the reconnect, so the query holds no open result on the connection that is
    // about to be dropped.
    Query.Close();
    if (leuLogin) {
      // The connection must be dropped before the login changes; SetConnected(true) then logs in
      // again as the stored user.
      Database.SetConnected(false);
      Database.SetConnectionUser(usuario);
      Database.SetConnectionPassword(senha);
      Database.SetConnected(true);
    }
  } catch (const std::exception& e) {
    Log.AdicionarErro(e.what());
    // Any std::exception from the steps above, TvrUpdException included, is logged with its own
    // text and raised again as message 66 carrying that text and the alias.
    throw TvrUpdException(Traduzir(66, e.what(), Settings.alias), Log);
  }
}

void TvrUpdLoader::PegueDadosRequisitosBanco(std::string& Requisitos) {
  // Emptied first, so an error raised while connecting leaves it empty rather than holding text
  // from an earlier call.
  Requisitos.clear();
  Log.Adicionar("INICIO - PegueDadosRequisitosBanco...");
  StepDatabase passo;
  Log.AdicionarItem("Pegando os dados dos requisitos...");
  ConfigurarConexaoComBanco(&passo.Database);
  if (!passo.Database.Connected()) return;
  const int versao = VersaoNumerica();
  // For example, 4030 and above read format 4, anything below 3300 reads format 1, and values in
  // between, such as 3300 or 4029, read format 2.
  const std::int32_t formato = versao >= 4030 ? 4 : versao < 3300 ? 1 : 2;
  std::string erro, logRotina;
  const std::string esquema = Esquema();
  if (formato == 4) {
    GetDadosRequisitosBancoFormato4(passo.Database, esquema, CdSistema, CdSistemaGenerico, CdLocalUpdate,
                                    Requisitos, erro, logRotina);
  } else if (formato == 1) {
    GetDadosRequisitosBancoFormato1(passo.Database, esquema, CdSistema, CdSistemaGenerico, CdLocalUpdate,
                                    Requisitos, erro, logRotina);
  } else {
    GetDadosRequisitosBancoFormato2(passo.Database, esquema, CdSistema, CdSistemaGenerico, CdLocalUpdate,
                                    Requisitos, erro, logRotina);
  }
  // The readers' log text is added before their error is checked, so the failing routine's log
  // comes before message 67.
  Log.AdicionarTexto(logRotina);
  if (!erro.empty()) throw TvrUpdException(Traduzir(67, erro), Log);
  Log.AdicionarItem("Dados pegos com sucesso");
  // Closed explicitly on success; on a raised error StepDatabase closes it.
  passo.Database.SetConnected(false);
  Log.Adicionar("FIM - PegueDadosRequisitosBanco");
}

bool TvrUpdLoader::TestarSeAtualizacaoVersionadaBanco() {
  Log.Adicionar("INICIO - TestarSeAtualizacaoVersionadaBanco...");
  StepDatabase passo;
  // Opens a new connection, separate from the requirement step's; the test's log goes in before
  // its error text is checked, and an error raises message 67 instead of returning false.
  ConfigurarConexaoComBanco(&passo.Database);
  if (!passo.Database.Connected()) return false;
  std::string logRotina, erro;
  // vr:: names the namespace-level function; without it, the unqualified name inside this member
  // would resolve to the member itself.
  const bool versionada = vr::TestarSeAtualizacaoVersionadaBanco(passo.Database, Esquema(), logRotina, erro);
  Log.AdicionarTexto(logRotina);
  if (!erro.empty()) throw TvrUpdException(Traduzir(67, erro), Log);
  passo.Database.SetConnected(false);
  Log.Adicionar("FIM - TestarSeAtualizacaoVersionadaBanco");
  return versionada;
}

void TvrUpdLoader::ConsulteParametrosRPCBanco(bool& ControlarReconexao, bool& ConsultarDispIDLocal) {
  // Both outputs are cleared before anything can fail, and the reads run in a fixed order: if the
  // second read fails, ControlarReconexao keeps the value already read.
  ControlarReconexao = false;
  ConsultarDispIDLocal = false;
  TvrQuery query;
  StepDatabase passo;
  try {
    ConfigurarConexaoComBanco(&passo.Database);
    if (!passo.Database.Connected()) return;
    query.SetDatabase(&passo.Database);
    ControlarReconexao = LeiaParametroServidor(query, "RPC.CONTROLAR_RECONEXAO");
    ConsultarDispIDLocal = LeiaParametroServidor(query, "RPC.CONSULTAR_DISPID_LOCAL");
  } catch (const std::exception&) {
    // The settings stay as read so far; the connection's own exception has
    // left its entry in the run log.
  }
}

// Each call replaces the query's statement, so one query serves both keys in turn; the result is
// closed before returning so the next call can open it again.
bool TvrUpdLoader::LeiaParametroServidor(TvrQuery& Query, const std::string& Chave) {
  // The key goes to the database as a value, never inside the statement.
  Query.SetSQL(
      {"SELECT deValor", "FROM " + NomeTabelaComEsquema("ruziConfigServidor"), "WHERE deChave = :deChave"});
  Query.ParamByName("deChave")->AsString(Chave);
  Query.Open();
  const bool valor = !Query.IsEmpty() && Maiusculas(Query.FieldByName("deValor")->AsString()) == "TRUE";
  Query.Close();
  return valor;
}

}  // namespace vr
