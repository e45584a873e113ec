#include "platform/host_resources.h"

#include <mutex>
#include <vector>

namespace platform {
namespace {

struct Resource {
  std::string_view type;
  std::string_view name;
  std::span<const unsigned char> data;
};

// Function-local statics: registrations run during static initialisation, in
// no fixed order with respect to other translation units.
std::mutex& TableMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<Resource>& Table() {
  static std::vector<Resource> table;
  return table;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

ResourceRegistration::ResourceRegistration(const char* type, const char* name, const unsigned char* data,
                                           std::size_t size) {
  std::lock_guard<std::mutex> guard(TableMutex());
  Table().push_back(Resource{type, name, std::span<const unsigned char>(data, size)});
}

std::optional<std::span<const unsigned char>> FindResource(std::string_view type, std::string_view name) {
  std::lock_guard<std::mutex> guard(TableMutex());
  for (const Resource& resource : Table()) {
    if (SameIgnoringCase(resource.type, type) && SameIgnoringCase(resource.name, name)) return resource.data;
  }
  return std::nullopt;
}

}  // namespace platform
