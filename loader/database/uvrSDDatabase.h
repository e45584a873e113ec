#pragma once
// The database of the SQLDirect access. Its remote database is either the
// name of a data source, connected with the login of its parameters "USER
// NAME" and "PASSWORD", or a whole ODBC connection string (a text holding
// "="; no data source name holds one), which carries its own login.
#include <string>

#include "loader/database/OdbcDatabase.h"

namespace vr {

// The kinds of server the loader chooses between. Every kind goes through
// ODBC here; the remote database of an Oracle or DB2 server names the data
// source of that server.
enum class TSDServerType { stODBC, stOracle, stDB2 };

class TvrSDDatabase : public OdbcDatabase {
 public:
  TSDServerType ServerType = TSDServerType::stODBC;
  std::string RemoteDatabase;

 protected:
  void Open(void* connection) override;
};

}  // namespace vr
