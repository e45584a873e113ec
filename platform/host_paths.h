#pragma once
// The boundary between path texts as the system's data writes them
// (backslashes, drive letters, network roots) and host paths.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_file_status.h"

namespace platform {

// Turns a path text of the data into a host path at the moment a file is
// touched:
//  - backslashes become slashes;
//  - a drive letter ("C:\...") maps to the folder of setting
//    VRUPDATE_DRIVE_<LETTER> (default /var/lib/vrupdate/drives/<letter>);
//  - a network root ("\\server\share\...") maps below the folder of setting
//    VRUPDATE_UNC_ROOT (default /var/lib/vrupdate/unc);
//  - a path rooted with a backslash but without a drive ("\x\y") lies on
//    drive C:; the long-path prefix ("\\?\C:\x", "\\?\UNC\server\share")
//    maps like the path it prefixes;
//  - a component that does not exist with its exact case is looked up case
//    insensitively, as the data was written for a case-insensitive system.
// A host path (starting with "/") passes through, apart from the case lookup.
// ".." never climbs above a drive's or the network's mapped folder.
// A pair of double quotes around the whole text (the form of names with
// blanks) is removed, and so is either half of it that stays on the pieces
// of such a text split into folder and name. Answers 0, or EINVAL for a text
// that still holds a double quote: it is no name (none of the path forms
// holds one), and `host` is then empty.
[[nodiscard]] int ToHostPath(std::string_view text, std::string& host);
// The same; `missing` tells whether the look-up found that nothing stands
// under the host path (False also when it did not look: a relative path), and
// `seen` is the status of the host path itself as StatFileNoFollow gives it,
// when the look-up found it as written (`seen.exists` is false when it did
// not look at it).
[[nodiscard]] int ToHostPath(std::string_view text, std::string& host, bool& missing, FileStatus& seen);

// The steps of ToHostPath, in their order, each on its own for its tests.

// The prefix: the path a text names, without what only wraps it: a pair of
// double quotes around it (or either half of the pair), and the long-path
// prefix ("\\?\C:\x" is "C:\x", "\\?\UNC\server\share" is
// "\\server\share", and what follows the prefix without a drive is rooted:
// "\\?\x" is "\x"). EINVAL for a text that still holds a double quote.
[[nodiscard]] int PathWithoutPrefix(std::string_view text, std::string& path);

// The root: what the start of a path (without its prefix) stands for.
enum class PathRootKind {
  Relative,  // relative to the working folder
  Host,      // a host path: "/"
  Drive,     // a drive letter ("C:"), or a backslash without one ("\x" lies on C:)
  Network,   // a network path: two separators ("\\server\share")
};
struct PathRoot {
  PathRootKind kind = PathRootKind::Relative;
  char drive = '\0';       // the letter of a drive, upper-case
  std::size_t length = 0;  // the characters of the path the root takes
};
PathRoot RootOf(std::string_view path);
// The host folder a root stands for, without a trailing "/" (but "/"
// itself); empty for a relative path. Drives and the network root come from
// the settings.
std::string RootFolder(const PathRoot& root);

// The parts: what follows the root, split at either separator; empty parts
// go. Below a root "." goes and ".." takes away the part before it, never
// the root; a relative path keeps every part as written. The parts are
// pieces of `rest`.
std::vector<std::string_view> PathParts(std::string_view rest, bool rooted);

// The case look-up: the host path of `parts` below the host folder `root`
// (the working folder when empty). A part that does not exist with its exact
// case is the entry of its folder of the same name in any case (the smallest
// of several); from the first part found under no case on, the rest is kept
// as written, and `missing` is true. `seen` as for ToHostPath.
std::string LookUpParts(const std::string& root, const std::vector<std::string_view>& parts, bool& missing,
                        FileStatus& seen);

// The host folder that stands for the Windows folder: setting
// VRUPDATE_WINDOWS_DIR, by default the folder "Windows" of drive C: (so
// "$\system32" destinations and "C:\Windows\system32" name the same folder).
std::string WindowsFolder();

// The folder the process works in, ending with "/"; "./" when it cannot be
// told (removed meanwhile).
std::string CurrentFolder();

// Folder part (up to and including the last "\" or "/") and name part of a
// path text; both separators are accepted.
std::string_view FolderPart(std::string_view path);
std::string_view NamePart(std::string_view path);

}  // namespace platform
