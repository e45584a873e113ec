// The connection over TCP against the test peer: addresses, opening and
// closing, calls, the replies that break the protocol, and the cipher
// library in both directions.
#include <gtest/gtest.h>

#include "ServerScript.h"
#include "appserver/uVRSOCKETCLIENT.h"
#include "appserver/uvrSCONNECT.h"
#include "peers/AppServerPeer.h"
#include "support/TempDir.h"

using namespace vr;
using namespace vrtest;

namespace {

// The library of a test, or none, for the lifetime of the object.
struct CipherLibrary {
  explicit CipherLibrary(const std::string& file) { ReplaceSocketClient(std::make_unique<TVRSOCKETCLIENT>(file)); }
  ~CipherLibrary() { ReplaceSocketClient(std::make_unique<TVRSOCKETCLIENT>("")); }
};

class SocketConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { ReplaceSocketClient(std::make_unique<TVRSOCKETCLIENT>("")); }

  std::unique_ptr<TSocketConnection> Connect(const AppServerPeer& peer) {
    auto connection = std::make_unique<TSocketConnection>();
    connection->SetServerGUID(kGuidServidor);
    connection->SetAddress(peer.Address());
    connection->SetSupportCallbacks(false);
    connection->SetConnected(true);
    return connection;
  }
  TempDir dir_;
};

}  // namespace

TEST(SocketAddressTest, AddressSplitting) {
  const struct {
    const char* address;
    const char* host;
    int port;
  } rows[] = {{"srv01", "srv01", 211}, {"srv01:3050", "srv01", 3050}, {"srv01:x", "srv01", 211},
              {"10.0.0.5:211", "10.0.0.5", 211}, {"", "", 211}};
  for (const auto& row : rows) {
    TSocketConnection c;
    c.SetAddress(row.address);
    EXPECT_EQ(c.Host(), row.host) << row.address;
    EXPECT_EQ(c.Port(), row.port) << row.address;
    EXPECT_EQ(c.Address(), row.address);
  }
  const struct {
    const char* text;
    bool ip;
  } ips[] = {{"10.0.0.5", true},  {"10.0.0.5:99", true},  {"10.0.0", false},     {"10.0.0.256", false},
             {"10..0.5", false},  {"10.0.0.5.6", false},  {"srv01", false},      {"0.0.0.0", true},
             {"1.2.3.4a", false}, {"", false},            {"1000.1.1.1", false},
             // Only a group's value counts, not its length.
             {"127.000.000.001", true}, {"0010.0.0.1:211", true}, {"1.2.3.0255", true}, {"1.2.3.0256", false},
             {"1.2.3.99999999999999999999", false}};
  for (const auto& row : ips) EXPECT_EQ(IsIPAddress(row.text), row.ip) << row.text;
}

// A dotted address with leading zeros opens as the numeric address it names,
// its groups read as decimal numbers (as octal, 0127 would be 87).
TEST_F(SocketConnectionTest, LeadingZerosInADottedAddress) {
  AppServerPeer peer(dir_.Path(), kServerScript);
  const std::string port = peer.Address().substr(peer.Address().find(':'));
  for (const std::string host : {"127.000.000.001", "0127.0.0.01"}) {
    TSocketConnection c;
    c.SetServerGUID(kGuidServidor);
    c.SetAddress(host + port);
    c.SetSupportCallbacks(false);
    ASSERT_NO_THROW(c.SetConnected(true)) << host;
    EXPECT_TRUE(c.Connected()) << host;
    c.SetConnected(false);
  }
}

TEST_F(SocketConnectionTest, OpensOnceCallsAndFreesBeforeClosing) {
  AppServerPeer peer(dir_.Path(), kServerScript);
  auto c = Connect(peer);
  c->SetConnected(true);  // already open: nothing more is sent
  EXPECT_TRUE(c->Connected());
  Variant text("ida"), number(1);
  const Variant result =
      CallMethod(c->ServerObject(), "Soma",
                 {Variant::ByRef(platform::varOleStr, text), Variant::ByRef(platform::varInteger, number), Variant("x")});
  EXPECT_EQ(result.AsInt32(), 42);
  // The peer answers the by-reference values in list order (last first).
  EXPECT_EQ(text.Text() + "/" + std::to_string(number.AsInt32()), "volta ção/99");
  c->SetConnected(false);
  EXPECT_FALSE(c->Connected());
  peer.WaitForBlocks(4);
  EXPECT_EQ(peer.Words(), (std::vector<std::string>{"0xDA04", "0xDA03", "0xDA02", "0xDA05"}));
  // The call's arguments as the peer read them: last first.
  const auto invoke = peer.Blocks()[2]["values"];
  EXPECT_EQ(invoke[6]["type"], "0x0008");
  EXPECT_EQ(invoke[7]["type"], "0x4003");
  EXPECT_EQ(invoke[8]["value"], "ida");
  // The free call names the server object the create gave.
  EXPECT_EQ(peer.Blocks()[3]["values"][0]["value"], peer.Blocks()[2]["values"][0]["value"]);
}

TEST_F(SocketConnectionTest, ServerListAndNamesForOpening) {
  AppServerPeer peer(dir_.Path(), kServerScript);
  TSocketConnection c;
  c.SetAddress(peer.Address());
  const Variant list = c.ListAppServers();
  ASSERT_TRUE(list.IsArray());
  EXPECT_EQ(list.ArrayValue().items.at(1).Text(), "vrAppServer.Reserva");

  TSocketConnection nameless;
  nameless.Name = "scServidor";
  nameless.SetAddress(peer.Address());
  try {
    nameless.SetConnected(true);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Não é possível conectar, scServidor necessita do ServerName ou ServerGUID validos");
  }
  TSocketConnection noAddress;
  noAddress.SetServerGUID(kGuidServidor);
  EXPECT_THROW(noAddress.SetConnected(true), ESocketConnectionError);
  EXPECT_THROW(noAddress.SetServerGUID("{1234}"), Exception);

  TSocketConnection unknown;
  unknown.SetServerGUID("{99999999-2222-3333-4444-555555555555}");
  unknown.SetAddress(peer.Address());
  try {
    unknown.SetConnected(true);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Objeto não disponível: {99999999-2222-3333-4444-555555555555}");
  }
  EXPECT_FALSE(unknown.Connected());
}

TEST_F(SocketConnectionTest, RefusedConnectionGivesTheSocketError) {
  const int port = FreePort();
  TSocketConnection c;
  c.SetServerGUID(kGuidServidor);
  c.SetAddress("127.0.0.1:" + std::to_string(port));
  try {
    c.SetConnected(true);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Windows socket error: Connection refused (111), on API 'connect'");
  }
}

// Replies that break the protocol or a connection that ends: each call fails
// with its message.
TEST_F(SocketConnectionTest, BrokenReplies) {
  const struct {
    const char* method;
    const char* message;
  } rows[] = {
      {"Negativo", kInvalidPacketText},
      {"MarcaErrada", kInvalidPacketText},
      {"Chamada", kInvalidPacketText},
      {"Gigante", kInvalidPacketText},
      {"TextoQuebrado", kInvalidPacketText},
      {"CabecalhoCurto", "Erro de leitura no socket"},
      {"DadosCurtos", "Erro de leitura no socket"},
      {"Fechar", "Erro de leitura no socket"},
      {"Reset", "Windows socket error: Connection reset by peer (104), on API 'recv'"},
      {"Falhar", "O servidor falhou"},
      {"Excecao", "Tabela inexistente"},
  };
  AppServerPeer peer(dir_.Path(), kServerScript);
  for (const auto& row : rows) {
    auto c = Connect(peer);
    try {
      CallMethod(c->ServerObject(), row.method, {});
      ADD_FAILURE() << row.method;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), row.message) << row.method;
    }
  }
}

TEST_F(SocketConnectionTest, HeaderInPiecesIsReadWhole) {
  AppServerPeer peer(dir_.Path(), std::string(kServerScript).replace(1, 0, "\"drip\": true,"));
  auto c = Connect(peer);
  Variant text("pedaços");
  CallMethod(c->ServerObject(), "Eco", {Variant::ByRef(platform::varOleStr, text)});
  EXPECT_EQ(text.Text(), "pedaços");
}

TEST_F(SocketConnectionTest, CipherLibraryInBothDirections) {
  CipherLibrary library(VRUPDATE_TEST_CIPHER);
  ASSERT_TRUE(SocketClient().DllCarregada());
  AppServerPeer peer(dir_.Path(), kServerScript, {"--cipher"});
  {
    auto c = Connect(peer);
    Variant text("cifrado ação"), number(3);
    CallMethod(c->ServerObject(), "Eco",
               {Variant::ByRef(platform::varOleStr, text), Variant::ByRef(platform::varInteger, number)});
    EXPECT_EQ(text.Text(), "cifrado ação");
    EXPECT_EQ(number.AsInt32(), 3);
  }
  // A create whose data area is 12 bytes: header and the first 4 data bytes
  // go plain, bytes 12 to 19 enciphered. The peer's enciphered answer (an
  // error block) is read back deciphered.
  TSocketConnection named;
  named.SetServerName("ab");
  named.SetAddress(peer.Address());
  try {
    named.SetConnected(true);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Objeto não disponível: ab");
  }
  // The create is the first block of the last connection: the first
  // connection's free goes out without waiting for a reply and may be logged
  // after it.
  std::string wire;
  int last = 0;
  for (auto& line : peer.Log()) {
    if (!line.contains("wire")) continue;
    const int conn = line["conn"].get<int>();
    if (conn > last) {
      last = conn;
      wire = line["wire"];
    }
  }
  std::string expected = "04da00000c00000008000000";
  const unsigned char plain[8] = {0x02, 0, 0, 0, 0x61, 0, 0x62, 0};
  char byte[3];
  for (int i = 0; i < 8; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(plain[i] + 29 * i + 113));
    expected += byte;
  }
  EXPECT_EQ(wire, expected);
}

TEST_F(SocketConnectionTest, WithoutTheLibraryTheBytesGoPlain) {
  AppServerPeer peer(dir_.Path(), kServerScript);
  TSocketConnection named;
  named.SetServerName("ab");
  named.SetAddress(peer.Address());
  EXPECT_THROW(named.SetConnected(true), Exception);
  EXPECT_EQ(peer.Log().front()["wire"], "04da00000c000000080000000200000061006200");
}

TEST_F(SocketConnectionTest, LibraryWithoutUnCypher) {
  CipherLibrary library(VRUPDATE_TEST_CIPHER_HALF);
  AppServerPeer peer(dir_.Path(), kServerScript, {"--cipher"});
  TSocketConnection c;
  c.SetServerGUID(kGuidServidor);
  c.SetAddress(peer.Address());
  try {
    c.SetConnected(true);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "A dll VRSOCKETCLIENT.DLL não foi localizada.");
  }
  // The create went out enciphered and reached the peer.
  EXPECT_EQ(peer.Words(), std::vector<std::string>{"0xDA04"});
}
