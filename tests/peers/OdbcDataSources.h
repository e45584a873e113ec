#pragma once
// ODBC data sources of a test: odbcinst.ini and odbc.ini written in the
// test's temporary folder, and the driver manager pointed at them
// (ODBCSYSINI, ODBCINI) while the object lives. The drivers are the SQLite
// driver (libsqliteodbc) and the Unicode PostgreSQL driver (odbc-postgresql).
// A data source names its driver by the driver's file: the driver manager
// reads the folder of ODBCSYSINI once per process and keeps it, so that
// odbcinst.ini in the folder of a later test is never read.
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

// `stem` with a number of its own in this test program ("vrdb_3"). The
// driver manager keeps what it read of a data source for about half a
// minute, by the data source's name alone and whatever files the settings
// name by then: in a test program that runs test after test, each test that
// makes data sources gives them names of their own.
std::string UniqueDataSourceName(const std::string& stem);

// The driver file `name` ("libsqlite3odbc.so", "psqlodbcw.so") in the ODBC
// driver folder of the packages; throws std::runtime_error when missing.
std::string OdbcDriverFile(const std::string& name);

// Makes the SQLite database file `database` by running `sql` in it with the
// sqlite3 shell; throws std::runtime_error when that fails.
void CreateSqliteDatabase(const std::string& database, const std::string& sql);

}  // namespace vrtest
