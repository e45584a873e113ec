#pragma once
// The run's own temporary folder: made with mkdtemp (a new folder, mode 0700,
// that no one else can have planted or can enter), checked without following
// links, and removed with everything in it at the end of the run.
#include <string>

namespace platform {

// The host path of the folder, made on first use below `base` (a host
// folder; "/tmp" when empty or not absolute). Empty when it cannot be made.
std::string RunTemporaryFolder(const std::string& base);
// The same, answering 0 with `folder` set, or the error number with
// `parent` the folder in which it could not be made.
[[nodiscard]] int MakeRunTemporaryFolder(const std::string& base, std::string& folder, std::string& parent);

// Removes the folder and everything in it (links are removed, never
// followed); the next RunTemporaryFolder makes a new one. Also runs when the
// program ends normally.
void RemoveRunTemporaryFolder();

// Removes the folder tree `path` without following any link in it (a `path`
// that is a link loses only the link). Returns 0 or the first error number.
[[nodiscard]] int RemoveTree(const std::string& path);

}  // namespace platform
