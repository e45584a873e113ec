/*
 * Wraps the ODBC work that the database components share. It keeps one environment handle for the
 * process, made on first use, and turns every diagnostic record of a failed call into a single
 * DatabaseError. It also quotes values for connection strings and rewrites :name parameters into ?
 * markers. The environment's constructor calls CheckOdbc, and callers use it after their own ODBC
 * calls. The two text functions keep no state.
 */
#include "loader/database/OdbcSupport.h"

#include <sql.h>
#include <sqlext.h>

#include <cctype>

#include "core/text/TextLines.h"

namespace vr {

namespace {

// The environment handle, freed when the process ends.
class Environment {
 public:
  Environment() {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle_))) {
      handle_ = SQL_NULL_HANDLE;
      throw DatabaseError("Não foi possível iniciar o acesso a bancos de dados (ODBC).");
    }
    // ODBC requires the version attribute to be set before any connection handle is allocated from
    // this environment.
    CheckOdbc(SQLSetEnvAttr(handle_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, handle_, "Não foi possível iniciar o acesso a bancos de dados (ODBC).");
  }
  ~Environment() {
    if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_ENV, handle_);
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  SQLHENV Handle() const { return handle_; }

 private:
  SQLHENV handle_ = SQL_NULL_HANDLE;
};

// The cast to unsigned char keeps bytes above 127 (UTF-8 text, for example) away from the
// undefined behaviour of isalnum on negative values.
bool IsNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

}  // namespace

void* OdbcEnvironment() {
  // A function-local static is built on the first call and destroyed at exit. If its constructor
  // throws, the next call tries again.
  static Environment environment;
  return environment.Handle();
}

void CheckOdbc(short result, short handleType, void* handle, std::string_view action) {
  if (SQL_SUCCEEDED(result)) return;
  std::string message;
  if (handle != nullptr) {
    // Holds the five-character SQLSTATE plus its terminator.
    SQLCHAR state[6];
    SQLINTEGER nativeError = 0;
    std::vector<SQLCHAR> text(1024);
    // Diagnostic records are numbered from 1. The loop ends at the first call that does not
    // succeed, which is SQL_NO_DATA after the last record.
    for (SQLSMALLINT record = 1;; ++record) {
      SQLSMALLINT length = 0;
      const SQLRETURN r = SQLGetDiagRec(handleType, handle, record, state, &nativeError, text.data(),
                                        static_cast<SQLSMALLINT>(text.size()), &length);
      if (!SQL_SUCCEEDED(r)) break;
      // A truncated text reports its full length. For example, a 1500-character text in the
      // 1024-byte buffer grows the buffer to 1501, and the same record is read again.
      if (r == SQL_SUCCESS_WITH_INFO && static_cast<std::size_t>(length) >= text.size()) {
        text.resize(static_cast<std::size_t>(length) + 1);
        --record;  // read the same record again, whole
        continue;
      }
      const std::string line = Trim(
          std::string_view(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(length)));
      if (line.empty()) continue;
      if (!message.empty()) message += "\r\n";
      message += line;
    }
  }
  // This happens with a null handle, with no records, or when every record was blank.
  if (message.empty()) message = action;
  throw DatabaseError(message);
}

std::string ConnectionStringValue(std::string_view value) {
  // An empty value needs no braces and is returned empty. Examples: "a;b" becomes "{a;b}", " p"
  // becomes "{ p}", and "x}y" becomes "{x}}y}".
  const bool needsBraces = value.find_first_of(";{}") != std::string_view::npos ||
                           (!value.empty() && (std::isspace(static_cast<unsigned char>(value.front())) ||
                                               std::isspace(static_cast<unsigned char>(value.back()))));
  if (!needsBraces) return std::string(value);
  std::string result = "{";
  for (const char c : value) {
    result += c;
    if (c == '}') result += '}';
  }
  result += '}';
  return result;
}

// For example, "select :id, ':x' from t where a::int = :b" gives "select ?, ':x' from t where
// a::int = ?" with the names id and b.
StatementWithMarkers SplitNamedParameters(std::string_view statement) {
  StatementWithMarkers result;
  std::string& out = result.Statement;
  const std::size_t n = statement.size();
  std::size_t i = 0;
  // Copies from i up to and including the first `close` after `skip` chars.
  const auto copyThrough = [&](std::size_t skip, std::string_view close) {
    const std::size_t found = statement.find(close, i + skip);
    // An unclosed quote or comment copies everything to the end of the statement.
    const std::size_t end = found == std::string_view::npos ? n : found + close.size();
    out.append(statement.substr(i, end - i));
    i = end;
  };
  while (i < n) {
    const char c = statement[i];
    if (c == '\'' || c == '"') {
      // A doubled quote inside is two quoted pieces in a row: the same.
      copyThrough(1, std::string_view(&statement[i], 1));
    } else if (c == '-' && i + 1 < n && statement[i + 1] == '-') {
      // A line comment is copied through its newline, or to the end when there is none.
      copyThrough(2, "\n");
    } else if (c == '/' && i + 1 < n && statement[i + 1] == '*') {
      copyThrough(2, "*/");
    } else if (c == ':' && i + 1 < n && statement[i + 1] == ':') {
      // Both colons are copied together, so the second one cannot start a name.
      out += "::";
      i += 2;
    } else if (c == ':' && i + 1 < n && IsNameCharacter(statement[i + 1])) {
      // A digit may start a name, so ":1" is the parameter named "1".
      std::size_t close = i + 1;
      while (close < n && IsNameCharacter(statement[close])) ++close;
      result.Names.emplace_back(statement.substr(i + 1, close - i - 1));
      out += '?';
      i = close;
    } else {
      out += c;
      ++i;
    }
  }
  return result;
}

}  // namespace vr
