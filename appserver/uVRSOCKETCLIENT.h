#pragma once
// The outside cipher library of the socket traffic, "VRSOCKETCLIENT.DLL",
// looked for beside the program first, then by the system's library search.
// Its two exports, on this 64-bit host:
//   extern "C" int32_t Cypher(uint8_t* input, int32_t inputLength,
//                             uint8_t* output, int32_t* outputLength);
//   extern "C" int32_t UnCypher(uint8_t* input, int32_t inputLength,
//                               uint8_t* output, int32_t* outputLength);
// The transport hands the same buffer as input and output: the library works
// in place and keeps the length; the result and *outputLength are not used.
// Without the library the traffic goes plain.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host_library.h"

namespace vr {

inline constexpr const char* kSocketClientDllName = "VRSOCKETCLIENT.DLL";

class TVRSOCKETCLIENT {
 public:
  using CypherFunction = std::int32_t (*)(std::uint8_t*, std::int32_t, std::uint8_t*, std::int32_t*);

  // Loads the library from the program's folder, else through the system's
  // search.
  TVRSOCKETCLIENT();
  // Loads the library from `file` (a path); an empty name or a file that
  // cannot be loaded leaves no library.
  explicit TVRSOCKETCLIENT(const std::string& file);

  bool DllCarregada() const { return library_ != nullptr; }
  // Call the export; "A dll VRSOCKETCLIENT.DLL não foi localizada." when the
  // library has no such export.
  std::int32_t Cypher(std::uint8_t* input, std::int32_t inputLength, std::uint8_t* output,
                      std::int32_t* outputLength) const;
  std::int32_t UnCypher(std::uint8_t* input, std::int32_t inputLength, std::uint8_t* output,
                        std::int32_t* outputLength) const;

 private:
  void Bind();
  std::unique_ptr<platform::SharedLibrary> library_;
  CypherFunction cypher_ = nullptr;
  CypherFunction unCypher_ = nullptr;
};

// The process's one instance, loaded on first use.
TVRSOCKETCLIENT& SocketClient();
// Puts another instance in its place (a test's library); null loads the
// library again the usual way.
void ReplaceSocketClient(std::unique_ptr<TVRSOCKETCLIENT> client);

}  // namespace vr
