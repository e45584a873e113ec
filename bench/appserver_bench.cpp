// A remote call whose result is a 4 MiB requirement text, over the socket
// connection on loopback (name lookup, invoke, decoding of the text), beside
// the same reply bytes read over a plain TCP socket after the same request.
// Both are served by one server thread of this program. Each side is timed
// alone, one call after the other, the order of the two alternating round by
// round. Prints the median time per call of each side and the median,
// lowest and highest ratio of the rounds (goal: at most 1.5), with the load.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "appserver/uvrSCONNECT.h"
#include "platform/host_sockets.h"
#include "timing.h"

namespace {

using vrbench::Median;

using Clock = std::chrono::steady_clock;
constexpr std::size_t kTextSize = 4u << 20;
constexpr int kRounds = 25;

std::vector<std::uint8_t> Block(std::int32_t word, const std::vector<vr::Variant>& values) {
  vr::TDataBlockInterpreter interpreter(nullptr, "Sockets");
  vr::IDataBlockPtr block = vr::TDataBlock::Create();
  for (const auto& v : values) interpreter.WriteValue(v, *block);
  block->SetActionWord(word);
  const std::uint8_t* b = block->GetBuffer();
  return {b, b + 8 + block->GetDataSize()};
}

std::string RequirementText() {
  std::string text;
  const std::string line = "1;vrClient.exe;C:\\Programas\\vr\\;4.0.8.7;ftp://atualiza/vr/;S;0;0;0;1;2;;;;;\r\n";
  while (text.size() + line.size() <= kTextSize) text += line;
  text.append(kTextSize - text.size(), 'x');
  return text;
}

// False when the peer closed first or a receive failed.
bool ReadFull(platform::TcpSocket& s, std::uint8_t* into, std::size_t n) {
  for (std::size_t got = 0; got < n;) {
    std::size_t r = 0;
    if (s.Receive(into + got, n - got, r) != 0 || r == 0) return false;
    got += r;
  }
  return true;
}

// Sends every byte; a failure ends the benchmark.
void SendAll(platform::TcpSocket& s, const std::vector<std::uint8_t>& bytes) {
  if (s.SendAll(bytes.data(), bytes.size()) != 0) std::exit(1);
}

// Answers every call of a connection: create, name lookup, free; any other
// call (the invoke, or the reference's request) gets the big reply.
void Serve(platform::TcpSocket socket, const std::vector<std::uint8_t>& bigReply) {
  const auto create = Block(vr::ResultSig | vr::actCreateObject, {vr::Variant(std::shared_ptr<vr::IDispatch>())});
  const auto ids = Block(vr::ResultSig | vr::actGetIDsOfNames, {vr::Variant(0), vr::Variant(1)});
  std::vector<std::uint8_t> data;
  std::uint8_t header[8];
  while (ReadFull(socket, header, 8)) {
    std::int32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= header[4 + i] << (8 * i);
    data.resize(static_cast<std::size_t>(length));
    if (!ReadFull(socket, data.data(), data.size())) return;
    switch (header[0]) {
      case vr::actCreateObject:
        SendAll(socket, create);
        break;
      case vr::actGetIDsOfNames:
        SendAll(socket, ids);
        break;
      case vr::actFreeObject:
        break;
      default:
        SendAll(socket, bigReply);
    }
  }
}

}  // namespace

int main() {
  const std::string text = RequirementText();
  const auto bigReply = Block(vr::ResultSig | vr::actInvoke, {vr::Variant(0), vr::Variant(text)});
  platform::TcpListener listener;
  if (listener.Listen() != 0) return 1;
  std::thread server([&] {
    for (int i = 0; i < 2; ++i) {
      platform::TcpSocket socket;
      if (listener.Accept(socket) != 0) std::exit(1);
      std::thread(Serve, std::move(socket), std::cref(bigReply)).detach();
    }
  });

  // The same invoke request the connection sends.
  const auto request = Block(vr::CallSig | vr::actInvoke, {vr::Variant(0), vr::Variant(1), vr::Variant(3),
                                                           vr::Variant(true), vr::Variant(0), vr::Variant(0)});
  platform::TcpSocket plain;
  std::string failedCall;
  if (platform::TcpSocket::Connect("127.0.0.1", listener.Port(), true, plain, failedCall) != 0) return 1;
  vr::TSocketConnection connection;
  connection.SetServerGUID("{11111111-2222-3333-4444-555555555555}");
  connection.SetAddress("127.0.0.1:" + std::to_string(listener.Port()));
  connection.SetSupportCallbacks(false);
  connection.SetConnected(true);
  server.join();

  std::vector<double> ours, reference;
  std::vector<std::uint8_t> buffer(bigReply.size());
  const auto referenceCall = [&] {
    const auto start = Clock::now();
    SendAll(plain, request);
    if (!ReadFull(plain, buffer.data(), buffer.size())) std::exit(1);
    reference.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  };
  const auto ourCall = [&] {
    const auto start = Clock::now();
    const vr::Variant result = vr::CallMethod(connection.ServerObject(), "GetDadosRequisitosBanco2", {});
    ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (result.Text().size() != text.size()) std::exit(1);
  };
  for (int round = 0; round < kRounds; ++round) {
    if (round % 2 == 0) {
      referenceCall();
      ourCall();
    } else {
      ourCall();
      referenceCall();
    }
  }
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / reference[i]);
  const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
  std::string load;
  std::getline(std::ifstream("/proc/loadavg"), load);
  const double a = Median(ours), b = Median(reference);
  std::printf("%d rounds, load %s\n", kRounds, load.c_str());
  std::printf("call returning a 4 MiB requirement text over the socket connection: %.2f ms per call\n", a * 1000);
  std::printf("the same reply bytes over a plain TCP socket:                        %.2f ms per call\n", b * 1000);
  std::printf("ratio: %.2f x (rounds %.2f-%.2f; goal: at most 1.5)\n", Median(ratios), *lowest, *highest);
  connection.SetConnected(false);
  return 0;
}
