/*
 * Writes odbcinst.ini and odbc.ini into the test's folder and points ODBCSYSINI and ODBCINI at
 * them through ScopedEnv members. Each added data source is appended as a section naming its
 * driver by file path, and the whole odbc.ini is written again. The free helpers find the driver
 * files, give data sources numbered names and build SQLite files with the sqlite3 shell.
 */
#include "peers/OdbcDataSources.h"

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "peers/PeerProcess.h"

namespace vrtest {

namespace fs = std::filesystem;

std::string OdbcDriverFile(const std::string& name) {
  std::error_code ec;
  // Each entry under /usr/lib is tried as a folder holding odbc/name, as in
  // /usr/lib/<dir>/odbc/name. The error code lets a missing /usr/lib fall through to the plain
  // folder below.
  for (const auto& entry : fs::directory_iterator("/usr/lib", ec)) {
    const fs::path candidate = entry.path() / "odbc" / name;
    if (fs::exists(candidate)) return candidate.string();
  }
  if (fs::exists("/usr/lib/odbc/" + name)) return "/usr/lib/odbc/" + name;
  throw std::runtime_error("ODBC driver " + name + " is not installed (scripts/install-deps installs it)");
}

OdbcDataSources::OdbcDataSources(const std::string& folder) : folder_(folder) {
  // The drivers and the ini library the SQLite driver loads and unloads at
  // each connection stay loaded to the end of the test program: the leak
  // check would take what an unloaded library still held (the ini cache of
  // libodbcinst) for memory that our code lost.
  static void* const iniLibrary = ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
  // Function-local statics call dlopen once per process, when the first data sources are made;
  // RTLD_NODELETE keeps each library mapped even after a later dlclose.
  static void* const sqliteDriver = ::dlopen(OdbcDriverFile("libsqlite3odbc.so").c_str(), RTLD_NOW | RTLD_NODELETE);
  static void* const postgresDriver = ::dlopen(OdbcDriverFile("psqlodbcw.so").c_str(), RTLD_NOW | RTLD_NODELETE);
  (void)iniLibrary;
  (void)sqliteDriver;
  (void)postgresDriver;
  // DontDLClose=1 asks the driver manager as well to keep each driver loaded once it is used.
  std::ofstream(folder_ + "/odbcinst.ini")
      << "[vrSQLite]\nDriver=" << OdbcDriverFile("libsqlite3odbc.so")
      << "\nDontDLClose=1\n\n[vrPostgreSQL]\nDriver=" << OdbcDriverFile("psqlodbcw.so") << "\nDontDLClose=1\n";
  // odbc.ini exists, still empty, before ODBCINI names it.
  Write();
  // The variables are set only after both files are written.
  sysIni_ = std::make_unique<ScopedEnv>("ODBCSYSINI", folder_);
  userIni_ = std::make_unique<ScopedEnv>("ODBCINI", folder_ + "/odbc.ini");
}

void OdbcDataSources::AddSqlite(const std::string& name, const std::string& database) {
  sections_.push_back("[" + name + "]\nDriver=" + OdbcDriverFile("libsqlite3odbc.so") + "\nDatabase=" + database + "\n");
  Write();
}

void OdbcDataSources::AddPostgres(const std::string& name, int port, const std::string& database) {
  sections_.push_back("[" + name + "]\nDriver=" + OdbcDriverFile("psqlodbcw.so") + "\nServername=127.0.0.1\nPort=" +
                      std::to_string(port) + "\nDatabase=" + database + "\nSSLmode=disable\n");
  Write();
}

void OdbcDataSources::Write() const {
  // trunc rewrites the file from every section each time, each section followed by a blank line.
  std::ofstream out(folder_ + "/odbc.ini", std::ios::trunc);
  for (const std::string& section : sections_) out << section << "\n";
}

std::string UniqueDataSourceName(const std::string& stem) {
  // The counter is atomic, so names stay distinct when several threads make them: vrdb_1, vrdb_2
  // and so on.
  static std::atomic<int> count{0};
  return stem + "_" + std::to_string(++count);
}

void CreateSqliteDatabase(const std::string& database, const std::string& sql) {
  const std::string script = database + ".sql";
  std::ofstream(script) << sql;
  // The SQL is read from a script file beside the database, and -bail stops at the first failing
  // statement, so a non-zero exit reports it.
  if (RunToEnd({"/usr/bin/sqlite3", "-bail", database, ".read " + script}) != 0) {
    throw std::runtime_error("sqlite3 failed on " + script);
  }
}

}  // namespace vrtest
