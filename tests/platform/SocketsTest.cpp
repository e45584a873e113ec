// The one reading of a host a user writes: four dotted groups, decimal.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/host_sockets.h"

namespace {

TEST(DottedHostTest, GroupsAreDecimal) {
  const struct {
    const char* text;
    bool address;
    const char* dotted;  // its plain form, when it is an address
  } rows[] = {
      {"10.0.0.5", true, "10.0.0.5"},
      {"0.0.0.0", true, "0.0.0.0"},
      {"255.255.255.255", true, "255.255.255.255"},
      // Leading zeros are allowed and read as decimal (as octal, 0127 would be 87).
      {"0127.0.0.1", true, "127.0.0.1"},
      {"127.000.000.001", true, "127.0.0.1"},
      {"010.1.2.3", true, "10.1.2.3"},
      {"1.2.3.0255", true, "1.2.3.255"},
      {"00000000000000000001.2.3.4", true, "1.2.3.4"},
      // Anything else is a name.
      {"10..0.5", false, ""},
      {".10.0.0.5", false, ""},
      {"10.0.0.5.", false, ""},
      {"10.0.0", false, ""},
      {"10.0.0.5.6", false, ""},
      {"10.0.0.256", false, ""},
      {"1.2.3.0256", false, ""},
      {"1000.1.1.1", false, ""},
      {"1.2.3.99999999999999999999", false, ""},
      {"1.2.3.4a", false, ""},
      {"0x7f.0.0.1", false, ""},
      {"+1.2.3.4", false, ""},
      {" 1.2.3.4", false, ""},
      {"1.2.3.4:211", false, ""},
      {"2130706433", false, ""},
      {"srv01", false, ""},
      {"", false, ""},
  };
  for (const auto& row : rows) {
    std::uint32_t address = 0;
    EXPECT_EQ(platform::ReadDottedIPv4(row.text, address), row.address) << row.text;
    if (row.address) {
      EXPECT_EQ(platform::DottedIPv4(address), row.dotted) << row.text;
    }
  }
}

// The resolver's helper and the connect test read a dotted host by the same
// rule: the resolver itself would read 0127 as octal.
TEST(DottedHostTest, LookUpAndConnectTestReadTheSameAddress) {
  EXPECT_EQ(platform::ResolveIPv4("0127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(platform::ResolveIPv4("010.1.2.3"), std::vector<std::string>{"10.1.2.3"});
  platform::TcpListener listener;
  ASSERT_EQ(listener.Listen(), 0);
  std::thread accept([&listener] {
    platform::TcpSocket socket;
    EXPECT_EQ(listener.Accept(socket), 0);
  });
  const auto outcome = platform::TryConnect("0127.0.0.1", listener.Port(), 20000);
  EXPECT_EQ(outcome, platform::ConnectOutcome::Connected);
  // Should it have gone elsewhere, the listener is still released.
  if (outcome != platform::ConnectOutcome::Connected) {
    (void)platform::TryConnect("127.0.0.1", listener.Port(), 20000);  // only to release the listener
  }
  accept.join();
}

// A socket call that fails answers the system's error number and names the
// call; nothing is thrown.
TEST(TcpSocketTest, AFailedConnectAnswersItsErrorAndTheCall) {
  int refusedPort = 0;
  {
    platform::TcpListener closed;
    ASSERT_EQ(closed.Listen(), 0);
    refusedPort = closed.Port();
  }
  platform::TcpListener open;
  ASSERT_EQ(open.Listen(), 0);
  const struct {
    const char* host;
    int port;
    bool numeric;
    int error;
    const char* call;
  } rows[] = {
      {"127.0.0.1", open.Port(), true, 0, ""},
      {"127.0.0.1", refusedPort, true, ECONNREFUSED, "connect"},
      {"srv01", open.Port(), true, EHOSTUNREACH, "gethostbyname"},  // numeric: never looked up
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.host) + ":" + std::to_string(row.port));
    platform::TcpSocket socket;
    std::string call = "?";
    EXPECT_EQ(platform::TcpSocket::Connect(row.host, row.port, row.numeric, socket, call), row.error);
    EXPECT_EQ(call, row.call);
    EXPECT_EQ(socket.IsOpen(), row.error == 0);
  }
  platform::TcpSocket unused;
  EXPECT_EQ(platform::TcpListener().Accept(unused), EBADF);  // never listened
}

}  // namespace
