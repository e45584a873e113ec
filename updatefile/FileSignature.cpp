/*
 * Produces the 12-byte file signatures that identify file versions in update files.
 * ReadFileSignature decodes one from raw bytes, and GetHostFileSignature builds one from a file on
 * disk: it finds the size by seeking to the end, rewinds, then computes the CRC over the whole
 * stream.
 */
#include "updatefile/FileSignature.h"

#include <iostream>
#include <memory>

#include "core/files/Common.h"
#include "core/system/Exception.h"
#include "core/system/uvrUpdUtil.h"
#include "core/system/HostPath.h"
#include "platform/host_file_open.h"
#include "platform/host_file_streams.h"
#include "platform/host_paths.h"

namespace vr {

namespace {
// Least significant byte first; bytes 01 02 00 00 give 0x0201 = 513.
std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
}  // namespace

TFileSignature ReadFileSignature(const unsigned char* Bytes) {
  return TFileSignature{Le32(Bytes), Le32(Bytes + 4), Le32(Bytes + 8)};
}

TFileSignature GetHostFileSignature(const std::string& HostPath) {
  std::unique_ptr<std::iostream> file;
  if (const int error = platform::OpenStream(HostPath, platform::OpenPolicy{.followLinks = true}, file); error != 0) {
    throw Exception(MensagemErroSistema(error));
  }
  file->seekg(0, std::ios::end);
  const std::streamoff size = file->tellg();
  file->seekg(0, std::ios::beg);
  // A negative tellg or a failed seek leaves the size unknown, so no CRC is taken.
  if (size < 0 || !*file) throw Exception("Cannot read the file " + HostPath + ".");
  TFileSignature signature;
  signature.CRC = CRC32Stream(*file);
  // A 5 GiB size, 0x140000000, splits into SizeHigh 1 and SizeLow 0x40000000.
  signature.SizeHigh = static_cast<std::uint32_t>(static_cast<std::uint64_t>(size) >> 32);
  signature.SizeLow = static_cast<std::uint32_t>(static_cast<std::uint64_t>(size));
  return signature;
}

TFileSignature GetFileSignature(const std::string& FileName) {
  return GetHostFileSignature(HostPath(FileName));
}

}  // namespace vr
