#pragma once
// The boundary between path texts as the system's data writes them
// (backslashes, drive letters, network roots) and host paths.
#include <stdexcept>
#include <string>
#include <string_view>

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
// of such a text split into folder and name; a text that still holds a
// double quote is no name (none of the path forms holds one) and throws
// InvalidPathName.
std::string ToHostPath(std::string_view text);
// The same; `missing` tells whether the look-up found that nothing stands
// under the host path (False also when it did not look: a relative path).
std::string ToHostPath(std::string_view text, bool& missing);
// The same; `seen` is the status of the host path itself as StatFileNoFollow
// gives it, when the look-up found it as written (`seen.exists` is false
// when it did not look at it).
std::string ToHostPath(std::string_view text, bool& missing, FileStatus& seen);

// A path text that names no file; the message is the system's text for an
// invalid name and its number, then the text in double quotes.
class InvalidPathName : public std::invalid_argument {
 public:
  explicit InvalidPathName(std::string_view text);
};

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
