#pragma once
// A stream on a temporary file of its own, which is deleted with the stream.
#include <iostream>
#include <memory>
#include <string>

namespace vr {

class TTemporaryFileStream : public std::iostream {
 public:
  // A new, empty file in Folder (a path in the system's form; the current
  // folder when empty), named after the first three letters of the program's
  // file name. A file that cannot be created raises vr::Exception.
  explicit TTemporaryFileStream(const std::string& Folder);
  // Closes and deletes the file, unless Discard did; errors are ignored.
  ~TTemporaryFileStream() override;
  TTemporaryFileStream(const TTemporaryFileStream&) = delete;
  TTemporaryFileStream& operator=(const TTemporaryFileStream&) = delete;

  // Host path of the file.
  const std::string& FileName() const { return fileName_; }
  // Size of the file (what has been written so far). Raises vr::Exception
  // when what was written cannot all be stored.
  std::int64_t Size();
  // Closes and deletes the file now; answers 0 or the error number of the
  // deletion, so that a caller can deal with a file left behind. The stream
  // is not used afterwards.
  int Discard();

 private:
  std::unique_ptr<std::iostream> file_;
  std::string fileName_;
  bool discarded_ = false;
};

}  // namespace vr
