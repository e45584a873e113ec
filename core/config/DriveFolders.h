#pragma once
// The host folders that the drive letters and the network paths of a run
// stand for, named in its run log: the folder, whether its setting gave it or
// it is the default, and whether it is there. A path of the data that leads
// nowhere is then read beside the folder it was looked for in.
#include <bitset>
#include <string_view>

namespace vr {

class TvrUpdLog;

// One per run log: each drive and the network root is named once in it.
class DriveFolders {
 public:
  // The settings block: an item for drive C: (the drive of a path rooted
  // without a letter, and of the Windows folder by default), for every other
  // drive whose setting VRUPDATE_DRIVE_<L> is given, and for the network root
  // when VRUPDATE_UNC_ROOT is given.
  void LogSettings(TvrUpdLog& log);
  // Notes the drive, or the network root, that a path text of the data
  // stands on; a relative path, a host path, a text that names no file and a
  // server string of FTP, HTTP(S) or the distribution service stand on none.
  void Note(std::string_view path);
  // An item for every drive, and the network root, noted and not named yet.
  void LogNoted(TvrUpdLog& log);

 private:
  void LogDrive(TvrUpdLog& log, char letter);
  void LogNetwork(TvrUpdLog& log);

  std::bitset<26> named_, noted_;
  bool networkNamed_ = false, networkNoted_ = false;
};

}  // namespace vr
