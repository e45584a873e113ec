/*
 * Keeps one process-wide table of named data blocks behind a single mutex. RegisterResource adds
 * an entry or replaces the data of the one whose name matches, and FindResource scans for a
 * matching name. Each entry holds a span into the caller's storage, not a copy of the bytes.
 */
#include "platform/embedded_resources.h"

#include <mutex>
#include <string>
#include <vector>

namespace platform {

namespace {

struct Entry {
  std::string name;
  std::span<const unsigned char> data;
};

struct Table {
  std::mutex mutex;
  std::vector<Entry> entries;
};

// Built on first use: resource libraries register from their own static
// initialisers, whose order against this file's is not defined.
Table& TheTable() {
  static Table table;
  return table;
}

// Returns false at once when the lengths differ, then compares byte by byte with only a to z
// folded to upper case. So "Icon" and "ICON" match, while any other byte must be equal.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

void RegisterResource(std::string_view name, const unsigned char* data, std::size_t size) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.mutex);
  for (Entry& entry : table.entries) {
    if (SameName(entry.name, name)) {
      // Only the data is replaced: the entry keeps the spelling of the name it was first
      // registered under.
      entry.data = {data, size};
      return;
    }
  }
  table.entries.push_back(Entry{std::string(name), {data, size}});
}

std::optional<std::span<const unsigned char>> FindResource(std::string_view name) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.mutex);
  for (const Entry& entry : table.entries) {
    if (SameName(entry.name, name)) return entry.data;
  }
  return std::nullopt;
}

}  // namespace platform
