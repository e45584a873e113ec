/*
 * Builds the handed-over-lists setting from SHA-256 digests of the named content, and writes lists
 * that the test process itself then takes.
 */
#include "support/HandedOverLists.h"

#include <openssl/sha.h>
#include <stdlib.h>

#include <cstdio>
#include <stdexcept>

#include "core/tables/HandedOverLists.h"
#include "core/system/HostPath.h"
#include "support/TempDir.h"

namespace vrtest {

namespace {

// Lowercase hex of the digest, two digits per byte, so 64 characters.
std::string Sha256(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  char two[3];
  for (const unsigned char byte : digest) {
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  return hex;
}

// The path as the programs name it: the folder from the running program's
// own path, which has no link in it.
std::string ProgramsPath(const std::string& hostPath) {
  const auto slash = hostPath.rfind('/');
  // Only the folder is resolved; the file name is kept as given.
  char* folder = ::realpath(hostPath.substr(0, slash).c_str(), nullptr);
  if (folder == nullptr) throw std::runtime_error("no folder for " + hostPath);
  std::string path = std::string(folder) + hostPath.substr(slash);
  ::free(folder);
  return path;
}

}  // namespace

// One "digest:path" entry per list, in the map's sorted order and joined by newlines; an empty map
// gives no entry at all.
std::string HandedOverListsVariable(const std::map<std::string, std::string>& contentByPath) {
  std::string value;
  for (const auto& [path, content] : contentByPath) {
    if (!value.empty()) value += '\n';
    value += Sha256(content) + ":" + ProgramsPath(path);
  }
  return value.empty() ? std::string() : "VRUPDATE_HANDED_OVER_LISTS=" + value;
}

void WriteHandedOverList(const std::string& hostPath, const std::string& content) {
  WriteFile(hostPath, content);
  // Registered with the same content that was written.
  vr::RegisterHandedOverList(vr::HostPath(hostPath), content);
}

}  // namespace vrtest
