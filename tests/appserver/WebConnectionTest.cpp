// The connection over HTTP(S) against the test peer: URLs, calls posted as
// bodies, status and body checks, the per-connection trust of HTTPS, the
// proxy and the credentials.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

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

// An IPv6 address in the URL reaches its server (in brackets, as a URL
// writes it).
TEST_F(WebConnectionTest, AnIPv6ServerIsReached) {
  AppServerPeer peer(dir_.Path(), kServerScript, {"--http", "--ipv6"});
  auto c = Connection("http://[::1]:" + std::to_string(peer.Port()) + "/vr/app");
  EXPECT_EQ(OpenError(*c), "");
  EXPECT_EQ(CallMethod(c->ServerObject(), "Soma", {}).AsInt32(), 42);
  c->SetConnected(false);
  EXPECT_EQ(peer.Invoked(), std::vector<std::string>{"Soma"});
}

TEST_F(WebConnectionTest, StatusAndBodyChecks) {
  const struct {
    const char* method;
    const char* message;
  } rows[] = {
      {"NaoEncontrado", "Not Found (404)"},
      {"Cinco", kInvalidPacketText},
      {"Declara20", kInvalidPacketText},
      {"MarcaErrada", kInvalidPacketText},
      {"Chamada", kInvalidPacketText},
      {"Falhar", "O servidor falhou"},
      {"Excecao", "Tabela inexistente"},
      // Bodies past the largest block: one announced so is refused before it
      // is read, one without an end when it reaches the limit.
      {"CorpoAnunciadoDemais", kInvalidPacketText},
      {"CorpoSemFim", kInvalidPacketText},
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

// Redirects are followed, at most 5 hops: 307 and 308 keep the post, 301,
// 302 and 303 go on as a GET (whose answer here is no block); never from
// HTTPS to HTTP, and each hop over HTTPS checks its certificate.
TEST_F(WebConnectionTest, RedirectsAreFollowed) {
  MakeTestCertificates(dir_.Path());
  const auto redirects = [](const nlohmann::json& paths) {
    nlohmann::json script = nlohmann::json::parse(kServerScript);
    script["redirects"] = paths;
    return script.dump();
  };
  const auto to = [](int status, const std::string& location) {
    return nlohmann::json{{"status", status}, {"location", location}};
  };
  AppServerPeer plain(dir_.Path(), kServerScript, {"--http"});
  AppServerPeer secure(dir_.Path(), redirects({{"/down", to(307, plain.Url("/vr"))}}),
                       {"--http", "--cert", dir_.File("server.pem"), "--key", dir_.File("server.key")});
  nlohmann::json paths = {{"/a307", to(307, "/vr")},
                          {"/a308", to(308, plain.Url("/vr"))},
                          {"/a301", to(301, "/vr")},
                          {"/a302", to(302, "/vr")},
                          {"/a303", to(303, "/vr")},
                          {"/tls", to(307, secure.Url("/vr", true))}};
  for (int i = 1; i <= 6; ++i) {
    paths["/h" + std::to_string(i)] = to(307, i == 5 ? "/vr" : "/h" + std::to_string(i + 1));
    paths["/g" + std::to_string(i)] = to(307, i == 6 ? "/vr" : "/g" + std::to_string(i + 1));
  }
  AppServerPeer peer(dir_.Path(), redirects(paths), {"--http"});

  const struct {
    std::string url;
    bool trusted;
    const char* error;  // nullptr: opens and calls; "*": any failure
  } rows[] = {
      {peer.Url("/a307"), false, nullptr},
      {peer.Url("/a308"), false, nullptr},
      {peer.Url("/a301"), false, kInvalidPacketText},
      {peer.Url("/a302"), false, kInvalidPacketText},
      {peer.Url("/a303"), false, kInvalidPacketText},
      {peer.Url("/h1"), false, nullptr},                         // 5 hops
      {peer.Url("/g1"), false, "Temporary Redirect (307)"},      // 6 hops
      {peer.Url("/tls"), true, nullptr},                         // to HTTPS, trusted
      {peer.Url("/tls"), false, "*"},                            // to HTTPS, not trusted
      {secure.Url("/down", true), true, "Temporary Redirect (307)"},  // to HTTP
  };
  for (const auto& row : rows) {
    auto c = Connection(row.url, row.trusted ? dir_.File("ca.pem") : "");
    const std::string error = OpenError(*c);
    if (row.error == nullptr) {
      EXPECT_EQ(error, "") << row.url;
      if (error.empty()) {
        EXPECT_EQ(CallMethod(c->ServerObject(), "Soma", {}).AsInt32(), 42) << row.url;
      }
    } else if (std::string(row.error) == "*") {
      EXPECT_NE(error, "") << row.url;
    } else {
      EXPECT_EQ(error, row.error) << row.url;
    }
  }
  // What the peer saw: the posts kept their way to /vr over 307 and 308,
  // 301, 302 and 303 went on as GETs.
  std::vector<std::string> seen;
  for (auto& line : peer.Log()) {
    if (line.contains("http")) seen.push_back("POST " + line["http"].get<std::string>());
    if (line.contains("get")) seen.push_back("GET " + line["get"].get<std::string>());
  }
  const auto at = [&seen](const std::string& request) {
    return std::find(seen.begin(), seen.end(), request) - seen.begin();
  };
  EXPECT_EQ(at("POST /a307") + 1, at("POST /vr"));
  for (const char* status : {"301", "302", "303"}) {
    const auto from = at(std::string("POST /a") + status);
    ASSERT_LT(from + 1, static_cast<long>(seen.size())) << status;
    EXPECT_EQ(seen[static_cast<std::size_t>(from) + 1], "GET /vr") << status;
  }
  // The sixth hop is not taken.
  const auto sixth = at("POST /g6");
  ASSERT_LT(sixth + 1, static_cast<long>(seen.size()));
  EXPECT_NE(seen[static_cast<std::size_t>(sixth) + 1], "POST /vr");
}

// A host written with leading zeros is read as the programs read every
// written host, its groups decimal: 0127.0.0.1 is 127.0.0.1 (as octal, 0127
// would be 87, another host), over HTTP as over the socket.
TEST_F(WebConnectionTest, LeadingZerosInAHostReachTheHostTheyName) {
  AppServerPeer peer(dir_.Path(), kServerScript, {"--http"});
  const std::string port = std::to_string(peer.Port());
  for (const std::string host : {"0127.0.0.1", "127.000.000.001", "0127.0.0.01"}) {
    auto c = Connection("http://" + host + ":" + port + "/vr/app");
    EXPECT_EQ(OpenError(*c), "") << host;
    EXPECT_EQ(c->URL(), "http://" + host + ":" + port + "/vr/app");  // as written
    EXPECT_EQ(CallMethod(c->ServerObject(), "Soma", {}).AsInt32(), 42) << host;
    c->SetConnected(false);
  }
  EXPECT_EQ(peer.Invoked(), (std::vector<std::string>{"Soma", "Soma", "Soma"}));
}

// A body without end costs the largest body and little more: the loader's
// peak memory, measured in a process of its own, grows by at most the limit
// (256 MiB + 8 bytes), an eighth of it (the address sanitizer of the test
// build keeps a shadow byte for every 8 bytes the program maps) and 32 MiB.
// Grown by doubling into one buffer, it took twice the limit.
TEST_F(WebConnectionTest, ABodyWithoutEndCostsTheLimitAndLittleMore) {
  AppServerPeer peer(dir_.Path(), kServerScript, {"--http"});
  const std::string result = dir_.File("memory.txt");
  // (Ended after 300 s, should the body's limit ever fail.)
  ASSERT_EQ(RunToEnd({"/usr/bin/timeout", "300", VRUPDATE_WEB_BODY_CHILD, peer.Url("/vr"), "CorpoSemFim", result}), 0);
  std::istringstream lines(ReadFile(result));
  std::string error;
  long before = 0, peak = 0;
  std::getline(lines, error);
  lines >> before >> peak;
  EXPECT_EQ(error, kInvalidPacketText);
  ASSERT_GT(before, 0);
  const long limitKb = (static_cast<long>(kMaxDataBlockSize) + 8) / 1024;
  EXPECT_LE(peak - before, limitKb + limitKb / 8 + 32 * 1024) << "before " << before << " kB, peak " << peak << " kB";
}
