/*
 * Keeps a process-wide map from a list's host path to the SHA-256 hex digest of the bytes last
 * saved there, guarded by one mutex. RegisterHandedOverList fills the map on save, and
 * IsHandedOverList checks what was read against it. HandedOverListsEntry turns the map into an
 * environment entry for a started program. That program's TakeHandedOverLists reads the entry back
 * through ParseHandedOverLists and merges it. Digests are computed before the lock is taken, so
 * hashing never blocks other threads.
 */
#include "core/tables/HandedOverLists.h"

#include <openssl/evp.h>

#include <mutex>

#include "core/system/Exception.h"
#include "platform/host_settings.h"

namespace vr {

namespace {

// This one mutex guards every access to the map, reads included.
std::mutex registryMutex;
// A function-local static, so the map is built on its first use.
std::map<std::string, std::string>& Registry() {
  static std::map<std::string, std::string> digests;
  return digests;
}

// Only lower-case hex digits pass, matching what Sha256Hex writes; the caller checks the length
// separately.
bool IsLowerHex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // A failure of the digest engine raises vr::Exception and never yields an empty digest.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw Exception("SHA-256 indisponível");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * size);
  for (unsigned int i = 0; i < size; ++i) {
    // The high nibble comes first: byte 0x3A gives "3a".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

void RegisterHandedOverList(const std::string& hostPath, std::string_view bytes) {
  std::string digest = Sha256Hex(bytes);
  std::lock_guard<std::mutex> guard(registryMutex);
  // A later save to the same path replaces the older digest.
  Registry()[hostPath] = std::move(digest);
}

bool IsHandedOverList(const std::string& hostPath, std::string_view bytes) {
  const std::string digest = Sha256Hex(bytes);
  std::lock_guard<std::mutex> guard(registryMutex);
  const auto it = Registry().find(hostPath);
  // A path that was never registered is refused just as changed content is.
  return it != Registry().end() && it->second == digest;
}

bool HasHandedOverList(const std::string& hostPath) {
  std::lock_guard<std::mutex> guard(registryMutex);
  return Registry().contains(hostPath);
}

std::string HandedOverListsEntry() {
  std::lock_guard<std::mutex> guard(registryMutex);
  if (Registry().empty()) return std::string();
  return std::string(kHandedOverListsSetting) + "=" + FormatHandedOverLists(Registry());
}

void TakeHandedOverLists() {
  std::string value;
  // With no setting present the registry is left as it was.
  if (!platform::TakeSetting(kHandedOverListsSetting, value)) return;
  std::map<std::string, std::string> handed = ParseHandedOverLists(value);
  std::lock_guard<std::mutex> guard(registryMutex);
  // Handed-over digests overwrite any already registered for the same path.
  for (auto& [path, digest] : handed) Registry()[path] = std::move(digest);
}

void ForgetHandedOverLists() {
  std::lock_guard<std::mutex> guard(registryMutex);
  Registry().clear();
}

std::string FormatHandedOverLists(const std::map<std::string, std::string>& digestByPath) {
  std::string text;
  for (const auto& [path, digest] : digestByPath) {
    // Lines are separated, not terminated, so the text never ends with a line feed.
    if (!text.empty()) text += '\n';
    text += digest;
    text += ':';
    for (const char c : path) {
      // Escaping "%" itself keeps a literal "%0A" in a path apart from an escaped line feed:
      // "a%0A" is written "a%250A".
      if (c == '%') {
        text += "%25";
      } else if (c == '\n') {
        text += "%0A";
      } else {
        text += c;
      }
    }
  }
  return text;
}

std::map<std::string, std::string> ParseHandedOverLists(std::string_view text) {
  std::map<std::string, std::string> digests;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const size_t colon = line.find(':');
    // 64 is the hex length of a SHA-256 digest. Only the first colon is looked at, so the path
    // after it may hold colons.
    if (colon != 64 || !IsLowerHex(line.substr(0, colon))) continue;
    std::string path;
    bool valid = true;
    for (size_t i = colon + 1; i < line.size() && valid; ++i) {
      if (line[i] != '%') {
        path += line[i];
      } else if (line.substr(i, 3) == "%25") {
        path += '%';
        i += 2;
      } else if (line.substr(i, 3) == "%0A") {
        path += '\n';
        i += 2;
      } else {
        valid = false;
      }
    }
    // Empty paths are dropped, and a path that repeats keeps the digest of its last line.
    if (valid && !path.empty()) digests[path] = std::string(line.substr(0, colon));
  }
  return digests;
}

}  // namespace vr
