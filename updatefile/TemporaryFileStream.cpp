#include "updatefile/TemporaryFileStream.h"

#include <cerrno>

#include "core/system/Exception.h"
#include "core/system/uvrUpdUtil.h"
#include "core/system/HostPath.h"
#include "platform/host_file_replace.h"
#include "platform/host_file_status.h"
#include "platform/host_paths.h"
#include "platform/host_system.h"

namespace vr {

TTemporaryFileStream::TTemporaryFileStream(const std::string& Folder) : std::iostream(nullptr) {
  const std::string folder = Folder.empty() ? std::string(".") : HostPath(Folder);
  const std::string prefix(platform::NamePart(platform::ExecutablePath()).substr(0, 3));
  if (const int error = platform::CreateUniqueFile(folder, prefix, fileName_, &file_); error != 0) {
    throw Exception("Cannot create a temporary file in " + Folder + ": " + MensagemErroSistema(error));
  }
  rdbuf(file_->rdbuf());
}

TTemporaryFileStream::~TTemporaryFileStream() { Discard(); }

int TTemporaryFileStream::Discard() {
  if (discarded_) return 0;
  discarded_ = true;
  rdbuf(nullptr);
  file_.reset();
  const int error = platform::RemoveUnlessReadOnly(fileName_);
  return error == ENOENT ? 0 : error;
}

std::int64_t TTemporaryFileStream::Size() {
  // The last bytes written may still wait in the buffer: when the disk is
  // full they never reach the file, and a shorter file must not pass for the
  // whole.
  flush();
  std::streambuf* file = rdbuf();
  const auto here = file->pubseekoff(0, std::ios::cur, std::ios::in);
  const auto last = file->pubseekoff(0, std::ios::end, std::ios::in);
  if (!*this || here < 0 || last < 0) throw Exception("Cannot write the temporary file " + fileName_);
  file->pubseekpos(here, std::ios::in);
  return static_cast<std::int64_t>(last);
}

}  // namespace vr
