#pragma once
// The query of the BDE access: it reads its whole result when it opens.
#include "loader/database/OdbcQuery.h"

namespace vr {

class TvrBDEQuery : public OdbcQuery {
 protected:
  // The AfterOpen event, then every row of the result.
  void DoAfterOpen() override;
};

}  // namespace vr
