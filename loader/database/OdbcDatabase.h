#pragma once
// The database connection under the loader's database components, on ODBC.
// It stands in for the database and session components of the two access
// platforms the components were written for: the settings they give such a
// component keep their meaning where ODBC has one (data source, login,
// isolation level); the others are kept and have no effect here.
#include <string>
#include <vector>

#include "loader/database/NameValueList.h"

namespace vr {

class OdbcQuery;

// The isolation level of the connection's transactions.
enum class TTransIsolation { tiDirtyRead, tiReadCommitted, tiRepeatableRead };

// A session of the access platform: the group its connections belong to.
// Here it only has a name and a state; connections do not depend on it.
struct DatabaseSession {
  // A session with a name of its own ("Sessao1", "Sessao2", ...).
  DatabaseSession();
  explicit DatabaseSession(std::string name) : SessionName(std::move(name)) {}
  // The process's default session, named "Default".
  static DatabaseSession& Default();

  std::string SessionName;
  bool KeepConnections = true;
  bool Active = false;
};

class OdbcDatabase {
 public:
  OdbcDatabase() = default;
  // Closes its queries and the connection; its queries forget it.
  virtual ~OdbcDatabase();
  OdbcDatabase(const OdbcDatabase&) = delete;
  OdbcDatabase& operator=(const OdbcDatabase&) = delete;

  std::string DatabaseName;
  // There is no login dialog on this host: the login always comes from the
  // settings, whatever this holds.
  bool LoginPrompt = false;
  bool KeepConnection = true;
  // "USER NAME" and "PASSWORD" are the login of a connection to a data
  // source; other lines are kept and not used.
  NameValueList Params;
  std::string SessionName;

  TTransIsolation TransIsolation() const { return isolation_; }
  // Applied to an open connection at once and to each one opened later.
  void SetTransIsolation(TTransIsolation isolation);

  bool Connected() const { return connection_ != nullptr; }
  // Opens the connection as the kind of database says, or closes it (its
  // open queries first). A connection that cannot be opened throws
  // DatabaseError with the driver's text and stays closed.
  void SetConnected(bool connected);

 protected:
  // Opens the allocated connection handle with ConnectToDataSource or
  // ConnectWithString.
  virtual void Open(void* connection) = 0;
  // The data source's name and the login go to the driver manager as
  // separate values: nothing in them is parsed as a connection string.
  static void ConnectToDataSource(void* connection, const std::string& dataSource, const std::string& user,
                                  const std::string& password);
  static void ConnectWithString(void* connection, const std::string& connectionString);

 private:
  friend class OdbcQuery;
  void Attach(OdbcQuery* query);
  void Detach(OdbcQuery* query);
  void ApplyIsolation() const;
  void* Handle() const { return connection_; }

  void* connection_ = nullptr;
  TTransIsolation isolation_ = TTransIsolation::tiReadCommitted;
  std::vector<OdbcQuery*> queries_;
};

}  // namespace vr
