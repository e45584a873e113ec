/*
 * Builds a FileIdentity from a stat result: device, inode, size, change time to the nanosecond,
 * and owner, each widened to the struct's fixed-width fields.
 */
#include "platform/host_file_identity.h"

#include <sys/stat.h>

namespace platform {

FileIdentity IdentityOfStatus(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_ctim.tv_sec),
                      static_cast<std::int64_t>(st.st_ctim.tv_nsec), static_cast<std::int64_t>(st.st_uid)};
}

}  // namespace platform
