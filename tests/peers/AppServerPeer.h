#pragma once
// The application-server peer of the tests (appserver_peer.py): a script of
// objects and answers, and the log of what it received.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/PeerProcess.h"

namespace vrtest {

class AppServerPeer {
 public:
  // Writes `script` (JSON text) into `folder` and starts the peer with it;
  // `options` are more arguments (--http, --cipher, --cert, ...).
  AppServerPeer(const std::string& folder, const std::string& script, const std::vector<std::string>& options = {});

  int Port() const { return process_->Port(); }
  // "127.0.0.1:<port>"
  std::string Address() const { return "127.0.0.1:" + std::to_string(Port()); }
  // scheme + "://127.0.0.1:<port>" + path
  std::string Url(const std::string& path, bool https = false) const;
  void Stop() { process_->Stop(); }

  // Every line of the log so far.
  std::vector<nlohmann::json> Log() const;
  // Waits (at most 60 s) until the peer has logged `count` blocks; what
  // the connection sent last may still be on its way when a test looks.
  void WaitForBlocks(std::size_t count) const;
  // The blocks received, in order (lines with a "word").
  std::vector<nlohmann::json> Blocks() const;
  // The words of the blocks received ("0xDA04", ...).
  std::vector<std::string> Words() const;
  // The methods invoked (names of the 0xDA02 blocks), in order.
  std::vector<std::string> Invoked() const;

 private:
  std::string log_;
  std::unique_ptr<PeerProcess> process_;
};

}  // namespace vrtest
