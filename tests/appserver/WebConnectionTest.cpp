// The connection over HTTP(S) against the test peer: URLs, calls posted as
// bodies, status and body checks, the per-connection trust of HTTPS, the
// proxy and the credentials.
#include <gtest/gtest.h>

#include "BlockBytes.h"
#include "ServerScript.h"
#include "appserver/uvrSCONNECT.h"
#include "peers/AppServerPeer.h"
#include "support/TempDir.h"

using namespace vr;
using namespace vrtest;

namespace {

class WebConnectionTest : public ::testing::Test {
 protected:
  std::unique_ptr<TWebConnection> Connection(const std::string& url, const std::string& trusted = "") {
    auto c = std::make_unique<TWebConnection>();
    c->SetServerGUID(kGuidServidor);
    c->SetURL(url);
    if (!trusted.empty()) c->SetTrustedCertificate(ReadFile(trusted));
    return c;
  }
  // The message of opening, or "" when it opened.
  static std::string OpenError(TWebConnection& c) {
    try {
      c.SetConnected(true);
      return "";
    } catch (const Exception& e) {
      return e.what();
    }
  }
  TempDir dir_;
};

}  // namespace

TEST(WebUrlTest, UrlParts) {
  const struct {
    const char* url;
    int port;
    bool https;
  } rows[] = {{"http://srv/vr/app", 80, false},
              {"https://srv/vr/app", 443, true},
              {"HTTPS://srv:8443/vr", 8443, true},
              {"http://srv:8080/x", 8080, false}};
  for (const auto& row : rows) {
    TWebConnection c;
    c.SetURL(row.url);
    EXPECT_EQ(c.URLPort(), row.port) << row.url;
    EXPECT_EQ(c.URLIsHttps(), row.https) << row.url;
    EXPECT_EQ(c.URL(), row.url);
  }
  TWebConnection c;
  c.SetURL("http://srv/vr");
  try {
    c.SetURL("ftp://srv/vr");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "URL deve ser da maneira \"http://servidor/vrAppServer/httpsrvr\"");
  }
  EXPECT_EQ(c.URL(), "http://srv/vr");
  // No URL, or one without a host: kept, and opening is what fails.
  for (const char* url : {"", "http:///", "https:///vr/app"}) {
    c.SetURL(url);
    EXPECT_EQ(c.URL(), url);
    c.SetServerGUID(kGuidServidor);
    try {
      c.SetConnected(true);
      ADD_FAILURE() << url;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "URL required") << url;
    }
  }
}

TEST_F(WebConnectionTest, CallsArePostedAndReleased) {
  AppServerPeer peer(dir_.Path(), kServerScript, {"--http"});
  auto c = Connection(peer.Url("/vr/app"));
  c->SetConnected(true);
  Variant text("ida"), number(1);
  EXPECT_EQ(CallMethod(c->ServerObject(), "Soma",
                       {Variant::ByRef(platform::varOleStr, text), Variant::ByRef(platform::varInteger, number)})
                .AsInt32(),
            42);
  EXPECT_EQ(text.Text(), "volta ção");
  EXPECT_EQ(number.AsInt32(), 99);
  c->SetConnected(false);
  EXPECT_EQ(peer.Words(), (std::vector<std::string>{"0xDA04", "0xDA03", "0xDA02", "0xDA05"}));
  for (auto& line : peer.Log()) {
    if (!line.contains("http")) continue;
    EXPECT_EQ(line["http"], "/vr/app");
    EXPECT_EQ(line["accept"], "application/octet-stream");
    EXPECT_EQ(line["agent"], "vrUpdate");
  }
}

TEST_F(WebConnectionTest, StatusAndBodyChecks) {
  const struct {
    const char* method;
    const char* message;
  } rows[] = {
      {"NaoEncontrado", "Not Found (404)"},
      {"Cinco", kPacoteInvalido},
      {"Declara20", kPacoteInvalido},
      {"MarcaErrada", kPacoteInvalido},
      {"Chamada", kPacoteInvalido},
      {"Falhar", "O servidor falhou"},
      {"Excecao", "Tabela inexistente"},
      // Bodies past the largest block: one announced so is refused before it
      // is read, one without an end when it reaches the limit.
      {"CorpoAnunciadoDemais", kPacoteInvalido},
      {"CorpoSemFim", kPacoteInvalido},
  };
  AppServerPeer peer(dir_.Path(), kServerScript, {"--http"});
  auto c = Connection(peer.Url("/vr"));
  c->SetConnected(true);
  for (const auto& row : rows) {
    try {
      CallMethod(c->ServerObject(), row.method, {});
      ADD_FAILURE() << row.method;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), row.message) << row.method;
    }
  }
  // A body of exactly 8 bytes with a result marker and length 0 is a valid
  // empty block ("Vazio" is the script's 7th method).
  TDataBlockInterpreter& interpreter = c->BlockInterpreter();
  IDataBlockPtr call = TDataBlock::Create();
  for (std::int32_t v : {0, 7, 1, 0, 0, 0}) interpreter.WriteValue(Variant(v), *call);
  call->SetActionWord(CallSig | actInvoke);
  IDataBlockPtr reply = c->Send(call, true);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->GetDataSize(), 0);
  EXPECT_EQ(reply->GetActionWord(), 0xDB02);
}

TEST_F(WebConnectionTest, HttpsTrustsOnlyWhatItIsGiven) {
  MakeTestCertificates(dir_.Path());
  const std::vector<std::string> server = {"--http", "--cert", dir_.File("server.pem"), "--key", dir_.File("server.key")};
  {
    AppServerPeer peer(dir_.Path(), kServerScript, server);
    auto trusted = Connection(peer.Url("/vr", true), dir_.File("ca.pem"));
    EXPECT_EQ(OpenError(*trusted), "");
    EXPECT_EQ(CallMethod(trusted->ServerObject(), "Soma", {}).AsInt32(), 42);
    // DER bytes serve as well.
    ASSERT_EQ(RunToEnd({"/usr/bin/openssl", "x509", "-in", dir_.File("ca.pem"), "-outform", "der", "-out",
                        dir_.File("ca.der")}),
              0);
    auto der = Connection(peer.Url("/vr", true), dir_.File("ca.der"));
    EXPECT_EQ(OpenError(*der), "");
    // Without the certificate, the system's authorities do not know the peer.
    auto stranger = Connection(peer.Url("/vr", true));
    EXPECT_NE(OpenError(*stranger), "");
    EXPECT_FALSE(stranger->Connected());
  }
  {
    // A certificate for another host name, from the trusted authority.
    AppServerPeer other(dir_.Path(), kServerScript,
                        {"--http", "--cert", dir_.File("other.pem"), "--key", dir_.File("other.key")});
    auto c = Connection(other.Url("/vr", true), dir_.File("ca.pem"));
    EXPECT_NE(OpenError(*c), "");
  }
  {
    // A certificate nobody trusted signed.
    AppServerPeer rogue(dir_.Path(), kServerScript,
                        {"--http", "--cert", dir_.File("rogue.pem"), "--key", dir_.File("rogue.key")});
    auto c = Connection(rogue.Url("/vr", true), dir_.File("ca.pem"));
    EXPECT_NE(OpenError(*c), "");
  }
}

TEST_F(WebConnectionTest, ProxyAndCredentials) {
  AppServerPeer peer(dir_.Path(), kServerScript, {"--http", "--auth", "joana:s3nha"});
  ProxyPeer proxy(dir_.Path());
  auto c = Connection(peer.Url("/vr"));
  c->Proxy = "127.0.0.1:" + std::to_string(proxy.Port());
  c->UserName = "joana";
  c->Password = "s3nha";
  c->Agent = "vrLoader";
  EXPECT_EQ(OpenError(*c), "");
  EXPECT_EQ(CallMethod(c->ServerObject(), "Soma", {}).AsInt32(), 42);
  bool viaProxy = false, authorised = false;
  for (auto& line : peer.Log()) {
    if (!line.contains("http")) continue;
    viaProxy = viaProxy || !line["via"].is_null();
    authorised = authorised || line["auth"] == "yes";
    EXPECT_EQ(line["agent"], "vrLoader");
  }
  EXPECT_TRUE(viaProxy);
  EXPECT_TRUE(authorised);

  auto wrong = Connection(peer.Url("/vr"));
  wrong->UserName = "joana";
  wrong->Password = "errada";
  EXPECT_EQ(OpenError(*wrong), "Unauthorized (401)");
}
