/*
 * Opens the SQLDirect connection. A RemoteDatabase holding "=", such as "DSN=x;UID=u", is used as
 * a whole connection string. Any other value names a data source, opened with the login from
 * Params.
 */
#include "loader/database/uvrSDDatabase.h"

namespace vr {

void TvrSDDatabase::Open(void* connection) {
  if (RemoteDatabase.find('=') != std::string::npos) {
    ConnectWithString(connection, RemoteDatabase);
  } else {
    ConnectToDataSource(connection, RemoteDatabase, Params.Value("USER NAME"), Params.Value("PASSWORD"));
  }
}

}  // namespace vr
