#include "exec/ZipArchive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>

namespace vrtest {

void MakeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr) << "zip_open " << error;
  for (const ZipEntry& entry : entries) {
    const zip_flags_t encoding = entry.dosName ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_UTF_8;
    zip_int64_t index = -1;
    if (entry.kind == ZipEntry::Folder) {
      index = zip_dir_add(zip, entry.name.c_str(), encoding);
    } else {
      zip_source_t* source = zip_source_buffer(zip, entry.data.data(), entry.data.size(), 0);
      ASSERT_NE(source, nullptr);
      index = zip_file_add(zip, entry.name.c_str(), source, encoding | ZIP_FL_OVERWRITE);
      if (index < 0) zip_source_free(source);
    }
    ASSERT_GE(index, 0) << entry.name << ": " << zip_strerror(zip);
    const auto i = static_cast<zip_uint64_t>(index);
    if (entry.kind == ZipEntry::Link) {
      ASSERT_EQ(zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_UNIX, 0120777u << 16), 0);
    } else if (entry.dosName) {
      ASSERT_EQ(zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_DOS, 0), 0);
    }
    if (entry.modified != 0) {
      ASSERT_EQ(zip_file_set_mtime(zip, i, entry.modified, 0), 0);
    }
    if (entry.stored) {
      ASSERT_EQ(zip_set_file_compression(zip, i, ZIP_CM_STORE, 0), 0);
    }
  }
  ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

}  // namespace vrtest
