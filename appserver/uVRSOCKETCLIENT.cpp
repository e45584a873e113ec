/*
 * Loads the outside cipher library once per process and binds its two exports to function
 * pointers, which Cypher and UnCypher call only after checking that they were found. Both
 * constructors open the library and then call Bind. A missing library or export leaves the pointer
 * null, so the call throws instead of jumping through a null pointer. SocketClient and
 * ReplaceSocketClient share one instance under one mutex, and SocketClient creates it on first
 * request when none is set.
 */
#include "appserver/uVRSOCKETCLIENT.h"

#include <mutex>

#include "core/system/Exception.h"
#include "platform/host_system.h"

namespace vr {

namespace {

// One lock covers both the lazy creation in SocketClient and the swap in ReplaceSocketClient, so
// two first calls never build two instances.
std::mutex clientLock;
std::unique_ptr<TVRSOCKETCLIENT> client;

}  // namespace

TVRSOCKETCLIENT::TVRSOCKETCLIENT() {
  library_ = platform::SharedLibrary::Open(platform::ExecutableFolder() + "/" + kSocketClientDllName);
  // Falls back to the bare name so that the system's library search runs when the program's folder
  // has no copy.
  if (!library_) library_ = platform::SharedLibrary::Open(kSocketClientDllName);
  Bind();
}

TVRSOCKETCLIENT::TVRSOCKETCLIENT(const std::string& file) {
  if (file.empty()) return;  // the empty name would be the program itself
  library_ = platform::SharedLibrary::Open(file);
  Bind();
}

void TVRSOCKETCLIENT::Bind() {
  if (!library_) return;
  cypher_ = reinterpret_cast<CypherFunction>(library_->Symbol("Cypher"));
  unCypher_ = reinterpret_cast<CypherFunction>(library_->Symbol("UnCypher"));
}

std::int32_t TVRSOCKETCLIENT::Cypher(std::uint8_t* input, std::int32_t inputLength, std::uint8_t* output,
                                     std::int32_t* outputLength) const {
  if (cypher_ == nullptr) throw Exception("A dll VRSOCKETCLIENT.DLL não foi localizada.");
  return cypher_(input, inputLength, output, outputLength);
}

std::int32_t TVRSOCKETCLIENT::UnCypher(std::uint8_t* input, std::int32_t inputLength, std::uint8_t* output,
                                       std::int32_t* outputLength) const {
  if (unCypher_ == nullptr) throw Exception("A dll VRSOCKETCLIENT.DLL não foi localizada.");
  return unCypher_(input, inputLength, output, outputLength);
}

TVRSOCKETCLIENT& SocketClient() {
  std::lock_guard<std::mutex> guard(clientLock);
  if (!client) client = std::make_unique<TVRSOCKETCLIENT>();
  return *client;
}

void ReplaceSocketClient(std::unique_ptr<TVRSOCKETCLIENT> replacement) {
  std::lock_guard<std::mutex> guard(clientLock);
  client = std::move(replacement);
}

}  // namespace vr
