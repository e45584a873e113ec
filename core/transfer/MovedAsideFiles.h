#pragma once
// A file that a transfer stopped midway (a killed program) left moved
// aside: the transfer gives the installed file its backup name (NomeBackup)
// before it fetches the new version, so a program killed before the end
// leaves the old file under that name and nothing under its own.
#include <optional>
#include <string>
#include <vector>

#include "platform/host_file_identity.h"

namespace vr {

struct MovedAsideFile {
  std::string host;        // the file's own host path, where nothing stands
  std::string backup;      // the path text of its backup name
  std::string backupHost;  // its host path, where a regular file stands
  platform::FileIdentity backupIdentity;
  // The partial file of the stopped transfer (PartialDownloadName) stands
  // beside it.
  bool partialBeside = false;
};

// The file Destino (a path text of a local destination) when it is moved
// aside: nothing at all stands under its name (not even a link) and a
// regular file, not a link, under its backup name. Nothing otherwise, also
// for a destination without a folder, an FTP or web destination and a text
// that names no file. Whether that file is the installed one moved aside or
// a file of the installation that bears such a name is the caller's to tell.
std::optional<MovedAsideFile> FindMovedAsideFile(const std::string& Destino);

// The files of the installation that bear a backup's name: the regular
// files that a record of the pass's list or of the history names under a
// name starting with "_". A transfer of a file that is missing never takes
// one for that file's original moved aside: it neither gives it the file's
// name nor removes it. (An installed file is moved aside as always, in place
// of what bears its backup name.) The executor sets them before its first
// record; until then there are none.
void SetInstallationFilesUnderBackupNames(std::vector<platform::FileIdentity> files);

// Whether the file at the host path `backupHost` (a link there is never
// followed) is one of them, by device and inode.
bool IsInstallationFileUnderBackupName(const std::string& backupHost);

// Gives the file its own name again, never in place of what has come there
// meanwhile (EEXIST), and then removes the stopped transfer's partial file.
// Returns 0 or the error number of the rename.
int PutBackMovedAsideFile(const MovedAsideFile& Arquivo);

}  // namespace vr
