// A test program of this folder ends only once the connection threads that
// its tests gave up have ended. A worker given up at a time-out or a
// deadline runs on until its peer goes (each test stops its peers at its
// end); one still running while the program ends would use the program's
// static objects after their destruction, or be half way out of the C
// library when the leak check looks at the threads.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "appserver/uvrUpdConexaoVr4.h"

namespace {

class ConnectionThreadsEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (vr::ConnectionThreadsRunning() > 0 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(vr::ConnectionThreadsRunning(), 0u) << "connection threads still run as the program ends";
  }
};

::testing::Environment* const connectionThreadsEnd = ::testing::AddGlobalTestEnvironment(new ConnectionThreadsEnd);

}  // namespace
