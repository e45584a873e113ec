#pragma once
// Shared libraries loaded at run time.
#include <memory>
#include <string>

namespace platform {

class SharedLibrary {
 public:
  // Loads `file`: a path, or a bare name found by the system's library
  // search. Null when it cannot be loaded.
  static std::unique_ptr<SharedLibrary> Open(const std::string& file);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The address of an exported symbol; null when it is not exported.
  void* Symbol(const std::string& name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace platform
