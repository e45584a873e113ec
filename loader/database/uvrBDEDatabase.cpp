/*
 * Connects to the data source named by AliasName, with the login taken from Params.
 */
#include "loader/database/uvrBDEDatabase.h"

namespace vr {

void TvrBDEDatabase::Open(void* connection) {
  ConnectToDataSource(connection, AliasName, Params.Value("USER NAME"), Params.Value("PASSWORD"));
}

}  // namespace vr
