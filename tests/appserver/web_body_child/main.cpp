// A program of ours that makes one call over the HTTP connection and tells
// how much memory it took, so that a test can bound the peak of a reply
// without end from outside the test process.
//   vr_web_body_child <URL> <method> <result file>
// The result file gets three lines: the call's error text (empty when it
// succeeded), the resident memory before the call and the peak resident
// memory at the end, in kB, as /proc/self/status gives them.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ServerScript.h"
#include "appserver/uvrSCONNECT.h"
#include "support/ProcessMemory.h"

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  std::string error;
  long before = -1;
  try {
    vr::TWebConnection connection;
    connection.SetServerGUID(vrtest::kGuidServidor);
    connection.SetURL(argv[1]);
    connection.SetConnected(true);
    before = vrtest::StatusKilobytes("VmRSS");
    vr::CallMethod(connection.ServerObject(), argv[2], {});
  } catch (const std::exception& e) {
    error = e.what();
  }
  const long peak = vrtest::StatusKilobytes("VmHWM");
  std::ofstream(std::string(argv[3]) + ".part") << error << "\n" << before << "\n" << peak << "\n";
  std::rename((std::string(argv[3]) + ".part").c_str(), argv[3]);
  return 0;
}
