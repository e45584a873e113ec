#pragma once
// The lists the loader hands to the executor ("vrVerify.lcm", "vrExec.req")
// as a test hands them over itself: the executor takes a list only with the
// SHA-256 digest of what was written, handed to it in the setting
// VRUPDATE_HANDED_OVER_LISTS. Computed here on its own, from the content
// the test names (which may differ from what the file holds by then).
#include <map>
#include <string>

namespace vrtest {

// The environment entry `VRUPDATE_HANDED_OVER_LISTS=...` that hands the
// lists at the host paths of `contentByPath`, written with that content, to
// a vrExec the test starts; empty when there is none.
std::string HandedOverListsVariable(const std::map<std::string, std::string>& contentByPath);

// Writes `content` as the list at `hostPath` and makes this test process
// take it, as if the process had saved it itself.
void WriteHandedOverList(const std::string& hostPath, const std::string& content);

}  // namespace vrtest
