#pragma once
// One test database on either real database of the tests, reached through
// an ODBC data source (kDataSource unless told otherwise): an SQLite file, or
// the database "vrdb" of a PostgreSQL server of the test (PostgresPeer). The same SQL sets both
// up, so the same scenarios run on each.
#include <memory>
#include <string>

#include "peers/OdbcDataSources.h"
#include "peers/PostgresPeer.h"

namespace vrtest {

enum class Backend { SQLite, PostgreSQL };

// "SQLite" or "PostgreSQL", for test names.
std::string BackendName(Backend backend);

// `text` as an SQL text literal: between single quotes, each quote doubled.
std::string SqlLiteral(const std::string& text);

class DatabaseBackend {
 public:
  static constexpr const char* kDataSource = "vrdb";
  // The login of the application role on PostgreSQL: it reads every table
  // made later by Run. SQLite takes any login.
  static constexpr const char* kUser = "vrapp";
  static constexpr const char* kPassword = "pw;x}y{z";

  // `dataSource`: the name of the data source; tests that run in the test
  // program itself give a name of their own (UniqueDataSourceName), tests
  // whose programs run in processes of their own may keep kDataSource.
  DatabaseBackend(Backend backend, const std::string& folder, const std::string& dataSource = kDataSource);
  Backend Kind() const { return backend_; }
  const std::string& DataSource() const { return dataSource_; }
  // Runs `sql` on the test database (as the superuser on PostgreSQL).
  void Run(const std::string& sql) const;
  // The server, on PostgreSQL; null on SQLite.
  const PostgresPeer* Postgres() const { return postgres_.get(); }
  OdbcDataSources& DataSources() { return sources_; }

 private:
  Backend backend_;
  std::string folder_;
  std::string dataSource_;
  std::unique_ptr<PostgresPeer> postgres_;
  OdbcDataSources sources_;
};

}  // namespace vrtest
