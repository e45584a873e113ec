/*
 * Keeps one list of linked data for the whole process: ResourceRegistration objects add to it as
 * they are built, and FindResource searches it from the front. One mutex guards the list for both.
 */
#include "platform/host_resources.h"

#include <mutex>
#include <vector>

#include "platform/host_text.h"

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

}  // namespace

ResourceRegistration::ResourceRegistration(const char* type, const char* name, const unsigned char* data,
                                           std::size_t size) {
  std::lock_guard<std::mutex> guard(TableMutex());
  Table().push_back(Resource{type, name, std::span<const unsigned char>(data, size)});
}

std::optional<std::span<const unsigned char>> FindResource(std::string_view type, std::string_view name) {
  std::lock_guard<std::mutex> guard(TableMutex());
  for (const Resource& resource : Table()) {
    // The first match in registration order wins, so if one type and name were registered twice,
    // which one is found depends on the order of static initialisation across files.
    if (SameAsciiIgnoringCase(resource.type, type) && SameAsciiIgnoringCase(resource.name, name)) return resource.data;
  }
  return std::nullopt;
}

}  // namespace platform
