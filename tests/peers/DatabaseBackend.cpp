/*
 * Builds the test database on the chosen backend and registers it as an ODBC data source. SQLite
 * uses a file in the folder, and PostgreSQL uses the database vrdb on a fresh server with a login
 * role. Run then applies SQL to that same database.
 */
#include "peers/DatabaseBackend.h"

namespace vrtest {

std::string BackendName(Backend backend) { return backend == Backend::SQLite ? "SQLite" : "PostgreSQL"; }

std::string SqlLiteral(const std::string& text) {
  std::string literal = "'";
  // Each single quote is doubled, so it's becomes 'it''s'.
  for (const char c : text) literal += c == '\'' ? std::string("''") : std::string(1, c);
  return literal + "'";
}

DatabaseBackend::DatabaseBackend(Backend backend, const std::string& folder, const std::string& dataSource)
    : backend_(backend), folder_(folder), dataSource_(dataSource), sources_(folder) {
  if (backend_ == Backend::SQLite) {
    // Sets up the file before the data source names it.
    CreateSqliteDatabase(folder_ + "/vrdb.sqlite", "");
    sources_.AddSqlite(dataSource_, folder_ + "/vrdb.sqlite");
    return;
  }
  postgres_ = std::make_unique<PostgresPeer>();
  postgres_->RunSql(std::string("create database vrdb;\ncreate role ") + kUser + " login password '" +
                    kPassword + "';\n");
  postgres_->RunSql(
      std::string("alter default privileges in schema public grant select on tables to ") + kUser + ";\n",
      "vrdb");
  sources_.AddPostgres(dataSource_, postgres_->Port(), "vrdb");
}

void DatabaseBackend::Run(const std::string& sql) const {
  if (backend_ == Backend::SQLite) {
    // Each Run opens a new sqlite3 shell on the same file, so the SQL adds to what earlier runs
    // made.
    CreateSqliteDatabase(folder_ + "/vrdb.sqlite", sql);
  } else {
    postgres_->RunSql(sql, "vrdb");
  }
}

}  // namespace vrtest
