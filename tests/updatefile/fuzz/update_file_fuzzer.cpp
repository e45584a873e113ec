// libFuzzer target: any bytes as the payload of an update file with a sound
// container, applied to a temporary folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "builders/UpdateFileBuilder.h"
#include "support/TempDir.h"
#include "updatefile/DoUpdate.h"
#include "updatefile/UpdateGlobals.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static vrtest::TempDir root;
  const std::string base = root.Path() + "/app";
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  vrtest::WriteFile(base + "/a.dll", "old library");
  vr::BaseDir = base + "/";
  vrtest::ContainerOptions options;
  options.allOrNothing = size > 0 && (data[0] & 1) != 0;
  const std::string payload(reinterpret_cast<const char*>(data), size);
  vrtest::WriteFile(root.Path() + "/changes.upd", vrtest::MakeContainer(payload, options));
  try {
    vr::ApplyUpdateFile(root.Path() + "/changes.upd");
  } catch (const vr::Exception&) {
  }
  return 0;
}
