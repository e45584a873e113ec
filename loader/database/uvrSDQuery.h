#pragma once
// The query of the SQLDirect access: it reads rows as it moves (or all of
// them at FetchAll) and is never live (read-only).
#include "loader/database/OdbcQuery.h"

namespace vr {

class TvrSDQuery : public OdbcQuery {
 public:
  bool RequestLive = false;
};

}  // namespace vr
