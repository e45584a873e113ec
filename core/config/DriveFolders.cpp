/*
 * Names in the run log, once each, the host folder that a drive letter or the network root stands
 * for. LogSettings names drive C: and every root whose setting is given. Note collects the roots
 * that data paths stand on, and LogNoted names those not yet named. named_ lasts the object's
 * life, so a root already named is never repeated, while noted_ is emptied by each LogNoted.
 */
#include "core/config/DriveFolders.h"

#include <cerrno>
#include <string>

#include "core/files/uvrUpdFileUtil.h"
#include "core/log/uvrUpdLog.h"
#include "core/system/uvrUpdUtil.h"
#include "platform/host_file_status.h"
#include "platform/host_paths.h"
#include "platform/host_settings.h"

namespace vr {

namespace {

// The item of one root: its folder, where the folder came from and, when it
// is not a folder that can be looked at, why.
std::string RootItem(std::string_view root, const platform::PathRoot& where, std::string_view setting) {
  const std::string folder = platform::RootFolder(where);
  std::string item = std::string(root) + " = pasta \"" + folder + "\" (";
  // The item says which setting gave the folder, or that the default applies, as in "(padrão:
  // VRUPDATE_DRIVE_D não definida)".
  item += platform::SettingGiven(setting) ? std::string(setting) : "padrão: " + std::string(setting) + " não definida";
  item += ")";
  platform::FileStatus estado;
  // ENOENT and ENOTDIR both mean the folder is not there. Any other error is named with its system
  // text, and an entry that exists but is no directory gets its own note.
  if (const int erro = platform::StatFile(folder, estado); erro == ENOENT || erro == ENOTDIR) {
    item += "; a pasta não existe";
  } else if (erro != 0) {
    item += "; a pasta não pode ser examinada: " + MensagemErroSistema(erro);
  } else if (!estado.isDirectory) {
    item += "; não é uma pasta";
  }
  return item;
}

std::string DriveSetting(char letter) { return std::string("VRUPDATE_DRIVE_") + letter; }

}  // namespace

void DriveFolders::LogSettings(TvrUpdLog& log) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (letter == 'C' || platform::SettingGiven(DriveSetting(letter))) LogDrive(log, letter);
  }
  if (platform::SettingGiven("VRUPDATE_UNC_ROOT")) LogNetwork(log);
}

void DriveFolders::Note(std::string_view path) {
  if (EhFTP(path) || EhHTTP(path) || EhHTTPS(path) || EhKVS(path)) return;
  std::string unwrapped;
  if (platform::PathWithoutPrefix(path, unwrapped) != 0) return;  // names no file: no drive either
  const platform::PathRoot root = platform::RootOf(unwrapped);
  if (root.kind == platform::PathRootKind::Network) {
    networkNoted_ = true;
  } else if (root.kind == platform::PathRootKind::Drive && root.drive >= 'A' && root.drive <= 'Z') {
    noted_.set(static_cast<std::size_t>(root.drive - 'A'));
  }
}

void DriveFolders::LogNoted(TvrUpdLog& log) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (noted_.test(static_cast<std::size_t>(letter - 'A'))) LogDrive(log, letter);
  }
  if (networkNoted_) LogNetwork(log);
  noted_.reset();
  networkNoted_ = false;
}

void DriveFolders::LogDrive(TvrUpdLog& log, char letter) {
  const auto index = static_cast<std::size_t>(letter - 'A');
  if (named_.test(index)) return;
  named_.set(index);
  log.AdicionarItem(RootItem(std::string("Unidade ") + letter + ":", {platform::PathRootKind::Drive, letter, 2},
                             DriveSetting(letter)));
}

void DriveFolders::LogNetwork(TvrUpdLog& log) {
  if (networkNamed_) return;
  networkNamed_ = true;
  log.AdicionarItem(RootItem("Caminhos de rede (\\\\servidor\\...)", {platform::PathRootKind::Network, '\0', 2},
                             "VRUPDATE_UNC_ROOT"));
}

}  // namespace vr
