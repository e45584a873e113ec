#pragma once
// A PostgreSQL server of a test: a cluster made with initdb in a temporary
// folder of its own (which the server's user can reach), listening on a free port of 127.0.0.1 only (no
// socket file), stopped by its process id. The server refuses to run as root: a test running as root runs
// initdb and the server as the "postgres" system user that the package makes.
#include <memory>
#include <string>

#include "peers/PeerProcess.h"
#include "support/TempDir.h"

namespace vrtest {

class PostgresPeer {
 public:
  // The superuser of the cluster; every login needs its password
  // (scram-sha-256).
  static constexpr const char* kAdmin = "vradmin";
  static constexpr const char* kAdminPassword = "vradmin-pw";

  PostgresPeer();
  ~PostgresPeer();
  PostgresPeer(const PostgresPeer&) = delete;
  PostgresPeer& operator=(const PostgresPeer&) = delete;

  int Port() const { return process_->Port(); }
  // Runs `sql` with psql as the superuser on `database`, stopping at the
  // first error; throws std::runtime_error when psql fails.
  void RunSql(const std::string& sql, const std::string& database = "postgres") const;

 private:
  TempDir dir_;
  std::string folder_;
  std::string bin_;
  std::unique_ptr<PeerProcess> process_;
  mutable int scripts_ = 0;
};

}  // namespace vrtest
