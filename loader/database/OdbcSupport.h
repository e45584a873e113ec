#pragma once
// What the database components need of ODBC beyond single calls: the
// process's environment handle, the drivers' error texts, values of
// connection strings and the named parameters of statements.
//
// Texts go to and come from the drivers as UTF-8 through the narrow calls:
// the SQLite driver keeps UTF-8 as it is, and the Unicode PostgreSQL driver
// always speaks UTF-8 to its callers, whatever the locale.
#include <string>
#include <string_view>
#include <vector>

#include "core/system/Exception.h"

namespace vr {

// A failure reported by the driver manager or a driver. The message holds
// the drivers' texts only (never a connection string or a password).
class DatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// The ODBC environment of the process (version 3 behaviour), made at the
// first call and kept to the end of the process.
void* OdbcEnvironment();

// Throws DatabaseError for a result that is not a success. The message is
// the text of every diagnostic record of the handle (the handle type is one
// of SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT), joined with CR LF;
// `action` stands in when the driver left no record.
void CheckOdbc(short result, short handleType, void* handle, std::string_view action);

// A value for a connection string. A value holding ";", "{" or "}", or
// blanks at either end, goes between braces with every "}" doubled, so it
// stays one value and cannot add keys; any other value is written as it is
// (the PostgreSQL driver keeps the braces of its non-password values as part
// of the value, so plain values must stay plain).
std::string ConnectionStringValue(std::string_view value);

// A statement with named parameters (":name") turned into one with the
// markers of ODBC ("?"). A colon starts a name when a letter, a digit or "_"
// follows it; "::" (a type cast of PostgreSQL) and colons inside quoted
// texts, quoted names and comments stay as they are.
struct StatementWithMarkers {
  std::string Statement;           // the statement with "?" markers
  std::vector<std::string> Names;  // the name of each marker, in order
};
StatementWithMarkers SplitNamedParameters(std::string_view statement);

}  // namespace vr
