/*
 * The loader's connection component keeps every setting itself and pushes them into an inner
 * connection and session of the access in force. A setter that changes a value calls
 * AtualizeConexao. That picks the access and builds the inner pair on demand through
 * CrieComponentesBDE or CrieComponentesSQLD, each of which frees the other access's pair. It then
 * closes the inner connection, refills it, and reopens it when Connected is set. Registered
 * queries are kept as raw pointers, so a change of access or the database's destruction can reach
 * them.
 */
#include "loader/database/uvrDatabase.h"

#include <algorithm>

#include "loader/database/OdbcSupport.h"
#include "loader/database/uvrBDEDatabase.h"
#include "loader/database/uvrQuery.h"
#include "loader/database/uvrSDDatabase.h"
#include "platform/host_system.h"

namespace vr {

namespace {

// Read committed is the answer for ttReadCommitted and for any value outside the enumeration.
TTransIsolation IsolationFor(TTransactionType Tipo) {
  switch (Tipo) {
    case TTransactionType::ttDirtyRead:
      return TTransIsolation::tiDirtyRead;
    case TTransactionType::ttRepeatableRead:
      return TTransIsolation::tiRepeatableRead;
    case TTransactionType::ttReadCommitted:
      break;
  }
  return TTransIsolation::tiReadCommitted;
}

// The running program's file name, without its folder.
std::string RunningProgramName() {
  const std::string caminho = platform::ExecutablePath();
  const std::size_t barra = caminho.find_last_of("/\\");
  // Both separator kinds count, and a path with no separator is returned whole. For example,
  // "C:\dir\prog.exe" gives "prog.exe".
  return barra == std::string::npos ? caminho : caminho.substr(barra + 1);
}

}  // namespace

TvrDatabase::TvrDatabase() { CrieComponentesBDE(); }

TvrDatabase::~TvrDatabase() {
  // The loop runs over a copy, so a query that registers or unregisters during the call cannot
  // invalidate it.
  const std::vector<TvrQuery*> consultas = queries_;
  // Notification drops the query's pointer to this database, so the query's own destructor does
  // not call back into a destroyed database.
  for (TvrQuery* query : consultas) query->Notification(this);
  // The inner queries are gone: the connection closes with nothing on it.
  sdDatabase_.reset();
  bdeDatabase_.reset();
}

template <typename T>
void TvrDatabase::ChangeAndReconnect(T& Campo, const T& Valor) {
  // An equal value returns before any reconnection, so T must support ==.
  if (Campo == Valor) return;
  Campo = Valor;
  AtualizeConexao();
}

void TvrDatabase::SetAliasName(const std::string& Valor) { ChangeAndReconnect(aliasName_, Valor); }
void TvrDatabase::SetvrServer(const std::string& Valor) { ChangeAndReconnect(vrServer_, Valor); }
void TvrDatabase::SetDatabaseName(const std::string& Valor) { ChangeAndReconnect(databaseName_, Valor); }
void TvrDatabase::SetConnectionUser(const std::string& Valor) { ChangeAndReconnect(connectionUser_, Valor); }
void TvrDatabase::SetConnectionPassword(const std::string& Valor) { ChangeAndReconnect(connectionPassword_, Valor); }
void TvrDatabase::SetLoginPrompt(bool Valor) { ChangeAndReconnect(loginPrompt_, Valor); }
void TvrDatabase::SetTransactionType(TTransactionType Valor) { ChangeAndReconnect(transactionType_, Valor); }
void TvrDatabase::SetHandleShared(bool Valor) { ChangeAndReconnect(handleShared_, Valor); }
void TvrDatabase::SetUsesDefaultSession(bool Valor) { ChangeAndReconnect(usesDefaultSession_, Valor); }
void TvrDatabase::SetBlobSize(std::int32_t Valor) { ChangeAndReconnect(blobSize_, Valor); }
void TvrDatabase::SetTipoBanco(TvrTipoBanco Valor) { ChangeAndReconnect(tipoBanco_, Valor); }

void TvrDatabase::SetConnected(bool Valor) {
  if (connected_ == Valor) return;
  connected_ = Valor;
  // The login is filled before reapplying, so it reaches the inner connection's parameters. A user
  // or password already set is kept.
  if (connectionUser_.empty()) connectionUser_ = params_.Value("user name");
  if (connectionPassword_.empty()) connectionPassword_ = params_.Value("password");
  AtualizeConexao();
}

void TvrDatabase::SetAccessTypeDB(TAccessTypeDB Valor) {
  accessTypeDB_ = Valor;
  // This creates the inner pair of the new access and frees the old one. Each query is then
  // rebuilt, because otherwise it would still point at the other access's freed connection.
  AtualizeConexao();
  const std::vector<TvrQuery*> consultas = queries_;
  for (TvrQuery* query : consultas) query->RecrieQueryInterna(this);
}

void TvrDatabase::AtualizeConexao() {
  try {
    if (accessTypeDB_ == TAccessTypeDB::atBDE) {
      ApplyBdeSettings();
    } else {
      ApplySqldSettings();
    }
  } catch (...) {
    // What failed is the opening: the connection is closed, and says so.
    connected_ = false;
    // The session may be null when building the inner pair failed.
    if (session_) session_->Active = false;
    throw;
  }
}

void TvrDatabase::ApplyCommonSettings(OdbcDatabase& Interno) {
  // The inner connection is closed before its settings change. The caller reopens it at the end
  // with SetConnected(connected_).
  Interno.SetConnected(false);
  session_->Active = false;
  Interno.DatabaseName = databaseName_;
  Interno.LoginPrompt = loginPrompt_;
  // Clearing the parameters drops keys left from an earlier application, such as a BLOB SIZE that
  // is now zero.
  Interno.Params.Clear();
  Interno.Params.SetValue("USER NAME", connectionUser_);
  Interno.Params.SetValue("PASSWORD", connectionPassword_);
  // The inner connection joins either the default session or this database's own session, by name.
  Interno.SessionName = usesDefaultSession_ ? DatabaseSession::Default().SessionName : session_->SessionName;
  Interno.SetTransIsolation(IsolationFor(transactionType_));
}

void TvrDatabase::ApplyBdeSettings() {
  // The pair is created on demand, for example after the access has been switched.
  if (!bdeDatabase_ || !session_) CrieComponentesBDE();
  TvrBDEDatabase& interno = *bdeDatabase_;
  ApplyCommonSettings(interno);
  interno.AliasName = aliasName_;
  interno.HandleShared = handleShared_;
  // A zero or negative blob size adds no parameter.
  if (blobSize_ > 0) interno.Params.SetValue("BLOB SIZE", std::to_string(blobSize_));
  interno.SetConnected(connected_);
  session_->Active = connected_;
}

void TvrDatabase::ApplySqldSettings() {
  if (!sdDatabase_ || !session_) CrieComponentesSQLD();
  TvrSDDatabase& interno = *sdDatabase_;
  // Oracle and DB2 get their own server type. Every other kind, including tbIndefinido, goes
  // through plain ODBC.
  switch (tipoBanco_) {
    case TvrTipoBanco::tbOracle:
      interno.ServerType = TSDServerType::stOracle;
      break;
    case TvrTipoBanco::tbDB2:
      interno.ServerType = TSDServerType::stDB2;
      break;
    default:
      interno.ServerType = TSDServerType::stODBC;
      break;
  }
  // A non-empty login in Params replaces this database's own login at every reapplication, before
  // ApplyCommonSettings writes it into the inner parameters.
  if (const std::string usuario = params_.Value("USER NAME"); !usuario.empty()) connectionUser_ = usuario;
  if (const std::string senha = params_.Value("PASSWORD"); !senha.empty()) connectionPassword_ = senha;
  ApplyCommonSettings(interno);
  // The server's name only chooses the connection string; it is not part of
  // it. Each value is written so that it cannot add keys to the string.
  if (interno.ServerType == TSDServerType::stODBC && !aliasName_.empty() && !vrServer_.empty()) {
    interno.RemoteDatabase = "DSN=" + ConnectionStringValue(aliasName_) +
                             ";UID=" + ConnectionStringValue(connectionUser_) +
                             ";PWD=" + ConnectionStringValue(connectionPassword_) +
                             ";APP=" + ConnectionStringValue(RunningProgramName());
  } else {
    // Without a server name, or for Oracle and DB2, RemoteDatabase is a plain data source name,
    // and the login comes from Params.
    interno.RemoteDatabase = aliasName_;
  }
  interno.SetConnected(connected_);
  session_->Active = connected_;
}

void TvrDatabase::CrieComponentesBDE() {
  // The other access's connection is freed only when its full pair exists.
  if (sdDatabase_ && session_) {
    sdDatabase_.reset();  // closes the connection
    session_.reset();
  }
  // The connection is kept open and its handle shared; there is no
  // hourglass pointer on this host.
  bdeDatabase_ = std::make_unique<TvrBDEDatabase>();
  bdeDatabase_->KeepConnection = true;
  bdeDatabase_->HandleShared = true;
  session_ = std::make_unique<DatabaseSession>();
  // The connection is tied to its session by the session's name.
  bdeDatabase_->SessionName = session_->SessionName;
}

void TvrDatabase::CrieComponentesSQLD() {
  if (bdeDatabase_ && session_) {
    bdeDatabase_.reset();
    session_.reset();
  }
  sdDatabase_ = std::make_unique<TvrSDDatabase>();
  sdDatabase_->KeepConnection = true;
  session_ = std::make_unique<DatabaseSession>();
  sdDatabase_->SessionName = session_->SessionName;
}

void TvrDatabase::AdicioneQuery(TvrQuery* Query) {
  // Null pointers and queries already registered are ignored.
  if (Query != nullptr && std::find(queries_.begin(), queries_.end(), Query) == queries_.end()) {
    queries_.push_back(Query);
  }
}

// Every copy of the pointer is removed, and an unregistered query changes nothing.
void TvrDatabase::RemovaQuery(TvrQuery* Query) { std::erase(queries_, Query); }

}  // namespace vr
