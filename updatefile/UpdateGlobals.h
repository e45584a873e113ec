#pragma once
// Process-wide state of the update-file engine: one update file at a time.
#include <string>
#include <vector>

namespace vr {

// Folder to which entry names are relative; always ends with a path
// delimiter. Starts as the current folder; the executor sets it to the
// update file's own folder before each call.
extern std::string BaseDir;

// Messages of the last ApplyUpdateFile, in the order they arose.
extern std::vector<std::string> UpdateMessages;
// Full names of the files the last ApplyUpdateFile patched (not the added ones).
extern std::vector<std::string> ChangedFiles;

}  // namespace vr
