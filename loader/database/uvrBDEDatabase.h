#pragma once
// The database of the BDE access: a connection to the data source named by
// its alias, with the login of its parameters "USER NAME" and "PASSWORD".
#include <string>

#include "loader/database/OdbcDatabase.h"

namespace vr {

class TvrBDEDatabase : public OdbcDatabase {
 public:
  // The name of the ODBC data source.
  std::string AliasName;
  // Kept; connections are never shared between components here.
  bool HandleShared = false;

 protected:
  void Open(void* connection) override;
};

}  // namespace vr
