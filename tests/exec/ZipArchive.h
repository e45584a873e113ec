#pragma once
// Archives the tests make with libzip, entry by entry, with names and
// attributes as other platforms' archivers write them.
#include <ctime>
#include <string>
#include <vector>

namespace vrtest {

struct ZipEntry {
  std::string name;  // raw bytes, as stored
  std::string data;
  enum Kind { File, Folder, Link } kind = File;
  bool dosName = false;  // an 8-bit name of the DOS code page, made on a DOS/Windows machine
  bool stored = false;   // not compressed
  std::time_t modified = 0;  // the entry's date (0: when the archive is made)
};

// Writes the archive; fails the test when libzip refuses.
void MakeZip(const std::string& path, const std::vector<ZipEntry>& entries);

}  // namespace vrtest
