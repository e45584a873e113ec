#pragma once
// The update history of an installation as both programs read it: the
// history file and the records registered beside it since it was last
// written whole.
#include <string>
#include <vector>

namespace vrtest {

// The records of the history at the host path `path`, in order; empty when
// there is none.
std::vector<std::string> HistoryAsRead(const std::string& path);

}  // namespace vrtest
