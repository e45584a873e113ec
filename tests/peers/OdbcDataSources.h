#pragma once
// ODBC data sources of a test: odbcinst.ini and odbc.ini written in the
// test's temporary folder, and the driver manager pointed at them
// (ODBCSYSINI, ODBCINI) while the object lives. The drivers are the SQLite
// driver (libsqliteodbc) and the Unicode PostgreSQL driver (odbc-postgresql).
#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace vrtest {

class OdbcDataSources {
 public:
  explicit OdbcDataSources(const std::string& folder);
  // A data source on the SQLite database file `database`.
  void AddSqlite(const std::string& name, const std::string& database);
  // A data source on `database` of the PostgreSQL server at 127.0.0.1:port.
  void AddPostgres(const std::string& name, int port, const std::string& database);

 private:
  void Write() const;
  std::string folder_;
  std::vector<std::string> sections_;
  std::unique_ptr<ScopedEnv> sysIni_, userIni_;
};

// The driver file `name` ("libsqlite3odbc.so", "psqlodbcw.so") in the ODBC
// driver folder of the packages; throws std::runtime_error when missing.
std::string OdbcDriverFile(const std::string& name);

// Makes the SQLite database file `database` by running `sql` in it with the
// sqlite3 shell; throws std::runtime_error when that fails.
void CreateSqliteDatabase(const std::string& database, const std::string& sql);

}  // namespace vrtest
