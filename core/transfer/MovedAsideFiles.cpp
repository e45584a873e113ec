#include "core/transfer/MovedAsideFiles.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

#include "core/files/uvrUpdFileUtil.h"
#include "core/net/CurlSupport.h"
#include "core/system/HostPath.h"
#include "platform/host_file_replace.h"
#include "platform/host_file_status.h"
#include "platform/host_paths.h"

namespace vr {

std::optional<MovedAsideFile> FindMovedAsideFile(const std::string& Destino) {
  // A name with blanks comes in a pair of quotes, which is no part of it.
  std::string destino = Destino;
  if (destino.size() >= 2 && destino.front() == '"' && destino.back() == '"') {
    destino = destino.substr(1, destino.size() - 2);
  }
  // Without a folder there is no backup name (the transfer refuses such a
  // destination before it moves anything).
  if (EhFTP(destino) || EhHTTP(destino) || EhHTTPS(destino) || platform::FolderPart(destino).empty()) {
    return std::nullopt;
  }
  MovedAsideFile arquivo;
  try {
    bool ausente = false;
    platform::FileStatus visto;
    arquivo.host = HostPath(destino, ausente, visto);
    if (!ausente) {
      if (visto.exists) return std::nullopt;
      platform::FileStatus estado;
      if (platform::StatFileNoFollow(arquivo.host, estado) != ENOENT) return std::nullopt;
    }
    arquivo.backup = NomeBackup(destino);
    arquivo.backupHost = HostPath(arquivo.backup);
  } catch (const InvalidPathName&) {
    return std::nullopt;
  }
  if (platform::IdentifyFile(arquivo.backupHost, arquivo.backupIdentity) != 0) return std::nullopt;
  platform::FileIdentity parcial;
  arquivo.partialBeside = platform::IdentifyFile(PartialDownloadName(arquivo.host), parcial) == 0;
  return arquivo;
}

namespace {

std::mutex installationFilesLock;
std::vector<platform::FileIdentity> installationFiles;

}  // namespace

void SetInstallationFilesUnderBackupNames(std::vector<platform::FileIdentity> files) {
  std::lock_guard<std::mutex> guard(installationFilesLock);
  installationFiles = std::move(files);
}

bool IsInstallationFileUnderBackupName(const std::string& backupHost) {
  std::lock_guard<std::mutex> guard(installationFilesLock);
  platform::FileIdentity identity;
  if (installationFiles.empty() || platform::IdentifyFile(backupHost, identity) != 0) return false;
  return std::any_of(installationFiles.begin(), installationFiles.end(), [&](const platform::FileIdentity& file) {
    return file.device == identity.device && file.inode == identity.inode;
  });
}

int PutBackMovedAsideFile(const MovedAsideFile& Arquivo) {
  if (const int erro = platform::MoveFileNoReplace(Arquivo.backupHost, Arquivo.host); erro != 0) return erro;
  // Only the stopped transfer wrote under the partial name; one that stays
  // (a folder this user may not change) is replaced by the next transfer of
  // the file, which never takes it for a whole file.
  if (Arquivo.partialBeside) static_cast<void>(platform::RemoveFile(PartialDownloadName(Arquivo.host)));
  return 0;
}

}  // namespace vr
