/*
 * On opening, runs the base after-open handling, then reads every row.
 */
#include "loader/database/uvrBDEQuery.h"

namespace vr {

void TvrBDEQuery::DoAfterOpen() {
  OdbcQuery::DoAfterOpen();
  FetchAll();
}

}  // namespace vr
