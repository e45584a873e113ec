#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/distribution/uKVSConnection.h"
#include "core/transfer/uvrBinaryPatch.h"
#include "core/files/uvrUpdFileUtil.h"
#include "platform/host_processes.h"
#include "platform/host_system.h"
#include "peers/PeerProcess.h"
#include "support/TempDir.h"

using namespace vr;
using Json = nlohmann::json;

namespace {

const char* const kPassword = "s3cr&t pass=word";

// One host of the fake distribution service, with its scenario and the
// requests it saw.
class FakeHost {
 public:
  FakeHost(const vrtest::TempDir& dir, const std::string& name, const Json& scenario)
      : scenarioPath_(dir.File(name + ".json")), logPath_(dir.File(name + ".log")) {
    SetScenario(scenario);
    vrtest::WriteFile(logPath_, "");
    peer_ = std::make_unique<vrtest::PeerProcess>(std::vector<std::string>{
        vrtest::kPython, vrtest::PeerScript("kvs_service.py"), scenarioPath_, logPath_});
  }

  void SetScenario(const Json& scenario) { vrtest::WriteFile(scenarioPath_, scenario.dump()); }
  std::string Base() const { return peer_->BaseUrl(); }
  // The URL the service gives for a ready file on this host.
  std::string DownloadUrl(const std::string& name) const {
    return Base() + "/file/downloadFile?fileName=" + name + "&download=1";
  }

  std::vector<Json> Requests() const {
    std::vector<Json> all;
    std::istringstream lines(vrtest::ReadFile(logPath_));
    for (std::string line; std::getline(lines, line);) all.push_back(Json::parse(line));
    return all;
  }

 private:
  std::string scenarioPath_, logPath_;
  std::unique_ptr<vrtest::PeerProcess> peer_;
};

// A scenario that accepts the client's login and hands out `token`.
Json Scenario(const std::string& token, int timeout = 10, int pollingTime = 2) {
  return Json{{"client_id", "vrLoader"},
              {"username", "operador"},
              {"password", kPassword},
              {"grant_type", "password"},
              {"token", token},
              {"params", {{"timeout", timeout}, {"pollingTime", pollingTime}}},
              {"files", Json::object()}};
}

// A location reply whose status is `status`.
std::string ReplyWithStatus(const std::string& status) {
  return Json{{"fileLocation", {{"isFile", false}, {"url", ""}, {"status", "WAIT"}}},
              {"patchResponse", {{"status", status}}}}
      .dump();
}

// A location reply with `levels` arrays inside its own two objects (status "DEEP").
std::string NestedReply(int levels) {
  return "{\"fileLocation\": {\"isFile\": false, \"url\": \"\", \"status\": \"WAIT\", \"extra\": " +
         std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']') +
         "}, \"patchResponse\": {\"status\": \"DEEP\"}}";
}

class KVSConnectionTest : public ::testing::Test {
 protected:
  KVSConnectionTest() {
    kvs.SetOnLog([this](IKVSConnection&, const std::string& line) { log.push_back(line); });
    kvs.SetOnWait([this](IKVSConnection&, std::int32_t remaining) { waits.push_back(remaining); });
    // The waits between polls are counted, not slept.
    oldPause_ = platform::ReplacePause([this](int ms) {
      EXPECT_EQ(ms, 1000);
      ++pauses;
    });
    oldPump_ = platform::ReplaceMessagePump([this] { ++pumps; });
  }
  ~KVSConnectionTest() override {
    TempoLimiteTransferencia = oldTransferLimit_;  // a test may shorten it
    platform::ReplacePause(std::move(oldPause_));
    platform::ReplaceMessagePump(std::move(oldPump_));
  }

  // No password or token ever reaches the log.
  void TearDown() override {
    for (const std::string& line : log) {
      EXPECT_EQ(line.find("s3cr"), std::string::npos) << line;
      EXPECT_EQ(line.find("tok-"), std::string::npos) << line;
    }
  }

  void Register(const FakeHost& host) {
    kvs.AddHost("vrLoader", "operador", kPassword, "password", host.Base());
  }

  // What the service says of the file `name`, asked for as a patch when
  // `patch`: the exception's text ("" when none) and whether it refused an
  // unregistered host, the address (which starts as an address an earlier
  // search left), the status, and whether a patch is what comes.
  struct Location {
    std::string error;
    bool unregisteredHost = false;
    std::string url = "http://left.by/an/earlier/search";
    PeerString status;
    bool isPatch = false;
  };
  Location Locate(const std::string& name, bool patch = false) {
    Location found;
    found.isPatch = patch;
    try {
      kvs.GetFileLocation(name, found.url, found.status, found.isPatch);
    } catch (const EKVSUnregisteredHost& e) {
      found.error = e.what();
      found.unregisteredHost = true;
    } catch (const Exception& e) {
      found.error = e.what();
    }
    return found;
  }

  bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

  vrtest::TempDir dir;
  TKVSConnection kvs;
  std::vector<std::string> log;
  std::vector<std::int32_t> waits;
  int pauses = 0;
  int pumps = 0;

 private:
  const std::int32_t oldTransferLimit_ = TempoLimiteTransferencia;
  std::function<void(int)> oldPause_;
  std::function<void()> oldPump_;
};

TEST(KVSNames, BaseUrlAndWholeFileName) {
  struct Base {
    const char *text, *scheme, *expected;
  };
  const Base bases[] = {
      {"KVS://srv:8080/arquivos/DOZIDO_120", "http://", "http://srv:8080"},
      {"http://other:8080/file/x?y=1", "", "http://other:8080"},
      {"http://srv", "", "http://srv"},
      {"KVS:srv/a", "http://", "http://S:srv"},
      {"", "http://", ""},
  };
  for (const Base& b : bases) EXPECT_EQ(TKVSConnection::GetBaseURL(b.text, b.scheme), b.expected) << b.text;

  EXPECT_EQ(TKVSConnection::GetWholeFileName("PATCH_DOZIDO_119_120"), "DOZIDO_120");
  EXPECT_EQ(TKVSConnection::GetWholeFileName("PATCH_MEU_ARQ_119_120"), "MEU_ARQ_120");
  EXPECT_EQ(TKVSConnection::GetWholeFileName("DOZIDO_120"), "DOZIDO_120");
  EXPECT_EQ(TKVSConnection::GetWholeFileName(""), "");

  TKVSConnection kvs;
  EXPECT_TRUE(kvs.IsStatusAccepted(PeerString("")));
  EXPECT_TRUE(kvs.IsStatusAccepted(PeerString("PATCH_SOURCE_DOES_NOT_EXISTS")));
  EXPECT_FALSE(kvs.IsStatusAccepted(PeerString("PARENT_SERVER_UNAVAILABLE")));
  EXPECT_FALSE(kvs.IsStatusAccepted(PeerString("PATCH_TARGET_DOES_NOT_EXISTS")));
}

// Hosts are numbered by one byte: a connection takes 256 hosts, and refuses
// the next one.
TEST(KVSHosts, AtMost256Hosts) {
  TKVSConnection kvs;
  for (int i = 0; i < 256; ++i) kvs.AddHost("vrLoader", "operador", "x", "password", "http://h" + std::to_string(i));
  EXPECT_EQ(kvs.GetHost(255).Url, "http://h255");
  try {
    kvs.AddHost("vrLoader", "operador", "x", "password", "http://h256");
    ADD_FAILURE() << "a 257th host was accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Limite de 256 hosts do KVServer atingido.");
  }
  EXPECT_EQ(kvs.GetHost(0).Url, "http://h0");
}

TEST_F(KVSConnectionTest, LoginSendsTheFormAndKeepsTheTokenOutOfTheLog) {
  FakeHost host(dir, "a", Scenario("tok-A"));
  Register(host);
  kvs.Authenticate();
  EXPECT_TRUE(kvs.HasToken());
  const auto requests = host.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/oauth/token");
  EXPECT_EQ(requests[0]["form"], (Json{{"client_id", "vrLoader"},
                                       {"username", "operador"},
                                       {"password", kPassword},
                                       {"grant_type", "password"}}));
  EXPECT_TRUE(requests[0]["authorization"].is_null());
  EXPECT_TRUE(Logged("Conectando: " + host.Base()));
  EXPECT_TRUE(Logged("FoIdHTTP.Post: " + host.Base() + "/oauth/token"));
  EXPECT_TRUE(Logged("Token: ********"));
}

TEST_F(KVSConnectionTest, RefusedLoginAndUnreachableHostLeaveNoToken) {
  Json refused = Scenario("tok-A");
  refused["login_status"] = 401;
  FakeHost host(dir, "a", refused);
  std::string closedBase;
  {
    FakeHost gone(dir, "gone", Scenario("tok-G"));
    closedBase = gone.Base();
  }
  Register(host);
  kvs.AddHost("vrLoader", "operador", kPassword, "password", closedBase);
  std::vector<std::string> errors;
  kvs.SetOnError([&](IKVSConnection&, const std::string& m) { errors.push_back(m); });

  kvs.Authenticate();
  EXPECT_FALSE(kvs.HasToken());
  EXPECT_TRUE(Logged("ERROR: Erro não tratado: HTTP/1.1 401 Unauthorized"));

  ASSERT_TRUE(kvs.NextHost());
  kvs.Authenticate();
  EXPECT_FALSE(kvs.HasToken());
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1].find("Erro não tratado"), std::string::npos) << errors[1];  // a socket error
  EXPECT_FALSE(kvs.NextHost());
}

TEST_F(KVSConnectionTest, WaitsWhileTheFileIsPreparedThenDownloadsIt) {
  vrtest::WriteFile(dir.File("content"), std::string(300000, 'z') + "end");
  Json scenario = Scenario("tok-A", 10, 2);  // 5 polls, 2 seconds apart
  scenario["files"]["DOZIDO_120"] = {{"not_ready", 3}, {"content", dir.File("content")}};
  FakeHost host(dir, "a", scenario);
  Register(host);
  kvs.Authenticate();

  const Location got = Locate("DOZIDO_120");
  EXPECT_EQ(got.url, host.DownloadUrl("DOZIDO_120"));
  EXPECT_EQ(got.status, "");
  EXPECT_EQ(waits, (std::vector<std::int32_t>{5, 4, 3}));
  EXPECT_EQ(pauses, 4);  // two polls that were not ready, two seconds each
  EXPECT_EQ(pumps, 4);   // the window ran after each second

  std::int64_t announced = -1;
  int ends = 0;
  kvs.SetOnDownloadBegin([&](IKVSConnection&, std::int64_t size) { announced = size; });
  kvs.SetOnDownloadEnd([&](IKVSConnection&) { ++ends; });
  kvs.DownloadFile(got.url, dir.File("DOZIDO.exe"));
  EXPECT_EQ(vrtest::ReadFile(dir.File("DOZIDO.exe")), vrtest::ReadFile(dir.File("content")));
  EXPECT_EQ(announced, 300003);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(Logged("Tamanho: 300003"));

  // The token went with the location requests and the download, never with
  // the parameters.
  for (const Json& r : host.Requests()) {
    if (r["path"] == "/misc/params") {
      EXPECT_TRUE(r["authorization"].is_null());
    }
    if (r["path"] == "/file/downloadFile") {
      EXPECT_EQ(r["authorization"], "Bearer tok-A");
    }
  }
}

TEST_F(KVSConnectionTest, ReadyAtOnceReadsNoParameters) {
  Json scenario = Scenario("tok-A");
  scenario["files"]["DOZIDO_120"] = Json::object();
  FakeHost host(dir, "a", scenario);
  Register(host);
  kvs.Authenticate();
  EXPECT_EQ(Locate("DOZIDO_120").url, host.DownloadUrl("DOZIDO_120"));
  for (const Json& r : host.Requests()) EXPECT_NE(r["path"], "/misc/params");
}

TEST_F(KVSConnectionTest, PatchStatuses) {
  Json scenario = Scenario("tok-A", 4, 2);
  scenario["files"]["PATCH_DOZIDO_119_120"] = {{"not_ready", 1000}, {"patch_status", "PATCH_SOURCE_DOES_NOT_EXISTS"}};
  scenario["files"]["DOZIDO_120"] = Json::object();
  scenario["files"]["PATCH_DOZIDO_100_120"] = {{"not_ready", 1000}, {"patch_status", "PATCH_TARGET_DOES_NOT_EXISTS"}};
  FakeHost host(dir, "a", scenario);
  Register(host);
  kvs.Authenticate();

  // No source for the patch: the whole file is asked for instead.
  const Location whole = Locate("PATCH_DOZIDO_119_120", true);
  EXPECT_FALSE(whole.isPatch);
  EXPECT_EQ(whole.url, host.DownloadUrl("DOZIDO_120"));
  EXPECT_TRUE(kvs.IsStatusAccepted(whole.status));

  // No target: the answer is final, without waiting.
  const std::size_t before = host.Requests().size();
  const Location noTarget = Locate("PATCH_DOZIDO_100_120", true);
  EXPECT_EQ(noTarget.status, "PATCH_TARGET_DOES_NOT_EXISTS");
  EXPECT_FALSE(kvs.IsStatusAccepted(noTarget.status));
  EXPECT_TRUE(noTarget.isPatch);
  EXPECT_EQ(host.Requests().size(), before + 1);
}

// What the service sends never adds a line to a log: every line break it
// holds, a lone carriage return or line feed as well as the pair, becomes
// one blank.
TEST_F(KVSConnectionTest, RepliesCannotAddLogLines) {
  // Each row forges its own line and is looked for in a log of its own, so
  // that no row's check is met by what another row logged.
  struct Row {
    const char* name;
    std::string breaks;
    std::string logged;  // the blanks the breaks become
  };
  const Row rows[] = {{"LF_1", "\n", " "}, {"CR_1", "\r", " "}, {"CRLF_1", "\r\n", " "},
                      {"MIXED_1", "\n\r", "  "}};  // a line feed and a carriage return: two breaks
  const auto forged = [](const Row& row) {
    return "03/02/2024 14:05:09 :  - Atualização OK (" + std::string(row.name) + ")";
  };
  Json scenario = Scenario("tok-A", 4, 4);
  for (const Row& row : rows) {
    scenario["files"][row.name] = {{"not_ready", 1000}, {"patch_status", "BAD" + row.breaks + forged(row)}};
  }
  FakeHost host(dir, "a", scenario);
  Register(host);
  kvs.Authenticate();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    log.clear();
    EXPECT_EQ(Locate(row.name).status, "BAD" + row.breaks + forged(row));  // the status itself is the service's
    for (const std::string& line : log) {
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << ::testing::PrintToString(line);
    }
    EXPECT_TRUE(Logged("status: BAD" + row.logged + forged(row))) << ::testing::PrintToString(log);
  }
}

TEST_F(KVSConnectionTest, NeverReadyGivesUpAfterTheHostsTimeout) {
  FakeHost host(dir, "a", Scenario("tok-A", 6, 2));  // unknown names are never ready
  Register(host);
  kvs.Authenticate();
  const Location got = Locate("NADA_1");
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.url, "");
  EXPECT_EQ(waits.size(), 3u);
  EXPECT_EQ(pauses, 6);
}

TEST_F(KVSConnectionTest, FollowsTheFileToAParentHostWithThatHostsToken) {
  vrtest::WriteFile(dir.File("content"), "the parent's copy");
  Json parentScenario = Scenario("tok-B", 4, 2);
  parentScenario["files"]["DOZIDO_120"] = {{"not_ready", 1}, {"content", dir.File("content")}};
  FakeHost parent(dir, "b", parentScenario);
  Json childScenario = Scenario("tok-A", 4, 2);
  childScenario["files"]["DOZIDO_120"] = {{"not_ready", 1000}, {"waiting_url", parent.DownloadUrl("DOZIDO_120")}};
  FakeHost child(dir, "a", childScenario);
  Register(child);
  Register(parent);
  kvs.Authenticate();

  const Location got = Locate("DOZIDO_120");
  EXPECT_EQ(got.url, parent.DownloadUrl("DOZIDO_120"));
  EXPECT_EQ(kvs.GetCurrentHost().Url, parent.Base());
  EXPECT_EQ(waits, (std::vector<std::int32_t>{4, 3, 2, 1}));  // two polls on each host
  kvs.DownloadFile(got.url, dir.File("DOZIDO.exe"));
  EXPECT_EQ(vrtest::ReadFile(dir.File("DOZIDO.exe")), "the parent's copy");

  // Each host saw only its own token; the login at the parent carried none.
  for (const Json& r : child.Requests()) EXPECT_NE(r["authorization"], "Bearer tok-B");
  for (const Json& r : parent.Requests()) {
    if (r["path"] == "/oauth/token") {
      EXPECT_TRUE(r["authorization"].is_null());
    }
    EXPECT_NE(r["authorization"], "Bearer tok-A");
  }
}

TEST_F(KVSConnectionTest, HostsPointingAtEachOtherEndTheSearch) {
  FakeHost a(dir, "a", Scenario("tok-A", 4, 2));
  FakeHost b(dir, "b", Scenario("tok-B", 4, 2));
  Json sa = Scenario("tok-A", 4, 2), sb = Scenario("tok-B", 4, 2);
  sa["files"]["DOZIDO_120"] = {{"not_ready", 1000000}, {"waiting_url", b.DownloadUrl("DOZIDO_120")}};
  sb["files"]["DOZIDO_120"] = {{"not_ready", 1000000}, {"waiting_url", a.DownloadUrl("DOZIDO_120")}};
  a.SetScenario(sa);
  b.SetScenario(sb);
  Register(a);
  Register(b);
  kvs.Authenticate();

  const Location got = Locate("DOZIDO_120");
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.url, "");
  EXPECT_EQ(pauses, 8);  // each host waited on once
  EXPECT_TRUE(Logged("ERROR: Host já consultado nesta busca: " + a.Base()));
}

TEST_F(KVSConnectionTest, ParentThatRefusesTheLoginEndsTheSearch) {
  Json sb = Scenario("tok-B", 4, 2);
  sb["login_status"] = 401;
  FakeHost b(dir, "b", sb);
  Json sa = Scenario("tok-A", 4, 2);
  sa["files"]["DOZIDO_120"] = {{"not_ready", 1000}, {"waiting_url", b.DownloadUrl("DOZIDO_120")}};
  FakeHost a(dir, "a", sa);
  Register(a);
  Register(b);
  kvs.Authenticate();
  EXPECT_EQ(Locate("DOZIDO_120").error, "");
  EXPECT_FALSE(kvs.HasToken());
}

TEST_F(KVSConnectionTest, UnregisteredHostsAreRefused) {
  FakeHost stranger(dir, "x", Scenario("tok-X"));
  Json scenario = Scenario("tok-A", 4, 2);
  scenario["files"]["DOZIDO_120"] = {{"ready_url", stranger.DownloadUrl("DOZIDO_120")}};
  FakeHost host(dir, "a", scenario);
  Register(host);
  kvs.Authenticate();

  const Location got = Locate("DOZIDO_120");
  ASSERT_TRUE(got.unregisteredHost) << "a location on an unregistered host was accepted";
  EXPECT_EQ(got.error, "Host não registrado: " + stranger.Base());
  EXPECT_EQ(pauses, 4);  // after the current host's waiting time

  // A download from it is refused before anything is written or sent.
  EXPECT_THROW(kvs.DownloadFile(stranger.DownloadUrl("DOZIDO_120"), dir.File("out")), EKVSUnregisteredHost);
  // The refused host, as the service named it, is shown as every peer's text.
  try {
    kvs.DownloadFile("http://outro\x1b]0;t\x07\r\nX:1/DOZIDO_120", dir.File("out"));
    ADD_FAILURE() << "a download from an unregistered host was started";
  } catch (const EKVSUnregisteredHost& e) {
    EXPECT_EQ(std::string(e.what()), "Host não registrado: http://outro ]0;t  X:1");
  }
  EXPECT_FALSE(vrtest::FileExists(dir.File("out")));
  EXPECT_TRUE(stranger.Requests().empty());
}

TEST_F(KVSConnectionTest, OnlyAWholeDownloadIsKept) {
  vrtest::WriteFile(dir.File("content"), std::string(100000, 'c'));
  Json scenario = Scenario("tok-A");
  scenario["files"]["CUT_1"] = {{"content", dir.File("content")}, {"truncate_to", 40000}};
  FakeHost host(dir, "a", scenario);
  Register(host);
  kvs.Authenticate();
  const std::string url = Locate("CUT_1").url;
  int ends = 0;
  kvs.SetOnDownloadEnd([&](IKVSConnection&) { ++ends; });

  // Only a whole file takes the name: the file that was there stays, and no
  // part of the cut one is left beside it.
  vrtest::WriteFile(dir.File("cut"), "older content");
  kvs.DownloadFile(url, dir.File("cut"));
  EXPECT_EQ(vrtest::ReadFile(dir.File("cut")), "older content");
  EXPECT_FALSE(vrtest::FileExists(dir.File("cut.vrpart")));
  EXPECT_EQ(ends, 1);

  kvs.DownloadFile(host.DownloadUrl("NO_SUCH_1"), dir.File("missing"));
  EXPECT_FALSE(vrtest::FileExists(dir.File("missing")));
  EXPECT_TRUE(Logged("ERROR: Erro não tratado: HTTP/1.1 404 Not Found"));

  EXPECT_THROW(kvs.DownloadFile(url, dir.File("no/such/folder/file")), Exception);
}

TEST_F(KVSConnectionTest, ParametersAsTextsAndAHostThatIsNotPolled) {
  Json sb = Scenario("tok-B");
  sb["params"] = {{"timeout", "10"}, {"pollingTime", 0}};
  FakeHost b(dir, "b", sb);
  Json sa = Scenario("tok-A");
  sa["params"] = {{"timeout", "6"}, {"pollingTime", "3"}};
  FakeHost a(dir, "a", sa);
  Register(a);
  Register(b);
  kvs.Authenticate();
  const Location got = Locate("NADA_1");
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(kvs.GetHost(0).Timeout, 6);
  EXPECT_EQ(kvs.GetHost(0).PollingTime, 3);
  EXPECT_EQ(kvs.GetHost(1).Timeout, 10);
  EXPECT_EQ(kvs.GetHost(1).PollingTime, 0);
  EXPECT_EQ(waits, (std::vector<std::int32_t>{2, 1}));  // only the first host adds polls
  EXPECT_EQ(got.url, "");
}

// The whole way of a patch: the service hands out a patch made by bsdiff,
// the patch tool the program carries turns the installed file into the new
// version, and the result is checked by CRC.
TEST_F(KVSConnectionTest, PatchFromTheServiceIsAppliedAndChecked) {
  platform::OverrideExecutablePath(dir.File("vrExec"));
  ASSERT_TRUE(TvrBinaryPatch::ExtractPatchTool());
  std::string oldVersion, newVersion;
  for (int i = 0; i < 20000; ++i) oldVersion += "linha " + std::to_string(i) + "\n";
  newVersion = oldVersion;
  newVersion.replace(1000, 5, "NOVA!");
  newVersion += "mais uma linha\n";
  vrtest::WriteFile(dir.File("app/_DOZIDO.exe"), oldVersion);
  vrtest::WriteFile(dir.File("new"), newVersion);
  int code = -1;
  ASSERT_EQ(platform::RunProgramAndWait("/usr/bin/bsdiff", {"bsdiff", dir.File("app/_DOZIDO.exe"), dir.File("new"),
                                                            dir.File("patch")},
                                        code),
            0);
  ASSERT_EQ(code, 0);

  Json scenario = Scenario("tok-A");
  scenario["files"]["PATCH_DOZIDO_119_120"] = {{"not_ready", 2}, {"content", dir.File("patch")}};
  FakeHost host(dir, "a", scenario);
  Register(host);
  kvs.Authenticate();
  const Location got = Locate("PATCH_DOZIDO_119_120", true);
  ASSERT_TRUE(got.isPatch);
  ASSERT_TRUE(kvs.IsStatusAccepted(got.status));
  kvs.DownloadFile(got.url, dir.Path() + "\\app\\PATCH_DOZIDO.exe");
  TvrBinaryPatch::AplicarPatch(dir.Path() + "\\app\\_DOZIDO.exe", dir.Path() + "\\app\\DOZIDO.exe",
                               dir.Path() + "\\app\\PATCH_DOZIDO.exe");
  EXPECT_EQ(CalcularCRCArquivo(dir.File("app/DOZIDO.exe")), CalcularCRCArquivo(dir.File("new")));
  platform::OverrideExecutablePath("");
}

}  // namespace

// Replies built to hurt the client: each is refused with a clear error, or
// read with log lines that carry only a bounded part of it.
TEST_F(KVSConnectionTest, HostileLocationReplies) {
  const std::string megabyte(1024 * 1024, 's');
  const struct {
    const char* name;
    std::string reply;
    const char* error;         // the exception, "" when none
    std::string status;        // the status read
    std::string logged;        // the start of an entry of the log
  } rows[] = {
      {"NESTED_100000", NestedReply(100000), "Resposta inválida do KVServer: valores aninhados em mais de 64 níveis", "",
       "FoIdHTTP.Get: "},
      {"NESTED_60", NestedReply(60), "", "DEEP", "status: DEEP"},
      {"HUGE_STATUS", ReplyWithStatus(std::string(5 * 1024 * 1024, 'x')), "", "",
       "ERROR: Erro não tratado: Resposta do KVServer maior que o limite de 4194304 bytes"},
      {"LONG_STATUS", ReplyWithStatus(megabyte), "", megabyte,
       // The line holds its first 2048 bytes and says how many more there were.
       "status: " + megabyte.substr(0, 2048 - 8) + " [... mais " + std::to_string(8 + megabyte.size() - 2048) +
           " bytes omitidos]"},
  };
  Json scenario = Scenario("tok-A", 0, 0);
  for (const auto& row : rows) scenario["files"][row.name] = {{"raw_location", row.reply}};
  FakeHost host(dir, "a", scenario);
  Register(host);
  kvs.Authenticate();
  for (const auto& row : rows) {
    log.clear();
    const Location got = Locate(row.name);
    EXPECT_EQ(got.error, row.error) << row.name;
    EXPECT_EQ(got.url, "") << row.name;
    EXPECT_TRUE(got.status == row.status) << row.name;
    bool found = false;
    for (const std::string& line : log) {
      EXPECT_LE(line.size(), 2048u + 64u) << row.name;
      found = found || line.starts_with(row.logged);
    }
    EXPECT_TRUE(found) << row.name << ": " << row.logged;
  }
}

// A reply that trickles in ends at the transfer time-out as a whole, as a
// refused connection does.
TEST_F(KVSConnectionTest, ATricklingReplyEndsAtTheTransferTimeOut) {
  TempoLimiteTransferencia = 1500;
  Json scenario = Scenario("tok-A", 0, 0);
  scenario["files"]["DOZIDO_120"] = {{"trickle_seconds", 0.3}};
  FakeHost host(dir, "a", scenario);
  Register(host);
  kvs.Authenticate();
  const Location got = Locate("DOZIDO_120");
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.url, "");
  bool timedOut = false;
  for (const std::string& line : log) timedOut = timedOut || line.starts_with("ERROR: Operation timed out after");
  EXPECT_TRUE(timedOut) << ::testing::PrintToString(log);
}

// The limits of the service's replies at their edges: 64 levels of nesting
// are read and 65 refused; the depth is counted outside strings only (a
// status of brackets is text); a reply that announces no length is refused
// once it passes the size limit in total, whatever the size of its pieces.
TEST_F(KVSConnectionTest, ReplyLimitsAtTheirEdges) {
  const std::string tooDeep = "Resposta inválida do KVServer: valores aninhados em mais de 64 níveis";
  const std::string closing(100, ']');
  const struct {
    const char* name;
    std::string reply;
    bool chunked;
    std::string error;   // the exception, "" when none
    std::string status;  // the status read
  } rows[] = {
      {"DEPTH_64", NestedReply(62), false, "", "DEEP"},
      {"DEPTH_65", NestedReply(63), false, tooDeep, ""},
      {"OPENING_BRACKETS", ReplyWithStatus(std::string(100, '[')),
       false, "", std::string(100, '[')},
      // Closing brackets in a text, then 150 levels: counted as levels, the
      // brackets of the text would make them 50.
      {"CLOSING_THEN_DEEP", "{\"patchResponse\": {\"status\": \"" + closing +
                                "\"}, \"fileLocation\": {\"isFile\": false, \"url\": \"\", \"status\": \"WAIT\", "
                                "\"extra\": " + std::string(150, '[') + std::string(150, ']') + "}}",
       false, tooDeep, ""},
      {"CHUNKED_PAST_THE_LIMIT", ReplyWithStatus(std::string(kMaxKVSReplyBytes, 'x')),
       true, "", ""},
      {"CHUNKED_WITHIN_THE_LIMIT", ReplyWithStatus(std::string(1024 * 1024, 'y')),
       true, "", std::string(1024 * 1024, 'y')},
  };
  Json scenario = Scenario("tok-A", 0, 0);
  for (const auto& row : rows) scenario["files"][row.name] = {{"raw_location", row.reply}, {"chunked", row.chunked}};
  FakeHost host(dir, "a", scenario);
  Register(host);
  kvs.Authenticate();
  for (const auto& row : rows) {
    log.clear();
    const Location got = Locate(row.name);
    EXPECT_EQ(got.error, row.error) << row.name;
    EXPECT_TRUE(got.status == row.status) << row.name;
  }
  // The reply past the limit ended as a refused one.
  log.clear();
  EXPECT_EQ(Locate("CHUNKED_PAST_THE_LIMIT").error, "");
  EXPECT_TRUE(Logged("ERROR: Erro não tratado: Resposta do KVServer maior que o limite de 4194304 bytes"))
      << ::testing::PrintToString(log);
}

// A download that stops sending ends at the inactivity limit (the transfer
// time-out), not long after it, and leaves no file.
TEST_F(KVSConnectionTest, AStalledDownloadEndsAtTheInactivityLimit) {
  TempoLimiteTransferencia = 1000;
  vrtest::WriteFile(dir.File("content"), std::string(200000, 'z'));
  Json scenario = Scenario("tok-A", 0, 0);
  scenario["files"]["DOZIDO_120"] = {{"content", dir.File("content")}, {"stall_seconds", 60}};
  FakeHost host(dir, "a", scenario);
  Register(host);
  kvs.Authenticate();
  const std::string url = Locate("DOZIDO_120").url;
  ASSERT_EQ(url, host.DownloadUrl("DOZIDO_120"));
  const auto start = std::chrono::steady_clock::now();
  kvs.DownloadFile(url, dir.File("DOZIDO.exe"));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(vrtest::FileExists(dir.File("DOZIDO.exe")));
  bool stopped = false;
  for (const std::string& line : log) stopped = stopped || line.starts_with("ERROR: Operation too slow.");
  EXPECT_TRUE(stopped) << ::testing::PrintToString(log);
  // One second of silence: well under the ten a limit ten times longer takes.
  EXPECT_GE(seconds, 1.0);
  EXPECT_LT(seconds, 8.0);
}

// A host of the service written with leading zeros reaches the host its
// groups name in decimal (as octal, 0127 would be 87).
TEST_F(KVSConnectionTest, LeadingZerosInTheHostReachTheHostTheyName) {
  vrtest::WriteFile(dir.File("content"), "zeros");
  Json scenario = Scenario("tok-A", 0, 0);
  FakeHost host(dir, "a", scenario);
  const std::string base = "http://0127.0.0.1" + host.Base().substr(host.Base().rfind(':'));
  scenario["files"]["DOZIDO_120"] = {{"content", dir.File("content")},
                                     {"ready_url", base + "/file/downloadFile?fileName=DOZIDO_120&download=1"}};
  host.SetScenario(scenario);
  kvs.AddHost("vrLoader", "operador", kPassword, "password", base);
  kvs.Authenticate();
  ASSERT_TRUE(kvs.HasToken()) << ::testing::PrintToString(log);
  const std::string url = Locate("DOZIDO_120").url;
  ASSERT_EQ(url, base + "/file/downloadFile?fileName=DOZIDO_120&download=1");
  kvs.DownloadFile(url, dir.File("DOZIDO.exe"));
  EXPECT_EQ(vrtest::ReadFile(dir.File("DOZIDO.exe")), "zeros");
}

// Escape sequences in what the service sends reach no log line: every
// control character of a reply is a blank there.
TEST_F(KVSConnectionTest, EscapeCodesOfTheServiceBecomeBlanks) {
  Json scenario = Scenario("tok-A", 4, 4);
  scenario["files"]["ESC_1"] = {{"not_ready", 1000}, {"patch_status", "BAD\x1b[2J\x1b]0;pwned\x07!"}};
  FakeHost host(dir, "a", scenario);
  Register(host);
  kvs.Authenticate();
  EXPECT_EQ(Locate("ESC_1").status, "BAD\x1b[2J\x1b]0;pwned\x07!");  // the status itself is the service's
  EXPECT_TRUE(Logged("status: BAD [2J ]0;pwned !")) << ::testing::PrintToString(log);
  for (const std::string& line : log) {
    for (const char c : line) EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) << line;
  }
}
