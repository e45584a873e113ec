#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/SharedUnits.h"
#include "core/transfer/MovedAsideFiles.h"
#include "core/transfer/uvrBinaryPatch.h"
#include "core/system/uvrUpdConstante.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/config/uvrUpdIni.h"
#include "core/log/uvrUpdLog.h"
#include "core/system/uvrUpdTranslator.h"
#include "core/system/uvrUpdUtil.h"
#include "ProgramFolder.h"
#include "peers/PeerProcess.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_replace.h"
#include "platform/host_file_status.h"
#include "platform/host_processes.h"
#include "platform/host_system.h"
#include "support/TempDir.h"
#include "updatefile/FaultyFiles.h"

using namespace vr;
using vrtest::PeerProcess;

namespace {

class CopiarArquivoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::OverrideExecutablePath(dir_.File("prog/vrExec.exe"));
    Configure(1, 1);
    previousPause_ = platform::ReplacePause([this](int ms) {
      waits_.push_back(ms);
      if (onPause_) onPause_();
    });
    std::filesystem::create_directories(dir_.File("site"));
    std::filesystem::create_directories(dir_.File("ftp"));
  }
  void TearDown() override {
    platform::ReplacePause(previousPause_);
    oUpdIni.reset();
    platform::OverrideExecutablePath("");
  }

  // `more`: further lines of [VRUPDATE], each ended by CR LF.
  void Configure(int attempts, int wait, const std::string& more = "") {
    vrtest::WriteFile(dir_.File("prog/vrCFG.ini"), "[VRUPDATE]\r\nMaximoTentativasDownload=" +
                                                       std::to_string(attempts) +
                                                       "\r\nTempoEsperaSegundosNovaTentativaDownload=" +
                                                       std::to_string(wait) + "\r\n" + more);
    StartSharedUnits(RunningProgram::Executor);
  }

  void StartHttp(const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", dir_.File("site"),
                                     "--requests-log", dir_.File("requests.log")};
    argv.insert(argv.end(), options.begin(), options.end());
    http_ = std::make_unique<PeerProcess>(argv);
  }
  void StartFtp(const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {vrtest::kPython, vrtest::PeerScript("ftp_peer.py"), "--root", dir_.File("ftp"),
                                     "--user", "user", "--password", "secret"};
    argv.insert(argv.end(), options.begin(), options.end());
    ftp_ = std::make_unique<PeerProcess>(argv);
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(http_->Port()) + "/" + path;
  }
  // A host of the fake distribution service, logging in user "operador".
  std::unique_ptr<PeerProcess> StartKvs(const std::string& name, nlohmann::json files, bool acceptLogin = true) {
    const nlohmann::json scenario = {{"client_id", "vrLoader"},
                                     {"username", "operador"},
                                     {"password", acceptLogin ? "s3cr3t" : "another"},
                                     {"grant_type", "password"},
                                     {"token", "tok-" + name},
                                     {"params", {{"timeout", 10}, {"pollingTime", 1}}},
                                     {"files", std::move(files)}};
    vrtest::WriteFile(dir_.File(name + ".json"), scenario.dump());
    return std::make_unique<PeerProcess>(std::vector<std::string>{vrtest::kPython, vrtest::PeerScript("kvs_service.py"),
                                                                  dir_.File(name + ".json"), dir_.File(name + ".log")});
  }
  static std::string KvsAt(const PeerProcess& host, const std::string& path) {
    return "KVS://127.0.0.1:" + std::to_string(host.Port()) + "/" + path;
  }
  // The second and third locations offered as use2 and use3 say; they say
  // afterwards which may still be used.
  bool CopyKvs(const std::string& from, std::int32_t version, bool& use2, bool& use3, const std::string& second = "") {
    FileOrigin others[] = {{second, use2}, {"", use3}};
    const bool copied = CopiarArquivo(from, Installed(), "operador", "s3cr3t", true, &log_, others, version);
    use2 = others[0].Available;
    use3 = others[1].Available;
    return copied;
  }
  bool Logged(const std::string& text) const {
    for (const std::string& line : log_.Linhas) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::string FtpAt(const std::string& path) const {
    return "FTP:127.0.0.1:" + std::to_string(ftp_->Port()) + "\\" + path;
  }

  // The installed file of the tests.
  std::string Installed() const { return dir_.File("inst/DOZIDO.exe"); }
  std::string Backup() const { return dir_.File("inst/_DOZIDO.exe"); }

  // A fetch of the new version "new version" into Installed() that fails
  // or succeeds, for a download and for a copy (the HTTP peer started).
  struct TransferCase {
    const char* what;
    std::string origin;
    bool fetched;
  };
  std::vector<TransferCase> EachWayToFetch() {
    vrtest::WriteFile(dir_.File("site/DOZIDO.exe"), "new version");
    vrtest::WriteFile(dir_.File("share/DOZIDO.exe"), "new version");
    StartHttp();
    return {
        {"download fails", Url("missing.exe"), false},
        {"download succeeds", Url("DOZIDO.exe"), true},
        {"copy fails", dir_.File("share/missing.exe"), false},
        {"copy succeeds", dir_.File("share/DOZIDO.exe"), true},
    };
  }

  bool Copy(const std::string& from, const std::string& to, bool backup = true, const std::string& user = "",
            const std::string& password = "") {
    return CopiarArquivo(from, to, user, password, backup, &log_);
  }
  std::vector<std::string> Attempts() const {
    std::vector<std::string> attempts;
    for (const std::string& item : vrtest::Items(log_)) {
      if (item.starts_with(" - Tentativa")) attempts.push_back(item);
    }
    return attempts;
  }

  vrtest::TempDir dir_;
  TvrUpdLog log_;
  std::vector<int> waits_;
  std::function<void()> onPause_;
  std::function<void(int)> previousPause_;
  std::unique_ptr<PeerProcess> http_, ftp_;
};

TEST_F(CopiarArquivoTest, BlankOriginTouchesNothing) {
  vrtest::WriteFile(Installed(), "old");
  EXPECT_FALSE(Copy("   ", Installed()));
  EXPECT_EQ(UltimoErro, "");
  EXPECT_EQ(vrtest::ReadFile(Installed()), "old");
  EXPECT_FALSE(vrtest::FileExists(Backup()));
}

TEST_F(CopiarArquivoTest, LocalCopyReplacesTheFileAndDropsTheBackup) {
  vrtest::WriteFile(Installed(), "old");
  vrtest::WriteFile(Backup(), "a backup left by an earlier run");
  vrtest::WriteFile(dir_.File("share/DOZIDO.exe"), "new");
  // Made long ago, at a fraction of a second: the copy keeps that time.
  const auto made = std::filesystem::last_write_time(dir_.File("share/DOZIDO.exe")) - std::chrono::hours(24 * 400) -
                    std::chrono::microseconds(123457);
  std::filesystem::last_write_time(dir_.File("share/DOZIDO.exe"), made);
  ASSERT_EQ(platform::SetReadOnly(dir_.File("share/DOZIDO.exe"), true), 0);
  ASSERT_TRUE(Copy(dir_.File("share/DOZIDO.exe"), Installed())) << UltimoErro;
  EXPECT_EQ(vrtest::ReadFile(Installed()), "new");
  EXPECT_EQ(std::filesystem::last_write_time(Installed()), made);
  EXPECT_FALSE(vrtest::FileExists(Backup()));
  platform::FileStatus status;
  ASSERT_EQ(platform::StatFile(dir_.File("share/DOZIDO.exe"), status), 0);
  EXPECT_FALSE(status.readOnly);  // the source loses its read-only attribute
  // Without a backup the copy overwrites; a missing folder is created.
  ASSERT_TRUE(Copy(dir_.File("share/DOZIDO.exe"), dir_.File("inst/sub/DOZIDO.exe"), false)) << UltimoErro;
  EXPECT_EQ(vrtest::ReadFile(dir_.File("inst/sub/DOZIDO.exe")), "new");
}

TEST_F(CopiarArquivoTest, FailedLocalCopyPutsTheOldFileBack) {
  vrtest::WriteFile(Installed(), "old");
  EXPECT_FALSE(Copy(dir_.File("share/missing.exe"), Installed()));
  EXPECT_TRUE(UltimoErro.starts_with(Traduzir(12, dir_.File("share/missing.exe"), Installed(), "").substr(0, 30)))
      << UltimoErro;
  EXPECT_NE(UltimoErro.find("(2)"), std::string::npos) << UltimoErro;
  EXPECT_EQ(vrtest::ReadFile(Installed()), "old");
  EXPECT_FALSE(vrtest::FileExists(Backup()));
}

TEST_F(CopiarArquivoTest, DestinationWithoutFolder) {
  EXPECT_FALSE(Copy(dir_.File("share/a.exe"), "DOZIDO.exe"));
  EXPECT_TRUE(UltimoErro.starts_with(Traduzir(16, ""))) << UltimoErro;
}

// A folder is never a destination: neither it nor anything in it moves.
TEST_F(CopiarArquivoTest, FolderIsNoDestination) {
  vrtest::WriteFile(dir_.File("share/DOZIDO.exe"), "new");
  vrtest::WriteFile(dir_.File("site/DOZIDO.exe"), "new");
  vrtest::WriteFile(dir_.File("inst/keep.txt"), "kept");
  StartHttp();
  for (const std::string& origin : {dir_.File("share/DOZIDO.exe"), Url("DOZIDO.exe")}) {
    for (const std::string& folder : {dir_.File("inst"), dir_.File("inst") + "\\"}) {
      SCOPED_TRACE(origin + " to " + folder);
      EXPECT_FALSE(Copy(origin, folder));
      EXPECT_EQ(UltimoErro, Traduzir(12, origin, folder, MensagemErroSistema(EISDIR)));
      EXPECT_EQ(vrtest::ReadFile(dir_.File("inst/keep.txt")), "kept");
      EXPECT_FALSE(std::filesystem::exists(dir_.File("_inst")));
    }
  }
}

// Only a whole file is ever put under the destination's name; a backup
// whose file is missing is the original that an interrupted run moved aside,
// which a later run keeps and puts back when its own transfer fails.
TEST_F(CopiarArquivoTest, BackupLeftByAnInterruptedRunIsTheOriginal) {
  for (const TransferCase& c : EachWayToFetch()) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_.File("inst"));
    vrtest::WriteFile(Backup(), "original");
    vrtest::WriteFile(Installed() + ".vrpart", "part of the new version");
    EXPECT_EQ(Copy(c.origin, Installed()), c.fetched);
    EXPECT_EQ(vrtest::ReadFile(Installed()), c.fetched ? "new version" : "original");
    EXPECT_FALSE(vrtest::FileExists(Backup()));
    EXPECT_FALSE(vrtest::FileExists(Installed() + ".vrpart"));
  }
}

// A file of the installation that bears the backup's name (one the pass's
// list or the history names) is no original moved aside: with nothing under
// the file's own name, a transfer neither gives it that name when it fails
// nor removes it when it succeeds.
TEST_F(CopiarArquivoTest, AFileOfTheInstallationUnderTheBackupNameIsNoBackup) {
  struct Forget {
    ~Forget() { vr::SetInstallationFilesUnderBackupNames({}); }
  } forget;
  for (const TransferCase& c : EachWayToFetch()) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_.File("inst"));
    vrtest::WriteFile(Backup(), "a file of the installation");
    platform::FileIdentity ofTheInstallation;
    ASSERT_EQ(platform::IdentifyFile(Backup(), ofTheInstallation), 0);
    vr::SetInstallationFilesUnderBackupNames({ofTheInstallation});
    EXPECT_EQ(Copy(c.origin, Installed()), c.fetched);
    EXPECT_EQ(vrtest::FileExists(Installed()), c.fetched);
    if (c.fetched) {
      EXPECT_EQ(vrtest::ReadFile(Installed()), "new version");
    }
    EXPECT_EQ(vrtest::ReadFile(Backup()), "a file of the installation");
  }
}

TEST_F(CopiarArquivoTest, HttpDownloadReplacesTheInstalledFile) {
  vrtest::WriteFile(dir_.File("site/DOZIDO.exe"), "new version");
  vrtest::WriteFile(Installed(), "old");
  StartHttp();
  ASSERT_TRUE(Copy(Url("DOZIDO.exe"), Installed())) << UltimoErro;
  EXPECT_EQ(vrtest::ReadFile(Installed()), "new version");
  EXPECT_FALSE(vrtest::FileExists(Backup()));
  // The folder of a new destination comes with the backup step.
  ASSERT_TRUE(Copy(Url("DOZIDO.exe"), dir_.File("novo/pasta/DOZIDO.exe"))) << UltimoErro;
  EXPECT_TRUE(waits_.empty());
}

TEST_F(CopiarArquivoTest, FetchedFileKeepsTheRightsOfTheVersionItReplaces) {
  // A server sends no rights: a replaced file keeps the read, write and run
  // bits of the version it replaces (a runnable program stays runnable, a
  // read-only one comes back writable, like any new file of the
  // workstation, and a set-id bit is never kept); a new file gets those of
  // a new file, with the right to run when it is a program of this host.
  const std::string elf = std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(100, '\0');
  const struct {
    const char* what;
    mode_t installed;  // 0: no version installed
    std::string content;
    mode_t expected;
  } rows[] = {
      {"program replaced", 0755, "new version", 0755},
      {"read-only program replaced", 0500, "new version", 0700},
      {"private file replaced", 0600, "new version", 0600},
      {"set-id program replaced", 04755, "new version", 0755},
      {"new program", 0, elf, 0755},
      {"new script", 0, "#!/bin/sh\necho ok\n", 0755},
      {"new file", 0, "text, not a program", 0644},
      {"new file that starts like a Windows program", 0, "MZ\x90\x00", 0644},
  };
  const vrtest::ScopedUmask mask(022);
  StartHttp();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    vrtest::WriteFile(dir_.File("site/DOZIDO.exe"), row.content);
    std::filesystem::remove(Installed());
    if (row.installed != 0) {
      vrtest::WriteFile(Installed(), "old");
      ASSERT_EQ(::chmod(Installed().c_str(), row.installed), 0);
    }
    ASSERT_TRUE(Copy(Url("DOZIDO.exe"), Installed())) << UltimoErro;
    EXPECT_EQ(vrtest::ReadFile(Installed()), row.content);
    struct stat st {};
    ASSERT_EQ(::lstat(Installed().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, row.expected);
    EXPECT_FALSE(vrtest::FileExists(Backup()));
  }
}

TEST_F(CopiarArquivoTest, CutConnectionsLeaveTheOldFileInPlace) {
  vrtest::WriteFile(dir_.File("site/DOZIDO.exe"), std::string(300000, 'n'));
  vrtest::WriteFile(dir_.File("ftp/app/DOZIDO.exe"), std::string(300000, 'n'));
  vrtest::WriteFile(Installed(), "old");
  StartHttp();
  StartFtp({"--cut-after", "100000"});
  EXPECT_FALSE(Copy(Url("DOZIDO.exe?cut=100000"), Installed()));
  EXPECT_EQ(UltimoErro, "");  // HTTP failures leave no text once the attempts are spent
  EXPECT_EQ(vrtest::ReadFile(Installed()), "old");
  EXPECT_FALSE(vrtest::FileExists(Backup()));

  EXPECT_FALSE(Copy(FtpAt("app\\DOZIDO.exe"), Installed(), true, "user", "secret"));
  EXPECT_TRUE(UltimoErro.starts_with(Traduzir(24, "DOZIDO.exe", "", "").substr(0, 40))) << UltimoErro;
  EXPECT_EQ(vrtest::ReadFile(Installed()), "old");
  EXPECT_FALSE(vrtest::FileExists(Backup()));
}

TEST_F(CopiarArquivoTest, RetriesWaitAndStopAtTheConfiguredCount) {
  Configure(3, 2);
  vrtest::WriteFile(Installed(), "old");
  StartHttp();
  EXPECT_FALSE(Copy(Url("DOZIDO.exe"), Installed()));
  const std::string prefix = " - Tentativa (";
  const std::string rest = ") de download por HTTP de " + Url("DOZIDO.exe") +
                           " falhou. Aguardando 2 segundos antes de tentar novamente (Motivo: HTTP/1.0 404 Not Found)";
  EXPECT_EQ(Attempts(), (std::vector<std::string>{prefix + "1/3" + rest, prefix + "2/3" + rest, prefix + "3/3" + rest}));
  EXPECT_EQ(waits_, (std::vector<int>{2000, 2000, 2000}));
  const std::string requests = vrtest::ReadFile(dir_.File("requests.log"));
  size_t gets = 0;
  for (size_t p = requests.find("GET /DOZIDO.exe"); p != std::string::npos; p = requests.find("GET /DOZIDO.exe", p + 1)) ++gets;
  EXPECT_EQ(gets, 3u);
  EXPECT_EQ(vrtest::ReadFile(Installed()), "old");

  // The file appears on the server during the first wait: the second attempt gets it.
  waits_.clear();
  log_.Linhas.clear();
  onPause_ = [this] { vrtest::WriteFile(dir_.File("site/DOZIDO.exe"), "arrived"); };
  ASSERT_TRUE(Copy(Url("DOZIDO.exe"), Installed()));
  EXPECT_EQ(vrtest::ReadFile(Installed()), "arrived");
  EXPECT_EQ(Attempts().size(), 1u);
  EXPECT_EQ(waits_, (std::vector<int>{2000}));
}

// Each failed attempt's log line says why it failed, in the words of the
// transfer library or of the server (its status line); what the caller is
// told stays as it was.
TEST_F(CopiarArquivoTest, EachFailedHttpAttemptSaysWhy) {
  Configure(2, 0);
  vrtest::WriteFile(dir_.File("site/DOZIDO.exe"), "new version");
  StartHttp({"--auth", "zeb:s3cr3t"});
  // An HTTPS server whose authority this workstation does not trust.
  vrtest::MakeTestCertificates(dir_.Path());
  PeerProcess https({vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", dir_.File("site"), "--cert",
                     dir_.File("server.pem"), "--key", dir_.File("server.key")});
  const std::string port = std::to_string(vrtest::FreePort());
  const std::string closed = "http://127.0.0.1:" + port + "/DOZIDO.exe";
  struct Row {
    const char* name;
    std::string url;
    std::string password;
    std::string reason;
  };
  const Row rows[] = {
      {"nothing listens on the port", closed, "s3cr3t",
       "Failed to connect to 127.0.0.1 port " + port},
      {"unknown host", "http://atualizacoes.zeb.invalid/DOZIDO.exe", "s3cr3t",
       "Could not resolve host: atualizacoes.zeb.invalid"},
      {"login refused", Url("DOZIDO.exe"), "errada", "HTTP/1.0 401 Unauthorized"},
      {"no such file", Url("FALTA.exe"), "s3cr3t", "HTTP/1.0 404 Not Found"},
      {"no answer", Url("DOZIDO.exe?hold=30000"), "s3cr3t", "Tempo limite esgotado: nenhum dado em 3500 ms."},
      {"untrusted certificate", "https://127.0.0.1:" + std::to_string(https.Port()) + "/DOZIDO.exe", "s3cr3t",
       "SSL certificate problem: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    log_.Linhas.clear();
    vrtest::WriteFile(Installed(), "old");
    EXPECT_FALSE(Copy(row.url, Installed(), true, "zeb", row.password));
    EXPECT_EQ(UltimoErro, "");
    EXPECT_EQ(vrtest::ReadFile(Installed()), "old");
    const std::vector<std::string> attempts = Attempts();
    ASSERT_EQ(attempts.size(), 2u);
    for (const std::string& attempt : attempts) {
      EXPECT_NE(attempt.find(" falhou. Aguardando 0 segundos antes de tentar novamente (Motivo: " + row.reason),
                std::string::npos)
          << attempt;
      EXPECT_TRUE(attempt.ends_with(")")) << attempt;
      EXPECT_EQ(attempt.find("errada"), std::string::npos) << attempt;
    }
  }
}

// The reason of a failed attempt is the status line of the answer that
// decided it, shown as every peer's text is: through the proxy's tunnel the
// server's answer, not the proxy's "200" to the tunnel; a redirect, which a
// download does not follow, its own line; a line of control characters
// without end, made blanks and cut.
TEST_F(CopiarArquivoTest, TheReasonIsTheStatusLineOfTheAnswerThatDecided) {
  vrtest::WriteFile(dir_.File("site/DOZIDO.exe"), "new version");
  StartHttp();
  vrtest::MakeTestCertificates(dir_.Path());
  PeerProcess https({vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", dir_.File("site"), "--cert",
                     dir_.File("server.pem"), "--key", dir_.File("server.key")});
  vrtest::ProxyPeer proxy(dir_.Path());
  HttpsTrustedAuthorities = dir_.File("ca.pem");
  struct Trust {
    ~Trust() { HttpsTrustedAuthorities.clear(); }
  } trust;
  const std::string secure = "https://127.0.0.1:" + std::to_string(https.Port()) + "/";
  // Escape, a cursor sequence and a bell in a reason phrase of 3,013 bytes.
  const std::string reason = "Not%1B%5B2JFound%07" + std::string(3000, 'x');
  struct Row {
    const char* name;
    std::string url;
    bool viaProxy;
    std::string motivo;
  };
  const Row rows[] = {
      {"a missing file through the proxy's tunnel", secure + "FALTA.exe", true, "HTTP/1.0 404 Not Found"},
      {"a missing file through the proxy", Url("FALTA.exe"), true, "HTTP/1.0 404 Not Found"},
      {"a redirect", Url("DOZIDO.exe?status=301&location=/DOZIDO.exe"), false, "HTTP/1.0 301 Moved Permanently"},
      {"a status line of control characters without end", Url("DOZIDO.exe?status=404&reason=" + reason), false,
       "HTTP/1.0 404 Not [2JFound " + std::string(230, 'x') + " [... mais 2770 bytes omitidos]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Configure(1, 0, row.viaProxy ? "EnderecoProxy=127.0.0.1\r\nPortaProxy=" + std::to_string(proxy.Port()) + "\r\n" : "");
    log_.Linhas.clear();
    vrtest::WriteFile(Installed(), "old");
    EXPECT_FALSE(Copy(row.url, Installed()));
    EXPECT_EQ(vrtest::ReadFile(Installed()), "old");
    const std::vector<std::string> attempts = Attempts();
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_TRUE(attempts[0].ends_with(" falhou. Aguardando 0 segundos antes de tentar novamente (Motivo: " +
                                      row.motivo + ")"))
        << attempts[0];
  }
  // The redirect was not followed.
  const std::string requests = vrtest::ReadFile(dir_.File("requests.log"));
  EXPECT_EQ(requests.find("GET /DOZIDO.exe "), std::string::npos) << requests;
  EXPECT_NE(proxy.Log().find("CONNECT 127.0.0.1:" + std::to_string(https.Port())), std::string::npos) << proxy.Log();
}

TEST_F(CopiarArquivoTest, NoRetriesConfiguredStillRestoresTheFile) {
  Configure(0, 1);
  vrtest::WriteFile(Installed(), "old");
  StartHttp();
  EXPECT_FALSE(Copy(Url("DOZIDO.exe"), Installed()));
  EXPECT_EQ(UltimoErro, Traduzir(16, "Erro de HTTP: 404 no download do " + Url("DOZIDO.exe")));
  EXPECT_EQ(vrtest::ReadFile(Installed()), "old");
  EXPECT_FALSE(vrtest::FileExists(Backup()));
}

TEST_F(CopiarArquivoTest, FtpMissingFileAfterEveryAttempt) {
  Configure(2, 0);
  vrtest::WriteFile(Installed(), "old");
  std::filesystem::create_directories(dir_.File("ftp/app"));
  StartFtp();
  EXPECT_FALSE(Copy("ftppassivo:127.0.0.1:" + std::to_string(ftp_->Port()) + "\\app\\DOZIDO.exe", Installed(), true,
                    "user", "secret"));
  EXPECT_EQ(UltimoErro, Traduzir(17, "DOZIDO.exe") + " FTP: 127.0.0.1:" + std::to_string(ftp_->Port()));
  EXPECT_EQ(Attempts().size(), 2u);
  EXPECT_NE(Attempts()[0].find("de download por FTP de ftppassivo:"), std::string::npos);
  EXPECT_EQ(vrtest::ReadFile(Installed()), "old");
}

TEST_F(CopiarArquivoTest, UploadToAWebAddressGoesByFtpWithoutBackups) {
  vrtest::WriteFile(dir_.File("out/report.txt"), "report");
  std::filesystem::create_directories(dir_.File("ftp/up"));
  StartFtp();
  const std::string destination = "http://127.0.0.1:" + std::to_string(ftp_->Port()) + "/up/report.txt";
  ASSERT_TRUE(Copy(dir_.File("out/report.txt"), destination, true, "user", "secret")) << UltimoErro;
  EXPECT_EQ(vrtest::ReadFile(dir_.File("ftp/up/report.txt")), "report");
  EXPECT_EQ(vrtest::ReadFile(dir_.File("out/report.txt")), "report");
}

// The password of an address shows as "***" in the log and in the error
// text, whatever characters it holds.
TEST_F(CopiarArquivoTest, PasswordsOfAddressesStayOutOfTheLog) {
  StartHttp();
  const std::string port = std::to_string(http_->Port());
  for (const std::string password : {"s3cr3t", "s3/cr3t", "s3?cr3t", "s3#cr3t", "s3@cr3t", "s3:cr3t", "s3/@?#:"}) {
    for (const int attempts : {1, 0}) {
      SCOPED_TRACE(password + " " + std::to_string(attempts));
      Configure(attempts, 0);
      log_.Linhas.clear();
      const std::string url = "http://maria:" + password + "@127.0.0.1:" + port + "/none.exe";
      EXPECT_FALSE(Copy(url, Installed(), true, "maria", password));
      if (attempts == 1) {
        ASSERT_EQ(Attempts().size(), 1u);
        EXPECT_NE(Attempts()[0].find(" de http://maria:***@127.0.0.1:" + port + "/none.exe falhou."), std::string::npos)
            << Attempts()[0];
      } else {
        EXPECT_TRUE(UltimoErro.starts_with(Traduzir(16, ""))) << UltimoErro;
      }
      EXPECT_EQ(log_.Texto().find(password), std::string::npos) << log_.Texto();
      EXPECT_EQ(UltimoErro.find(password), std::string::npos) << UltimoErro;
    }
  }
  // An HTTP error names the address without its password.
  Configure(0, 0);
  EXPECT_FALSE(Copy("http://maria:s3cr3t@127.0.0.1:" + port + "/none.exe", Installed(), true, "maria", "x"));
  EXPECT_EQ(UltimoErro, Traduzir(16, "Erro de HTTP: 404 no download do http://maria:***@127.0.0.1:" + port + "/none.exe"));
}

TEST(HidePasswordTest, EveryPasswordOfEveryAddress) {
  struct Case {
    const char *text, *shown;
  };
  const Case cases[] = {
      {"http://u:pw@h/f", "http://u:***@h/f"},
      {"https://u:p/w?x#y@h:8080/a/f.exe", "https://u:***@h:8080/a/f.exe"},
      {"http://u:p@w@h/f", "http://u:***@h/f"},
      {"http://u:p:w@h/f", "http://u:***@h/f"},
      {"KVS://u:p/w@srv:8080/arquivos/DOZIDO_120", "KVS://u:***@srv:8080/arquivos/DOZIDO_120"},
      {"Erro de HTTP: 404 no download do http://u:pw@h/f", "Erro de HTTP: 404 no download do http://u:***@h/f"},
      {"de http://a:1@h/x e http://b:2/@k/y", "de http://a:***@h/x e http://b:***@k/y"},
      {"http://h:8080/f", "http://h:8080/f"},
      {"http://u@h/f", "http://u@h/f"},
      {"C:\\prog\\a@b.exe", "C:\\prog\\a@b.exe"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HidePassword(c.text), c.shown) << c.text;
}

TEST_F(CopiarArquivoTest, DistributionServiceWholeFile) {
  vrtest::WriteFile(dir_.File("new.exe"), "version 120");
  const auto host = StartKvs("a", {{"DOZIDO_120", {{"not_ready", 1}, {"content", dir_.File("new.exe")}}}});
  vrtest::WriteFile(Installed(), "version 119");
  bool use2 = true, use3 = true;
  // No installed version known: the whole file, even with the old file at hand.
  ASSERT_TRUE(CopyKvs(KvsAt(*host, "arquivos/dozido_120"), -999, use2, use3)) << UltimoErro;
  EXPECT_EQ(vrtest::ReadFile(Installed()), "version 120");
  EXPECT_FALSE(vrtest::FileExists(Backup()));
  EXPECT_TRUE(use2 && use3);
  EXPECT_TRUE(Logged(" -  - bArqTemporarioExiste: SIM"));
  EXPECT_TRUE(Logged(" :  - DebugKVSFileNameToAsk: DOZIDO_120"));
  EXPECT_EQ(log_.Texto().find("s3cr3t"), std::string::npos);
  EXPECT_EQ(log_.Texto().find("tok-a"), std::string::npos);
}

TEST_F(CopiarArquivoTest, DistributionServicePatchIsAppliedToTheOldFile) {
  ASSERT_TRUE(TvrBinaryPatch::ExtractPatchTool());
  std::string oldVersion;
  for (int i = 0; i < 5000; ++i) oldVersion += "linha " + std::to_string(i) + "\n";
  std::string newVersion = oldVersion;
  newVersion.replace(700, 5, "NOVA!");
  vrtest::WriteFile(Installed(), oldVersion);
  vrtest::WriteFile(dir_.File("new.exe"), newVersion);
  int code = -1;
  ASSERT_EQ(platform::RunProgramAndWait("/usr/bin/bsdiff", {"bsdiff", Installed(), dir_.File("new.exe"), dir_.File("patch")},
                                        code),
            0);
  ASSERT_EQ(code, 0);
  vrtest::WriteFile(dir_.File("garbage"), "not a patch at all");
  const auto host = StartKvs("a", {{"PATCH_DOZIDO_119_120", {{"content", dir_.File("patch")}}},
                                   {"PATCH_DOZIDO_118_120", {{"content", dir_.File("garbage")}}}});
  bool use2 = true, use3 = true;
  std::filesystem::permissions(Installed(), std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  ASSERT_TRUE(CopyKvs(KvsAt(*host, "arquivos/DOZIDO_120"), 119, use2, use3)) << UltimoErro;
  EXPECT_EQ(CalcularCRCArquivo(Installed()), CalcularCRCArquivo(dir_.File("new.exe")));
  // The patched program stays runnable.
  EXPECT_EQ(std::filesystem::status(Installed()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_FALSE(vrtest::FileExists(Backup()));
  EXPECT_FALSE(vrtest::FileExists(dir_.File("inst/PATCH_DOZIDO.exe")));
  for (const char* item : {" -  - Aplicando Patch", " -  - Patch Aplicado com Sucesso", " -  - Apagando arquivo de Patch"}) {
    EXPECT_TRUE(Logged(item)) << item;
  }

  // A patch the tool cannot apply: the installed file stays as it was.
  vrtest::WriteFile(Installed(), oldVersion);
  EXPECT_FALSE(CopyKvs(KvsAt(*host, "arquivos/DOZIDO_120"), 118, use2, use3));
  EXPECT_TRUE(UltimoErro.starts_with(Traduzir(16, ""))) << UltimoErro;
  EXPECT_EQ(vrtest::ReadFile(Installed()), oldVersion);
  EXPECT_FALSE(vrtest::FileExists(Backup()));
  EXPECT_FALSE(vrtest::FileExists(dir_.File("inst/PATCH_DOZIDO.exe")));
}

// A file is on the disk before it takes its name only where nothing else
// could restore it: the file a patch made (its old version goes with the
// backup). A download or a copy is not waited for: the update location still
// holds it.
TEST_F(CopiarArquivoTest, OnlyAPatchedFileIsOnTheDiskBeforeItTakesItsName) {
  ASSERT_TRUE(TvrBinaryPatch::ExtractPatchTool());
  const std::string oldVersion = "version 119\n" + std::string(4000, 'o');
  const std::string newVersion = "version 120\n" + std::string(4000, 'o');
  vrtest::WriteFile(Installed(), oldVersion);
  vrtest::WriteFile(dir_.File("new.exe"), newVersion);
  vrtest::WriteFile(dir_.File("site/DOZIDO.exe"), newVersion);
  vrtest::WriteFile(dir_.File("share/DOZIDO.exe"), newVersion);
  int code = -1;
  ASSERT_EQ(platform::RunProgramAndWait("/usr/bin/bsdiff",
                                        {"bsdiff", Installed(), dir_.File("new.exe"), dir_.File("patch")}, code),
            0);
  ASSERT_EQ(code, 0);
  const auto kvs = StartKvs("a", {{"PATCH_DOZIDO_119_120", {{"content", dir_.File("patch")}}}});
  StartHttp();
  const struct {
    const char* what;
    std::function<bool()> fetch;
    bool synced;
  } rows[] = {
      {"patch",
       [&] {
         bool use2 = true, use3 = true;
         return CopyKvs(KvsAt(*kvs, "arquivos/DOZIDO_120"), 119, use2, use3);
       },
       true},
      {"download", [&] { return Copy(Url("DOZIDO.exe"), Installed()); }, false},
      {"copy", [&] { return Copy(dir_.File("share/DOZIDO.exe"), Installed()); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    vrtest::WriteFile(Installed(), oldVersion);
    // The waits for the disk and the renames, in order, with their paths.
    std::vector<std::string> steps;
    {
      vrtest::FaultyFiles files;
      files.Count({"fsync", "fdatasync", "rename", "renameat2"});
      ASSERT_TRUE(row.fetch()) << UltimoErro;
      std::map<std::string, std::vector<std::string>> paths;
      std::map<std::string, std::size_t> next;
      for (const char* call : {"fsync", "fdatasync", "rename", "renameat2"}) paths[call] = files.Paths(call);
      for (const std::string& call : files.Operations()) steps.push_back(call + " " + paths[call][next[call]++]);
    }
    EXPECT_EQ(vrtest::ReadFile(Installed()), newVersion);
    const std::string synced = "fsync " + Installed() + ".vrpart";
    const std::string named = "rename " + Installed();
    // The whole new version takes the name last (a patch came under it
    // before).
    const auto sync = std::find(steps.begin(), steps.end(), synced);
    const auto name = std::find(steps.rbegin(), steps.rend(), named);
    ASSERT_NE(name, steps.rend()) << ::testing::PrintToString(steps);
    if (row.synced) {
      EXPECT_LT(sync, name.base() - 1) << ::testing::PrintToString(steps);
    } else {
      for (const std::string& step : steps) {
        EXPECT_FALSE(step.starts_with("fsync ") || step.starts_with("fdatasync ")) << step;
      }
    }
  }
}

// The patch the service sent is what the tool applies: when it cannot take
// the patch's name (a file there that cannot be removed), the transfer fails
// and the installed file stays, never made from what stood under that name.
TEST_F(CopiarArquivoTest, APatchThatCannotTakeItsNameIsNotApplied) {
  ASSERT_TRUE(TvrBinaryPatch::ExtractPatchTool());
  const std::string oldVersion = "version 119\n" + std::string(4000, 'o');
  vrtest::WriteFile(Installed(), oldVersion);
  vrtest::WriteFile(dir_.File("v120"), "version 120\n" + std::string(4000, 'o'));
  vrtest::WriteFile(dir_.File("v121"), "version 121\n" + std::string(4000, 'o'));
  for (const char* version : {"v120", "v121"}) {
    int code = -1;
    ASSERT_EQ(platform::RunProgramAndWait("/usr/bin/bsdiff",
                                          {"bsdiff", Installed(), dir_.File(version), dir_.File(version) + ".patch"},
                                          code),
              0);
    ASSERT_EQ(code, 0);
  }
  // Another patch of the same file, left by an earlier run, where the new
  // one is to go.
  std::filesystem::copy_file(dir_.File("v121.patch"), dir_.File("inst/PATCH_DOZIDO.exe"));
  const auto host = StartKvs("a", {{"PATCH_DOZIDO_119_120", {{"content", dir_.File("v120.patch")}}}});
  bool use2 = true, use3 = true;
  {
    vrtest::FaultyFiles files;
    files.Fail("unlink", "/PATCH_DOZIDO.exe", EPERM, 0, 1);
    EXPECT_FALSE(CopyKvs(KvsAt(*host, "arquivos/DOZIDO_120"), 119, use2, use3));
  }
  EXPECT_TRUE(UltimoErro.starts_with(Traduzir(16, "Erro ao renomear o arquivo \"" + Installed() + "\""))) << UltimoErro;
  EXPECT_EQ(vrtest::ReadFile(Installed()), oldVersion);
  EXPECT_FALSE(vrtest::FileExists(Backup()));
  EXPECT_FALSE(vrtest::FileExists(Installed() + ".vrpart"));
}

TEST_F(CopiarArquivoTest, DistributionServiceFailureGivesUpTheSecondLocationOnly) {
  const auto host = StartKvs("a", nlohmann::json::object());
  vrtest::WriteFile(Installed(), "old");
  bool use2 = true, use3 = true;
  EXPECT_FALSE(CopyKvs(KvsAt(*host, "arquivos/DOZIDO_120"), -999, use2, use3));
  EXPECT_EQ(UltimoErro, "");
  EXPECT_FALSE(use2);
  EXPECT_TRUE(use3);
  EXPECT_TRUE(Logged(" :  - Erro: O status do arquivo no KVServer é inválido. Status: FILE_DOES_NOT_EXISTS"));
  EXPECT_EQ(vrtest::ReadFile(Installed()), "old");
  EXPECT_FALSE(vrtest::FileExists(Backup()));
}

TEST_F(CopiarArquivoTest, DistributionServiceSecondHostNamesTheFile) {
  vrtest::WriteFile(dir_.File("new.exe"), "version 121");
  const auto refusing = StartKvs("a", nlohmann::json::object(), false);
  const auto second = StartKvs("b", {{"DOZIDO_121", {{"content", dir_.File("new.exe")}}}});
  bool use2 = false, use3 = true;
  // The second location may not be offered: only the refusing host is tried.
  EXPECT_FALSE(CopyKvs(KvsAt(*refusing, "arq/DOZIDO_120"), -999, use2, use3, KvsAt(*second, "arq/DOZIDO_121")));
  EXPECT_TRUE(Logged(" :  - Erro: Não foi possível autenticar-se no KVServer: "));
  use2 = true;
  ASSERT_TRUE(CopyKvs(KvsAt(*refusing, "arq/DOZIDO_120"), -999, use2, use3, KvsAt(*second, "arq/DOZIDO_121")))
      << UltimoErro;
  EXPECT_EQ(vrtest::ReadFile(Installed()), "version 121");
  EXPECT_TRUE(Logged(" :  - DebugKVSFileNameToAsk: DOZIDO_121"));
}

// A status of the service is its own text: it reaches the run log on the
// error line without a line break, so it cannot write a line that looks like
// one of ours.
TEST_F(CopiarArquivoTest, DistributionServiceStatusCannotForgeALogLine) {
  const std::string forged = "01/01/2020 00:00:00 :  - Patch Aplicado com Sucesso";
  const auto host = StartKvs(
      "a", {{"DOZIDO_120", {{"not_ready", 1000}, {"location_status", "WAIT"}, {"patch_status", "BAD\n" + forged}}}});
  vrtest::WriteFile(Installed(), "old");
  bool use2 = true, use3 = true;
  EXPECT_FALSE(CopyKvs(KvsAt(*host, "arquivos/DOZIDO_120"), -999, use2, use3));
  EXPECT_TRUE(Logged(" :  - Erro: O status do arquivo no KVServer é inválido. Status: BAD " + forged));
  for (const std::string& line : vrtest::TextLines(log_.Texto())) {
    EXPECT_FALSE(line.starts_with("01/01/2020")) << line;
  }
  EXPECT_EQ(vrtest::ReadFile(Installed()), "old");
}

TEST(KvsNamesTest, NameAndVersionOfTheLastSegment) {
  struct Case {
    const char *text, *name, *version;
  };
  const Case cases[] = {
      {"KVS://srv/arquivos/DOZIDO_120", "DOZIDO", "120"},
      {"KVS://srv:8080/a/MEU_ARQ_7", "MEU_ARQ", "7"},
      {"KVS://srv/SEMVERSAO", "", "SEMVERSAO"},
      {"KVsrv/x/A_1", "A", "1"},
  };
  for (const Case& c : cases) {
    std::string name, version;
    SepararNomeVersao(c.text, name, version);
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(version, c.version) << c.text;
  }
}

}  // namespace
