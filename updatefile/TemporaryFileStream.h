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
  // Closes and deletes the file; errors are ignored.
  ~TTemporaryFileStream() override;
  TTemporaryFileStream(const TTemporaryFileStream&) = delete;
  TTemporaryFileStream& operator=(const TTemporaryFileStream&) = delete;

  // Host path of the file.
  const std::string& FileName() const { return fileName_; }
  // Size of the file (what has been written so far). Raises vr::Exception
  // when what was written cannot all be stored.
  std::int64_t Size();

 private:
  std::unique_ptr<std::iostream> file_;
  std::string fileName_;
};

}  // namespace vr
