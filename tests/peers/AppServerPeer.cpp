/*
 * Starts the Python application-server peer with a JSON script and reads back the log it writes,
 * one JSON value per line. Each constructor gives its peer numbered script, log and error files of
 * its own in the folder. Every reader parses the whole log again on each call; Blocks keeps the
 * lines that have a word, and Words and Invoked draw on those.
 */
#include "peers/AppServerPeer.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace vrtest {

AppServerPeer::AppServerPeer(const std::string& folder, const std::string& script,
                             const std::vector<std::string>& options) {
  // Each peer its own files: peers may share a folder, and each one's log
  // tells only what that peer received.
  static int count = 0;
  // The static counter numbers peers across the test program, so two peers in one folder get
  // appserver-peer-1 and appserver-peer-2.
  const std::string name = folder + "/appserver-peer-" + std::to_string(++count);
  log_ = name + ".log";
  const std::string scriptFile = name + ".json";
  // The temporary stream writes and closes the script at the end of this statement, before the
  // peer starts and reads it.
  std::ofstream(scriptFile) << script;
  std::vector<std::string> argv = {kPython, PeerScript("appserver_peer.py"), "--script", scriptFile, "--log", log_};
  argv.insert(argv.end(), options.begin(), options.end());
  process_ = std::make_unique<PeerProcess>(argv, name + ".err");
}

std::string AppServerPeer::Url(const std::string& path, bool https) const {
  return std::string(https ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port()) + path;
}

std::vector<nlohmann::json> AppServerPeer::Log() const {
  std::vector<nlohmann::json> lines;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) {
    // Empty lines are skipped; every other line must hold exactly one whole JSON value.
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

void AppServerPeer::WaitForBlocks(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Checks every 20 ms and returns without error after 60 s, so the caller still has to check the
  // count itself.
  while (Blocks().size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<nlohmann::json> AppServerPeer::Blocks() const {
  std::vector<nlohmann::json> blocks;
  for (auto& line : Log()) {
    if (line.contains("word")) blocks.push_back(line);
  }
  return blocks;
}

std::vector<std::string> AppServerPeer::Words() const {
  std::vector<std::string> words;
  for (auto& b : Blocks()) words.push_back(b["word"].get<std::string>());
  return words;
}

std::vector<std::string> AppServerPeer::Invoked() const {
  std::vector<std::string> names;
  for (auto& b : Blocks()) {
    // operator[] on a missing method gives null, so a block without a method is listed as "?" and
    // the order is kept.
    if (b["word"] == "0xDA02") names.push_back(b["method"].is_null() ? "?" : b["method"].get<std::string>());
  }
  return names;
}

}  // namespace vrtest
