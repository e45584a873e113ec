#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "core/net/CurlSupport.h"
#include "core/SharedUnits.h"
#include "core/system/uvrUpdConstante.h"
#include "core/system/Exception.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/config/uvrUpdIni.h"
#include "peers/PeerProcess.h"
#include "platform/host_system.h"
#include "support/TempDir.h"

using namespace vr;
using vrtest::PeerProcess;

namespace {

class HttpTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTransferGlobals();
    std::filesystem::create_directories(Root());
    std::filesystem::create_directories(dir_.File("local"));
    // The "program" runs from a folder of the test, where its configuration lies.
    platform::OverrideExecutablePath(dir_.File("prog/vrExec.exe"));
    Configure("[VRUPDATE]\r\n");
  }
  // A configuration file, read by the shared units started anew.
  void Configure(const std::string& content) {
    vrtest::WriteFile(dir_.File("prog/vrCFG.ini"), content);
    StartSharedUnits(RunningProgram::Executor);
  }
  void TearDown() override {
    oUpdIni.reset();
    platform::OverrideExecutablePath("");
    HttpsTrustedAuthorities.clear();
  }

  std::string Root() const { return dir_.File("site"); }
  std::string Local(const std::string& name) const { return dir_.File("local/" + name); }
  std::string Requests() const {
    return vrtest::FileExists(dir_.File("requests.log")) ? vrtest::ReadFile(dir_.File("requests.log")) : "";
  }

  void StartServer(const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", Root(),
                                     "--requests-log", dir_.File("requests.log")};
    argv.insert(argv.end(), options.begin(), options.end());
    server_ = std::make_unique<PeerProcess>(argv, dir_.File("http.err"));
  }
  void StartHttpsServer(const std::string& certificate, std::vector<std::string> options = {}) {
    vrtest::MakeTestCertificates(dir_.Path());
    options.insert(options.end(), {"--cert", dir_.File(certificate + ".pem"), "--key", dir_.File(certificate + ".key")});
    StartServer(options);
    HttpsTrustedAuthorities = dir_.File("ca.pem");
  }
  std::string Url(const std::string& path, const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(server_->Port()) + "/" + path;
  }
  // The message of the exception BaixarHTTP raises ("" when it answers).
  std::string Failure(const std::string& url, const std::string& local, const std::string& user = "",
                      const std::string& password = "") {
    try {
      (void)BaixarHTTP(url, local, user, password);  // true, or it raises
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  vrtest::TempDir dir_;
  std::unique_ptr<PeerProcess> server_;
};

TEST(HttpNamesTest, AnonymousUsers) {
  for (const char* user : {"", "  ", "anonymous", " Anonymous ", "GUEST", "convidado"}) {
    EXPECT_TRUE(EhUsuarioAnonimo(user)) << user;
  }
  for (const char* user : {"maria", "anon", "guests"}) EXPECT_FALSE(EhUsuarioAnonimo(user)) << user;
}

// A dotted host goes to the transfer library in the one reading of the
// programs: groups decimal, leading zeros allowed. Anything else as written.
TEST(HttpNamesTest, DottedHostsInUrls) {
  const struct {
    const char* url;
    const char* handed;
  } rows[] = {
      {"http://0127.0.0.1:8080/srv", "http://127.0.0.1:8080/srv"},
      {"http://010.1.2.3/a.zip", "http://10.1.2.3/a.zip"},
      {"https://user:pa:ss@127.000.000.001:443/x?y=1", "https://user:pa:ss@127.0.0.1:443/x?y=1"},
      {"ftp://0010.0.0.1:2121/", "ftp://10.0.0.1:2121/"},
      {"http://0127.0.0.1", "http://127.0.0.1"},
      {"http://0127.0.0.1?x", "http://127.0.0.1?x"},
      {"http://0127.0.0.1#x", "http://127.0.0.1#x"},
      // A colon after the host's end belongs to the path, the query or the
      // fragment, not to a port: 010 is ten, not eight.
      {"http://010.1.2.3/dl?t=10:30", "http://10.1.2.3/dl?t=10:30"},
      {"http://010.1.2.3?t=10:30", "http://10.1.2.3?t=10:30"},
      {"http://010.1.2.3#10:30", "http://10.1.2.3#10:30"},
      {"http://user@010.1.2.3/a:b", "http://user@10.1.2.3/a:b"},
      // Not four decimal groups: a name, handed on as written.
      {"http://10..0.5/x", "http://10..0.5/x"},
      {"http://10.0.0.256/x", "http://10.0.0.256/x"},
      {"http://10.0.0.5.6/x", "http://10.0.0.5.6/x"},
      {"http://0x7f.0.0.1/x", "http://0x7f.0.0.1/x"},
      {"http://srv01.example.net:80/x", "http://srv01.example.net:80/x"},
      {"http://[::1]:8080/x", "http://[::1]:8080/x"},
      {"http:///x", "http:///x"},
      {"not a url", "not a url"},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(UrlWithDecimalHost(row.url), row.handed) << row.url;
  // A proxy, with or without its scheme.
  const struct {
    const char* proxy;
    const char* handed;
  } proxies[] = {
      {"010.1.2.3:3128", "10.1.2.3:3128"},
      {"http://0127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"user:pw@0127.0.0.1:3128", "user:pw@127.0.0.1:3128"},
      {"proxy.example.net:3128", "proxy.example.net:3128"},
      {"", ""},
  };
  for (const auto& row : proxies) EXPECT_EQ(ProxyWithDecimalHost(row.proxy), row.handed) << row.proxy;
}

TEST_F(HttpTransferTest, DownloadsWithOrWithoutCredentials) {
  vrtest::WriteFile(Root() + "/pasta/a.zip", std::string(200000, 'z'));
  StartServer({"--auth", "maria:s3cr3t"});
  ASSERT_TRUE(BaixarHTTP(Url("pasta/a.zip"), Local("a.zip"), "maria", "s3cr3t"));
  EXPECT_EQ(vrtest::ReadFile(Local("a.zip")), std::string(200000, 'z'));
  EXPECT_EQ(HandlerTransferenciaAtual, nullptr);
  // An anonymous user sends no credentials; a wrong password is refused.
  for (const auto& [user, password] : {std::pair{" Anonymous ", "s3cr3t"}, std::pair{"maria", "wrong"}}) {
    EXPECT_EQ(Failure(Url("pasta/a.zip"), Local("b.zip"), user, password), "Acesso negado ao " + Url("pasta/a.zip"));
    EXPECT_FALSE(vrtest::FileExists(Local("b.zip")));
  }
  const std::string requests = Requests();
  EXPECT_NE(requests.find("HEAD /pasta/a.zip auth=yes"), std::string::npos) << requests;
  EXPECT_NE(requests.find("GET /pasta/a.zip auth=yes"), std::string::npos) << requests;
  EXPECT_NE(requests.find("GET /pasta/a.zip auth=no"), std::string::npos) << requests;
}

TEST_F(HttpTransferTest, FailuresRemoveTheFile) {
  vrtest::WriteFile(Root() + "/a.zip", std::string(100000, 'a'));
  StartServer();
  EXPECT_EQ(Failure(Url("missing.zip"), Local("a.zip")), "Erro de HTTP: 404 no download do " + Url("missing.zip"));
  EXPECT_FALSE(vrtest::FileExists(Local("a.zip")));
  // A body shorter than its announced length is no download.
  EXPECT_NE(Failure(Url("a.zip?cut=5000"), Local("a.zip")), "");
  EXPECT_FALSE(vrtest::FileExists(Local("a.zip")));
  EXPECT_EQ(Failure(Url("a.zip?status=500"), Local("a.zip")),
            "Erro de HTTP: 500 no download do " + Url("a.zip?status=500"));
  EXPECT_FALSE(vrtest::FileExists(Local("a.zip")));
  server_->Stop();
  EXPECT_NE(Failure(Url("a.zip"), Local("a.zip")), "");
  EXPECT_FALSE(vrtest::FileExists(Local("a.zip")));
}

// The downloads of a run share a connection the server keeps open: the GET
// after its HEAD and the next files' requests, after a refused one too; every
// file arrives whole.
TEST_F(HttpTransferTest, DownloadsReuseAConnectionTheServerKeepsOpen) {
  vrtest::WriteFile(Root() + "/a.bin", "first");
  vrtest::WriteFile(Root() + "/b.bin", std::string(300000, 'b'));
  StartServer({"--keep-alive"});
  EXPECT_EQ(Failure(Url("a.bin"), Local("a.bin")), "");
  EXPECT_EQ(Failure(Url("missing.bin"), Local("c.bin")), "Erro de HTTP: 404 no download do " + Url("missing.bin"));
  EXPECT_EQ(Failure(Url("b.bin"), Local("b.bin")), "");
  EXPECT_EQ(vrtest::ReadFile(Local("a.bin")), "first");
  EXPECT_EQ(vrtest::ReadFile(Local("b.bin")), std::string(300000, 'b'));
  EXPECT_FALSE(vrtest::FileExists(Local("c.bin")));
  EXPECT_EQ(Requests(),
            "HEAD /a.bin auth=no via=- conn=1\nGET /a.bin auth=no via=- conn=1\n"
            "HEAD /missing.bin auth=no via=- conn=1\nGET /missing.bin auth=no via=- conn=1\n"
            "HEAD /b.bin auth=no via=- conn=1\nGET /b.bin auth=no via=- conn=1\n");
  // When that server has ended, the next one is reached on a connection of
  // its own.
  server_->Stop();
  std::filesystem::remove(dir_.File("requests.log"));
  StartServer({"--keep-alive"});
  EXPECT_EQ(Failure(Url("a.bin"), Local("d.bin")), "");
  EXPECT_EQ(Failure(Url("b.bin"), Local("e.bin")), "");
  EXPECT_EQ(vrtest::ReadFile(Local("e.bin")), std::string(300000, 'b'));
  EXPECT_EQ(Requests(),
            "HEAD /a.bin auth=no via=- conn=1\nGET /a.bin auth=no via=- conn=1\n"
            "HEAD /b.bin auth=no via=- conn=1\nGET /b.bin auth=no via=- conn=1\n");
}

// An update location written with leading zeros in its address reaches the
// host those groups name in decimal, as every connection of the programs
// does: 0127.0.0.1 is 127.0.0.1 (as octal, 87.0.0.1).
TEST_F(HttpTransferTest, LeadingZerosInTheHostReachTheHostTheyName) {
  vrtest::WriteFile(Root() + "/a.zip", "zeros");
  StartServer();
  const std::string port = std::to_string(server_->Port());
  for (const std::string host : {"0127.0.0.1", "127.000.000.001"}) {
    const std::string url = "http://" + host + ":" + port + "/a.zip";
    EXPECT_EQ(Failure(url, Local(host + ".zip")), "") << host;
    EXPECT_EQ(vrtest::ReadFile(Local(host + ".zip")), "zeros") << host;
  }
}

TEST_F(HttpTransferTest, SilenceIsLimitedNotTheTransfer) {
  vrtest::WriteFile(Root() + "/a.zip", std::string(64000, 'a'));
  StartServer();
  TempoLimiteTransferencia = 800;
  // Sixteen pieces 100 ms apart: longer than the limit in all, never silent that long.
  ASSERT_TRUE(BaixarHTTP(Url("a.zip?drip=100"), Local("a.zip"), "", ""));
  EXPECT_EQ(vrtest::ReadFile(Local("a.zip")).size(), 64000u);
  EXPECT_EQ(Failure(Url("a.zip?stall=4000"), Local("b.zip")), "Tempo limite esgotado: nenhum dado em 800 ms.");
  EXPECT_FALSE(vrtest::FileExists(Local("b.zip")));
}

// The first contact (the HEAD) waits 3.5 s for its answer, whatever the
// limit of the transfer.
TEST_F(HttpTransferTest, TheFirstContactWaitsThreeAndAHalfSeconds) {
  vrtest::WriteFile(Root() + "/a.zip", "a");
  StartServer();
  TempoLimiteTransferencia = 20000;
  EXPECT_EQ(Failure(Url("a.zip?hold=30000"), Local("a.zip")), "Tempo limite esgotado: nenhum dado em 3500 ms.");
  EXPECT_FALSE(vrtest::FileExists(Local("a.zip")));
  StartTransferGlobals();
}

// Which HTTPS servers are trusted: the certificate the server shows, the
// authority we trust, and the switch of the older SSL fallback, which lowers
// nothing.
struct CertificateCase {
  const char* name;
  const char* certificate;  // the server's
  const char* authority;    // the one we trust
  bool permitirSSL2;
  bool trusted;
};

void PrintTo(const CertificateCase& c, std::ostream* os) { *os << c.name; }

class HttpsCertificateTest : public HttpTransferTest, public ::testing::WithParamInterface<CertificateCase> {};

TEST_P(HttpsCertificateTest, OnlyVerifiedServersAreTrusted) {
  const CertificateCase& c = GetParam();
  vrtest::WriteFile(Root() + "/a.zip", "secure");
  StartHttpsServer(c.certificate);
  HttpsTrustedAuthorities = dir_.File(std::string(c.authority) + ".pem");
  PermitirSSL2 = c.permitirSSL2;
  if (c.trusted) {
    ASSERT_TRUE(BaixarHTTP(Url("a.zip", "https"), Local("a.zip"), "", ""));
    EXPECT_EQ(vrtest::ReadFile(Local("a.zip")), "secure");
  } else {
    const std::string failure = Failure(Url("a.zip", "https"), Local("a.zip"));
    EXPECT_NE(failure.find("certificate"), std::string::npos) << failure;
    EXPECT_FALSE(vrtest::FileExists(Local("a.zip")));
  }
  EXPECT_EQ(PermitirSSL2, c.permitirSSL2);
}

INSTANTIATE_TEST_SUITE_P(
    Https, HttpsCertificateTest,
    ::testing::Values(CertificateCase{"VerifiedServer", "server", "ca", false, true},
                      CertificateCase{"VerifiedServerWithTheFallbackSwitch", "server", "ca", true, true},
                      // Without the test authority the same server is not trusted.
                      CertificateCase{"AuthorityNotTrusted", "server", "rogue", false, false},
                      CertificateCase{"UntrustedCertificate", "rogue", "ca", false, false},
                      CertificateCase{"MisnamedCertificate", "other", "ca", false, false},
                      CertificateCase{"UntrustedCertificateWithTheFallbackSwitch", "rogue", "ca", true, false},
                      CertificateCase{"MisnamedCertificateWithTheFallbackSwitch", "other", "ca", true, false}),
    [](const ::testing::TestParamInfo<CertificateCase>& row) { return std::string(row.param.name); });

TEST_F(HttpTransferTest, ProxyOnlyWhileAllowed) {
  vrtest::WriteFile(Root() + "/a.zip", "via proxy?");
  StartServer();
  vrtest::ProxyPeer proxy(dir_.Path());
  vrtest::ScopedEnv environmentProxy("http_proxy", "http://127.0.0.1:1");  // never consulted
  auto configure = [&](const std::string& address, int port) {
    Configure("[VRUPDATE]\r\nEnderecoProxy=" + address + "\r\nPortaProxy=" + std::to_string(port) + "\r\n");
  };
  struct Case {
    const char* address;
    bool port, allowed, viaProxy;
  };
  const Case cases[] = {
      {"127.0.0.1", true, true, true},
      {"127.0.0.1", true, false, false},
      {"127.0.0.1", false, true, false},
      {"", true, true, false},
  };
  for (const Case& c : cases) {
    configure(c.address, c.port ? proxy.Port() : 0);
    UsarProxy = c.allowed;
    std::filesystem::remove(dir_.File("requests.log"));
    ASSERT_TRUE(BaixarHTTP(Url("a.zip"), Local("a.zip"), "", "")) << c.address << c.port << c.allowed;
    EXPECT_EQ(Requests().find("tinyproxy") != std::string::npos, c.viaProxy) << Requests();
  }
}

TEST_F(HttpTransferTest, HttpsThroughTheProxyTunnel) {
  vrtest::WriteFile(Root() + "/a.zip", "tunnelled");
  StartHttpsServer("server");
  vrtest::ProxyPeer proxy(dir_.Path());
  Configure("[VRUPDATE]\r\nEnderecoProxy=127.0.0.1\r\nPortaProxy=" + std::to_string(proxy.Port()) + "\r\n");
  ASSERT_TRUE(BaixarHTTP(Url("a.zip", "https"), Local("a.zip"), "", ""));
  EXPECT_EQ(vrtest::ReadFile(Local("a.zip")), "tunnelled");
  EXPECT_NE(proxy.Log().find("CONNECT 127.0.0.1:" + std::to_string(server_->Port())), std::string::npos)
      << proxy.Log();
}

}  // namespace
