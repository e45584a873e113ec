// The network tests of an attempt cut by its deadline, on a recorded clock:
// the time handed to each test covers all that is left of the deadline
// (rounded up to the millisecond), and a TCP test cut so that gives up a
// little early without an answer is followed by a wait up to the deadline,
// so that the attempt ends as timed out. A real clock hides both within a
// fraction of a millisecond.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "appserver/uvrUpdConexaoVr4.h"

using namespace vr;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The attempt's clock and network tests: time moves only as the tests and
// the waits spend it; every network test gets no answer.
class RecordedAttemptHost {
 public:
  explicit RecordedAttemptHost(std::chrono::microseconds tcpGivesUpEarly) {
    AttemptCalls& calls = override_.Calls();
    calls.now = [this] { return now_; };
    calls.sleepUntil = [this](Clock::time_point moment) {
      events.push_back("sleep until +" + Offset(moment));
      now_ = std::max(now_, moment);
    };
    calls.testTcp = [this, tcpGivesUpEarly](const std::string&, int timeoutMs, int) {
      events.push_back("TCP " + std::to_string(timeoutMs) + " ms");
      now_ += std::max<Clock::duration>(std::chrono::milliseconds(timeoutMs) - tcpGivesUpEarly, 0us);
      return false;
    };
    // The probe looks every half second, up to the time's whole half seconds.
    calls.testHttps = [this](const std::string&, int timeoutMs) {
      events.push_back("HTTPS " + std::to_string(timeoutMs) + " ms");
      now_ += std::chrono::milliseconds(timeoutMs / 500 * 500);
      return false;
    };
  }

  const Clock::time_point start = Clock::time_point() + 1h;
  std::vector<std::string> events;

 private:
  std::string Offset(Clock::time_point moment) const {
    return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(moment - start).count()) + " us";
  }

  AttemptCallsOverride override_;
  Clock::time_point now_ = start;
};

}  // namespace

TEST(AttemptDeadlineTest, NetworkTestsCutByTheDeadline) {
  const struct {
    const char* name;
    const char* tipo;
    int testeRedeMs;
    std::chrono::microseconds deadline;  // from the start
    std::vector<std::string> events;
    bool timedOut;
  } rows[] = {
      {"the TCP test cut", "SOCKET", 4000, 1500500us, {"TCP 1501 ms", "sleep until +1500500 us"}, true},
      {"the TCP test's own time first", "SOCKET", 2000, 10s, {"TCP 2000 ms"}, false},
      {"the HTTPS probe, then the TCP test, both cut",
       "HTTP",
       4000,
       1500500us,
       {"HTTPS 1501 ms", "TCP 1 ms", "sleep until +1500500 us"},
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A connect may give up a little before its time.
    RecordedAttemptHost host(800us);
    TvrUpdConexaoVRBalanceador b;
    b.GUIDServidor = "{11111111-2222-3333-4444-555555555555}";
    b.SetTipoConexao(row.tipo);
    b.EnderecoSocket = "127.0.0.1:211";
    // A socket attempt without a URL has no retry over HTTP.
    b.URL = std::string(row.tipo) == "HTTP" ? "http://127.0.0.1:8080/vr" : "";
    b.TimeoutTesteRedeMs = row.testeRedeMs;
    b.Deadline = host.start + row.deadline;
    b.Conectar();
    EXPECT_EQ(host.events, row.events);
    EXPECT_EQ(b.EstourouTempo(), row.timedOut);
    EXPECT_EQ(b.DeadlinePassed(), row.timedOut);
    // Timed out counts as found; otherwise nothing answered.
    EXPECT_EQ(b.ServidorEncontrado(), row.timedOut);
    EXPECT_EQ(b.Erros, "");
  }
}
