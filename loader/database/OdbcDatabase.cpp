/*
 * Manages one ODBC connection handle for OdbcDatabase and the queries attached to it. Opening
 * allocates a handle from OdbcEnvironment() and lets the derived class's Open connect it. Only
 * then is the handle stored and the isolation level applied. Closing closes each query still
 * attached before the handle is disconnected and freed. Queries register through Attach and
 * Detach, and the destructor clears their back pointers after closing.
 */
#include "loader/database/OdbcDatabase.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>

#include "loader/database/OdbcQuery.h"
#include "loader/database/OdbcSupport.h"

namespace vr {

namespace {

constexpr const char* kConnectionFailedText = "Não foi possível conectar ao banco de dados.";

SQLCHAR* SqlText(const std::string& texto) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(texto.c_str()));
}

// The length argument of a text, refused when ODBC cannot take it.
SQLSMALLINT SizeOf(const std::string& texto) {
  // ODBC takes these lengths as SQLSMALLINT, whose largest value is 32767; a longer length would
  // not fit the cast below.
  if (texto.size() > 32767) throw DatabaseError("Um valor da conexão com o banco de dados é longo demais.");
  return static_cast<SQLSMALLINT>(texto.size());
}

}  // namespace

DatabaseSession::DatabaseSession() {
  // Shared by every unnamed session, so the first one made is "Sessao1" and the second "Sessao2".
  static int contador = 0;
  SessionName = "Sessao" + std::to_string(++contador);
}

DatabaseSession& DatabaseSession::Default() {
  static DatabaseSession padrao("Default");
  return padrao;
}

OdbcDatabase::~OdbcDatabase() {
  SetConnected(false);
  for (OdbcQuery* query : queries_) query->database_ = nullptr;
}

void OdbcDatabase::SetTransIsolation(TTransIsolation isolation) {
  isolation_ = isolation;
  if (connection_ != nullptr) ApplyIsolation();
}

void OdbcDatabase::ApplyIsolation() const {
  // Read committed unless the level says otherwise, so tiReadCommitted keeps this default.
  SQLULEN nivel = SQL_TXN_READ_COMMITTED;
  if (isolation_ == TTransIsolation::tiDirtyRead) nivel = SQL_TXN_READ_UNCOMMITTED;
  if (isolation_ == TTransIsolation::tiRepeatableRead) nivel = SQL_TXN_REPEATABLE_READ;
  // A driver that has no such level answers with a warning and keeps its
  // own, stricter one (SQLite's transactions are always serialisable).
  CheckOdbc(SQLSetConnectAttr(connection_, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(nivel), 0),
            SQL_HANDLE_DBC, connection_, "Não foi possível definir o nível de isolamento das transações.");
}

void OdbcDatabase::SetConnected(bool connected) {
  if (connected == Connected()) return;
  if (!connected) {
    // A copy: the handlers of a closing query may do anything.
    const std::vector<OdbcQuery*> consultas = queries_;
    for (OdbcQuery* query : consultas) {
      // A handler of an earlier query may have detached this one; only queries still attached are
      // closed.
      if (std::find(queries_.begin(), queries_.end(), query) != queries_.end()) query->Close();
    }
    SQLDisconnect(connection_);
    SQLFreeHandle(SQL_HANDLE_DBC, connection_);
    connection_ = nullptr;
    return;
  }
  SQLHDBC handle = SQL_NULL_HANDLE;
  void* ambiente = OdbcEnvironment();
  CheckOdbc(SQLAllocHandle(SQL_HANDLE_DBC, ambiente, &handle), SQL_HANDLE_ENV, ambiente, kConnectionFailedText);
  try {
    // connection_ stays null until Open succeeds, so a failed connect leaves Connected() false and
    // the handle freed.
    Open(handle);
  } catch (...) {
    SQLFreeHandle(SQL_HANDLE_DBC, handle);
    throw;
  }
  connection_ = handle;
  try {
    ApplyIsolation();
  } catch (...) {
    // With connection_ now set, closing through SetConnected(false) also disconnects and frees the
    // handle.
    SetConnected(false);
    throw;
  }
}

void OdbcDatabase::ConnectToDataSource(void* connection, const std::string& dataSource,
                                       const std::string& user, const std::string& password) {
  CheckOdbc(SQLConnect(connection, SqlText(dataSource), SizeOf(dataSource), SqlText(user), SizeOf(user),
                       SqlText(password), SizeOf(password)),
            SQL_HANDLE_DBC, connection, kConnectionFailedText);
}

void OdbcDatabase::ConnectWithString(void* connection, const std::string& connectionString) {
  CheckOdbc(SQLDriverConnect(connection, nullptr, SqlText(connectionString), SizeOf(connectionString), nullptr,
                             0, nullptr, SQL_DRIVER_NOPROMPT),
            SQL_HANDLE_DBC, connection, kConnectionFailedText);
}

void OdbcDatabase::Attach(OdbcQuery* query) {
  // Attaching twice keeps one entry, so each query is closed once.
  if (std::find(queries_.begin(), queries_.end(), query) == queries_.end()) queries_.push_back(query);
}

void OdbcDatabase::Detach(OdbcQuery* query) { std::erase(queries_, query); }

}  // namespace vr
