#pragma once
// Desktop entries as a session's launcher reads them.
#include <string>
#include <vector>

namespace vrtest {

// The arguments of the Exec line of a desktop entry: first the string escapes
// of the file format, then the quoting of the arguments and the doubled "%".
// Written from the entry format alone.
std::vector<std::string> DesktopEntryExecArguments(const std::string& entry);

}  // namespace vrtest
