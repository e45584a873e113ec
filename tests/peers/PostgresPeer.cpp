#include "peers/PostgresPeer.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vrtest {

namespace {

namespace fs = std::filesystem;

// The bin folder of the newest PostgreSQL installed by the packages.
std::string PostgresBin() {
  std::string best;
  int bestVersion = -1;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const fs::path bin = entry.path() / "bin";
    const int version = std::atoi(entry.path().filename().c_str());
    if (version > bestVersion && fs::exists(bin / "initdb") && fs::exists(bin / "postgres")) {
      best = bin.string();
      bestVersion = version;
    }
  }
  if (best.empty())
    throw std::runtime_error("PostgreSQL is not installed (scripts/install-deps installs it)");
  return best;
}

// argv run as the "postgres" system user when this process is root.
std::vector<std::string> AsServerUser(std::vector<std::string> argv) {
  if (::geteuid() != 0) return argv;
  std::vector<std::string> wrapped = {"/usr/bin/setpriv", "--reuid=postgres", "--regid=postgres",
                                      "--init-groups", "--"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

// Hands `path` to the "postgres" system user when this process is root.
void GiveToServerUser(const std::string& path) {
  if (::geteuid() != 0) return;
  const passwd* user = ::getpwnam("postgres");
  if (user == nullptr) throw std::runtime_error("the postgres system user is missing");
  if (::chown(path.c_str(), user->pw_uid, user->pw_gid) != 0)
    throw std::runtime_error("cannot chown " + path);
}

}  // namespace

PostgresPeer::PostgresPeer() : folder_(dir_.Path()), bin_(PostgresBin()) {
  const std::string data = folder_ + "/pgdata";
  const std::string passwordFile = folder_ + "/pgpassword";
  fs::create_directory(data);
  std::ofstream(passwordFile) << kAdminPassword << "\n";
  // The server's user must reach this folder, made for the server alone.
  ::chmod(folder_.c_str(), 0711);
  ::chmod(passwordFile.c_str(), 0644);
  GiveToServerUser(data);
  const int initdb =
      RunToEnd(AsServerUser({bin_ + "/initdb", "-D", data, "-N", "-U", kAdmin, "--pwfile=" + passwordFile,
                             "-A", "scram-sha-256", "-E", "UTF8", "--locale=C"}));
  if (initdb != 0) throw std::runtime_error("initdb failed");
  // The port was free a moment ago; another test may take it first.
  int port = 0;
  for (int attempt = 1; !process_; ++attempt) {
    port = FreePort();
    try {
      process_ = std::make_unique<PeerProcess>(
          AsServerUser({bin_ + "/postgres", "-D", data, "-p", std::to_string(port), "-c",
                        "listen_addresses=127.0.0.1", "-c", "unix_socket_directories=", "-c", "fsync=off",
                        "-c", "full_page_writes=off", "-c", "shared_buffers=16MB", "-c",
                        "max_connections=20"}),
          port, folder_ + "/postgres.log", std::chrono::seconds(120));
    } catch (const std::runtime_error&) {
      if (attempt == 3) throw;
    }
  }
  // The port opens while the server still starts up.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    if (RunToEnd({bin_ + "/pg_isready", "-q", "-h", "127.0.0.1", "-p", std::to_string(port)}) == 0) break;
    if (std::chrono::steady_clock::now() > limit) throw std::runtime_error("PostgreSQL does not accept connections");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

PostgresPeer::~PostgresPeer() {
  // The fast shutdown: sessions still open are ended.
  if (process_) process_->Stop(SIGINT, std::chrono::seconds(10));
}

void PostgresPeer::RunSql(const std::string& sql, const std::string& database) const {
  const std::string script = folder_ + "/script" + std::to_string(++scripts_) + ".sql";
  std::ofstream(script) << sql;
  const std::string connection = "host=127.0.0.1 port=" + std::to_string(Port()) + " user=" + kAdmin +
                                 " password=" + kAdminPassword + " dbname=" + database +
                                 " client_encoding=UTF8";
  if (RunToEnd({bin_ + "/psql", "-q", "-X", "-v", "ON_ERROR_STOP=1", "-d", connection, "-f", script}) != 0) {
    throw std::runtime_error("psql failed on " + script);
  }
}

}  // namespace vrtest
