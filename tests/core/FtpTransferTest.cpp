#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>
#include <regex>

#include "core/system/uvrUpdConstante.h"
#include "core/system/Exception.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/system/uvrUpdTranslator.h"
#include "core/system/uvrUpdUtil.h"
#include "peers/PeerProcess.h"
#include "support/Catalogue.h"
#include "support/TempDir.h"

using namespace vr;
using vrtest::Message;
using vrtest::PeerProcess;

namespace {

class FtpTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTransferGlobals();
    std::filesystem::create_directories(Root());
  }

  std::string Root() const { return dir_.File("server"); }
  std::string Local(const std::string& name) const { return dir_.File("local/" + name); }
  std::string Commands() const {
    return vrtest::FileExists(dir_.File("commands.log")) ? vrtest::ReadFile(dir_.File("commands.log")) : "";
  }

  void StartServer(const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {vrtest::kPython, vrtest::PeerScript("ftp_peer.py"), "--root", Root(),
                                     "--user", "user", "--password", "secret", "--commands-log",
                                     dir_.File("commands.log")};
    argv.insert(argv.end(), options.begin(), options.end());
    server_ = std::make_unique<PeerProcess>(argv, dir_.File("ftp.err"));
    host_ = "127.0.0.1:" + std::to_string(server_->Port());
  }

  // "FTP:" or "FTPPASSIVO:" + host + "\" + remote path.
  std::string At(const std::string& path, bool passive = false) const {
    return (passive ? "FTPPASSIVO:" : "FTP:") + host_ + "\\" + path;
  }

  vrtest::TempDir dir_;
  std::unique_ptr<PeerProcess> server_;
  std::string host_;
};

TEST(FtpNamesTest, HelpersOfTheServerString) {
  EXPECT_EQ(RemoverPrefixoFTP("ftp:srv\\a.zip"), "srv\\a.zip");
  EXPECT_EQ(ParaBarrasURL("a\\b"), "a/b/");
  EXPECT_EQ(ParaBarrasURL("a/b/"), "a/b/");
  EXPECT_EQ(ParaBarrasURL(""), "");
  EXPECT_EQ(ConverterDestinoHTTPParaFTP("https://srv/pasta/a.zip"), "ftp:srv\\pasta\\a.zip");
  EXPECT_EQ(ConverterDestinoHTTPParaFTP("HTTP://srv/a.zip"), "ftp:srv\\a.zip");
}

TEST_F(FtpTransferTest, DownloadsInActiveAndPassiveMode) {
  vrtest::WriteFile(Root() + "/a/b/F.zip", std::string(300000, 'x') + "end");
  StartServer();
  for (const bool passive : {false, true}) {
    const std::string local = Local(passive ? "p/F.zip" : "a/F.zip");
    ASSERT_TRUE(TransferirFTP(At("a\\b\\F.zip", passive), local, "user", "secret")) << UltimoErro;
    EXPECT_EQ(UltimoErro, "");
    EXPECT_EQ(vrtest::ReadFile(local), std::string(300000, 'x') + "end");
  }
  const std::string commands = Commands();
  EXPECT_NE(commands.find("PORT "), std::string::npos) << commands;
  EXPECT_NE(commands.find("PASV"), std::string::npos) << commands;
  // Home first ("~", which this server refuses, then "/"), then the folder.
  EXPECT_NE(commands.find("CWD ~\nCWD /\nCWD a/b/\n"), std::string::npos) << commands;
  EXPECT_EQ(ClienteFTPAtual, nullptr);
  EXPECT_EQ(HandlerTransferenciaAtual, nullptr);
}

// An FTP address written with leading zeros reaches the host its groups name
// in decimal (as octal, 0127 would be 87).
TEST_F(FtpTransferTest, LeadingZerosInTheHostReachTheHostTheyName) {
  vrtest::WriteFile(Root() + "/F.zip", "zeros");
  StartServer();
  const std::string port = std::to_string(server_->Port());
  for (const bool passive : {false, true}) {
    const std::string origin = (passive ? "FTPPASSIVO:0127.0.0.1:" : "FTP:0127.0.0.1:") + port + "\\F.zip";
    ASSERT_TRUE(TransferirFTP(origin, Local(passive ? "p.zip" : "a.zip"), "user", "secret")) << UltimoErro;
    EXPECT_EQ(vrtest::ReadFile(Local(passive ? "p.zip" : "a.zip")), "zeros");
  }
}

TEST_F(FtpTransferTest, PassiveMarkerInAnyCaseAndAnonymousPassword) {
  vrtest::WriteFile(Root() + "/F.zip", "root file");
  StartServer({"--user", "anonymous", "--password", "vrupdate@localhost"});
  ASSERT_TRUE(TransferirFTP("ftppassivo:" + host_ + "\\F.zip", Local("F.zip"), "anonymous", "")) << UltimoErro;
  EXPECT_EQ(vrtest::ReadFile(Local("F.zip")), "root file");
  EXPECT_NE(Commands().find("PASV"), std::string::npos);
  // A file at the top has no folder to change to.
  EXPECT_EQ(Commands().find("CWD"), std::string::npos);
}

TEST_F(FtpTransferTest, UploadReplacesTheRemoteFile) {
  vrtest::WriteFile(Root() + "/up/old.bin", "old content");
  vrtest::WriteFile(Local("new.bin"), "new content");
  StartServer();
  for (const bool passive : {false, true}) {
    ASSERT_TRUE(TransferirFTP(Local("new.bin"), At("up\\old.bin", passive), "user", "secret")) << UltimoErro;
    EXPECT_EQ(vrtest::ReadFile(Root() + "/up/old.bin"), "new content");
  }
  // A missing remote file (550 to DELE) does not stop the upload.
  ASSERT_TRUE(TransferirFTP(Local("new.bin"), At("up\\fresh.bin"), "user", "secret")) << UltimoErro;
  EXPECT_EQ(vrtest::ReadFile(Root() + "/up/fresh.bin"), "new content");
  EXPECT_NE(Commands().find("DELE old.bin\n"), std::string::npos);
  EXPECT_NE(Commands().find("DELE fresh.bin\nPORT"), std::string::npos) << Commands();
}

// The file to upload is opened without following a link (a file only the
// running user may read would leave for the server) and without waiting on
// a pipe: neither is sent.
TEST_F(FtpTransferTest, UploadSendsOnlyARegularFileOfItsOwnName) {
  vrtest::WriteFile(Local("secret.txt"), "only the running user reads this");
  ASSERT_EQ(::chmod(Local("secret.txt").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(Local("secret.txt").c_str(), Local("link.bin").c_str()), 0);
  ASSERT_EQ(::mkfifo(Local("pipe.bin").c_str(), 0600), 0);
  std::filesystem::create_directories(Root() + "/up");
  StartServer();
  for (const char* name : {"link.bin", "pipe.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(TransferirFTP(Local(name), At(std::string("up\\") + name), "user", "secret"));
    EXPECT_NE(UltimoErro.find("Não foi possível abrir o arquivo"), std::string::npos) << UltimoErro;
    EXPECT_FALSE(std::filesystem::exists(Root() + "/up/" + name));
  }
}

TEST_F(FtpTransferTest, EachFailureGivesItsMessageWithTheServersReply) {
  vrtest::WriteFile(Root() + "/a/F.zip", "data");
  StartServer();
  const std::string withClass = "\r\nExceptionClass=EFTPSError";

  // Login refused.
  EXPECT_FALSE(TransferirFTP(At("a\\F.zip"), Local("F.zip"), "user", "wrong"));
  EXPECT_EQ(UltimoErro, Message(20, {host_, "530 Authentication failed."}) + withClass);

  // Missing folder: no existence check, no local file.
  EXPECT_FALSE(TransferirFTP(At("nope\\F.zip"), Local("F.zip"), "user", "secret"));
  EXPECT_EQ(UltimoErro, Message(22, {"nope/", "550 No such file or directory."}) + withClass);
  EXPECT_FALSE(vrtest::FileExists(Local("F.zip")));

  // Missing file: the one exception let out, its text also in UltimoErro.
  try {
    (void)TransferirFTP(At("a\\G.zip"), Local("G.zip"), "user", "secret");  // raises
    ADD_FAILURE() << "no exception";
  } catch (const vr::Exception& e) {
    EXPECT_EQ(std::string(e.what()), Message(17, {"G.zip"}) + " FTP: " + host_);
    EXPECT_EQ(UltimoErro, e.what());
  }
  EXPECT_FALSE(vrtest::FileExists(Local("G.zip")));
  EXPECT_EQ(ClienteFTPAtual, nullptr);

  // No backslash: no host.
  EXPECT_FALSE(TransferirFTP("FTP:nothing", Local("F.zip"), "user", "secret"));
  const std::string invalid = "Endereço inválido do servidor de FTP: \"FTP:nothing\"";
  EXPECT_EQ(UltimoErro, Message(21, {"FTP:nothing", invalid, invalid}) + withClass);
}

// A server string whose host part is empty ("FTP://host/folder/" as an
// update location, or no backslash at all) names no server: the message
// names the address given, so that the administrator can see which one.
TEST(FtpAddressTest, AnAddressWithoutAHostIsNamedAsGiven) {
  vrtest::TempDir dir;
  StartTransferGlobals();
  const std::string local = dir.File("DOZIDO.dll");
  struct Case {
    std::string origem, destino, mostrado;
  };
  const Case cases[] = {
      {MontarEndereco("FTP://127.0.0.1:2121/zeb/", "", "DOZIDO.dll"), local,
       "FTP:\\\\127.0.0.1:2121\\zeb\\\\DOZIDO.dll"},
      {"FTP:nothing", local, "FTP:nothing"},
      // A login in the address stays hidden.
      {MontarEndereco("FTPPASSIVO://operador:s3cr3t@srv/zeb/", "", "a.dll"), local, "***@srv\\zeb\\\\a.dll"},
      // An upload names its destination.
      {local, "FTP://srv/zeb/DOZIDO.dll", "FTP://srv/zeb/DOZIDO.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origem + " -> " + c.destino);
    EXPECT_FALSE(TransferirFTP(c.origem, c.destino, "operador", "s3cr3t"));
    const std::string texto = "Endereço inválido do servidor de FTP: \"" + c.mostrado + "\"";
    EXPECT_EQ(UltimoErro, Message(21, {c.mostrado, texto, texto}) + "\r\nExceptionClass=EFTPSError");
    EXPECT_EQ(UltimoErro.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(ClienteFTPAtual, nullptr);
  }
  EXPECT_FALSE(vrtest::FileExists(local));
}

// The connection and the login wait 3.5 s for the server, whatever the limit
// of the transfer.
TEST_F(FtpTransferTest, ASilentLoginIsGivenUpAfterThreeAndAHalfSeconds) {
  vrtest::WriteFile(Root() + "/F.zip", "data");
  StartServer({"--mute-after-greeting"});
  TempoLimiteTransferencia = 20000;
  EXPECT_FALSE(TransferirFTP(At("F.zip"), Local("F.zip"), "user", "secret"));
  // Two watches end the wait, whichever sees it first: the one of the
  // connection's silence, which names its limit, or the transfer library's,
  // whose reply tells how long it waited.
  const std::string silence = "Tempo limite esgotado: nenhum dado em 3500 ms.";
  if (UltimoErro != Message(21, {host_, silence, silence}) + "\r\nExceptionClass=EFTPSError") {
    const std::string whole = Message(21, {host_, "Timeout was reached", "\x01"}) + "\r\nExceptionClass=EFTPSError";
    const std::string before = whole.substr(0, whole.find('\x01')), after = whole.substr(whole.find('\x01') + 1);
    ASSERT_TRUE(UltimoErro.starts_with(before) && UltimoErro.ends_with(after)) << UltimoErro;
    const std::string reply = UltimoErro.substr(before.size(), UltimoErro.size() - before.size() - after.size());
    std::smatch waited;
    ASSERT_TRUE(
        std::regex_match(reply, waited, std::regex(R"(Operation timed out after (\d+) milliseconds with 0 bytes received)")))
        << reply;
    EXPECT_GE(std::stoi(waited[1]), 3500);
    EXPECT_LT(std::stoi(waited[1]), 10000);  // far below the transfer's limit, however busy the machine
  }
  EXPECT_FALSE(vrtest::FileExists(Local("F.zip")));
  StartTransferGlobals();
}

// One server that misbehaves in one way, one transfer (in each mode given),
// and what the client makes of it.
struct ServerCase {
  enum Check { kWhole, kAroundTheLibrarysReply, kContains, kTransferred };
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // under the test folder: "server/..." or "local/..."
  std::vector<std::string> options;
  bool upload;
  std::string remote;  // the path on the server
  std::string local;   // the name in the local folder
  std::vector<bool> passiveModes;
  Check check;
  // The error (kWhole; kAroundTheLibrarysReply: "\x01" stands for the reply
  // the transfer library words; kContains: a part of it), or the content
  // received (kTransferred), for the server at Host.
  std::function<std::string(const std::string& host)> expected;
  std::string command;  // a command the server must have received ("": none)
};

void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }

class FtpServerTest : public FtpTransferTest, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(FtpServerTest, Transfers) {
  const ServerCase& c = GetParam();
  for (const auto& [path, content] : c.files) vrtest::WriteFile(dir_.File(path), content);
  if (c.upload) std::filesystem::create_directories(Root() + "/up");
  StartServer(c.options);
  for (const bool passive : c.passiveModes) {
    SCOPED_TRACE(passive ? "passive" : "active");
    const bool ok = c.upload ? TransferirFTP(Local(c.local), At(c.remote, passive), "user", "secret")
                             : TransferirFTP(At(c.remote, passive), Local(c.local), "user", "secret");
    const std::string expected = c.expected(host_);
    switch (c.check) {
      case ServerCase::kWhole:
        EXPECT_FALSE(ok);
        EXPECT_EQ(UltimoErro, expected);
        break;
      case ServerCase::kAroundTheLibrarysReply:
        EXPECT_FALSE(ok);
        EXPECT_TRUE(UltimoErro.starts_with(expected.substr(0, expected.find('\x01')))) << UltimoErro;
        EXPECT_TRUE(UltimoErro.ends_with(expected.substr(expected.find('\x01') + 1))) << UltimoErro;
        break;
      case ServerCase::kContains:
        EXPECT_FALSE(ok);
        EXPECT_NE(UltimoErro.find(expected), std::string::npos) << UltimoErro;
        break;
      case ServerCase::kTransferred:
        ASSERT_TRUE(ok) << UltimoErro;
        EXPECT_EQ(vrtest::ReadFile(Local(c.local)), expected);
        break;
    }
    if (!ok && !c.upload) {
      EXPECT_FALSE(vrtest::FileExists(Local(c.local)));
    }
  }
  if (!c.command.empty()) {
    EXPECT_NE(Commands().find(c.command), std::string::npos) << Commands();
  }
}

std::string FtpError(const std::string& message) { return message + "\r\nExceptionClass=EFTPSError"; }

INSTANTIATE_TEST_SUITE_P(
    Servers, FtpServerTest,
    ::testing::Values(
        ServerCase{"BusyServer", {}, {"--busy"}, false, "F.zip", "F.zip", {false}, ServerCase::kWhole,
                   [](const std::string& host) {
                     return FtpError(
                         Message(19, {host, "421 Too many connections. Service temporarily unavailable."}));
                   },
                   ""},
        // A server on the original platform answers in Windows-1252: its
        // reply reaches the messages in UTF-8.
        ServerCase{"RepliesInWindows1252BecomeUtf8",
                   {},
                   {"--busy-reply-cp1252", "Serviço indisponível – tente mais tarde."},
                   false,
                   "F.zip",
                   "F.zip",
                   {false},
                   ServerCase::kWhole,
                   [](const std::string& host) {
                     return FtpError(Message(19, {host, "421 Serviço indisponível – tente mais tarde."}));
                   },
                   ""},
        // Escape sequences of a reply reach no terminal and no log: every
        // control character of it is a blank there.
        ServerCase{"EscapeCodesOfAReplyBecomeBlanks",
                   {},
                   {"--busy-reply-cp1252", "Ocupado\x1b[2J\x1b]0;pwned\x07 agora"},
                   false,
                   "F.zip",
                   "F.zip",
                   {false},
                   ServerCase::kWhole,
                   [](const std::string& host) { return FtpError(Message(19, {host, "421 Ocupado [2J ]0;pwned  agora"})); },
                   ""},
        ServerCase{"FullServerRefusesTheUpload", {{"local/new.bin", "new content"}}, {"--full"}, true, "up\\new.bin",
                   "new.bin", {false}, ServerCase::kWhole,
                   [](const std::string&) {
                     return Message(24, {"new.bin", MensagemErroSistema(552),
                                         "552 Requested file action aborted. Exceeded storage allocation."});
                   },
                   ""},
        ServerCase{"CutConnectionLeavesNoPartialFile",
                   {{"server/a/big.bin", std::string(400000, 'b')}},
                   {"--cut-after", "100000"},
                   false,
                   "a\\big.bin",
                   "big.bin",
                   {false, true},
                   ServerCase::kAroundTheLibrarysReply,
                   [](const std::string&) { return Message(24, {"big.bin", "Transferred a partial file", "\x01"}); },
                   ""},
        ServerCase{"ServerSpellingOfTheNameWhenTheListingGivesNoSize", {{"server/a/Setup.EXE", "program"}},
                   {"--plain-list"}, false, "a\\setup.exe", "setup.exe", {false}, ServerCase::kTransferred,
                   [](const std::string&) { return std::string("program"); }, "RETR Setup.EXE"},
        // Listings are read line by line as they arrive: a line too long to
        // name a file is passed over, and a listing past its limit is
        // refused instead of being held whole in memory. One made-up name of
        // 100,000 characters before the real ones:
        ServerCase{"AListingLineTooLongIsPassedOver", {{"server/F.zip", "data"}},
                   {"--junk-lines", "1", "--junk-line-length", "100000"}, false, "F.zip", "F.zip", {false},
                   ServerCase::kTransferred, [](const std::string&) { return std::string("data"); }, "RETR F.zip"},
        // 300,000 made-up names of 60 characters: 18 MB of listing.
        ServerCase{"AListingPastItsLimitIsRefused", {{"server/F.zip", "data"}},
                   {"--junk-lines", "300000", "--junk-line-length", "60"}, false, "F.zip", "G.zip", {false},
                   ServerCase::kContains,
                   [](const std::string&) { return std::string("A listagem do servidor de FTP passa de 16 MiB"); },
                   ""}),
    [](const ::testing::TestParamInfo<ServerCase>& row) { return std::string(row.param.name); });

TEST_F(FtpTransferTest, AnAbsentServerRefusesTheConnection) {
  StartServer();
  server_->Stop();
  EXPECT_FALSE(TransferirFTP(At("F.zip"), Local("F.zip"), "user", "secret"));
  EXPECT_NE(UltimoErro.find("Connection refused (111)"), std::string::npos) << UltimoErro;
  EXPECT_TRUE(UltimoErro.ends_with("\r\nExceptionClass=EFTPSError"));
}

TEST_F(FtpTransferTest, LocalWriteFailureIsReportedAsAFullDisk) {
  vrtest::WriteFile(Root() + "/a/big.bin", std::string(600000, 'b'));
  StartServer();
  // A file size limit makes the local writes fail as a full disk would.
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 100000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const bool ok = TransferirFTP(At("a\\big.bin"), Local("big.bin"), "user", "secret");
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldSignal);
  EXPECT_FALSE(ok);
  EXPECT_EQ(UltimoErro, Message(27, {"big.bin", "Erro ao gravar o arquivo \"" + Local("big.bin") +
                                                    "\": " + MensagemErroSistema(EFBIG)}));
  EXPECT_NE(UltimoErro.find("(27)"), std::string::npos) << UltimoErro;  // EFBIG
  EXPECT_FALSE(vrtest::FileExists(Local("big.bin")));
}

TEST_F(FtpTransferTest, NamesCannotCarryCommands) {
  const std::string kNameRefused =
      "Nome recusado: contém caracteres de controle que o servidor de FTP leria como comandos.";
  vrtest::WriteFile(Root() + "/a/F.zip", "data");
  vrtest::WriteFile(Root() + "/a/victim.txt", "keep me");
  StartServer();
  // In the folder: refused before anything is sent.
  EXPECT_FALSE(TransferirFTP(At("a\r\nDELE a/victim.txt\\F.zip"), Local("F.zip"), "user", "secret"));
  EXPECT_EQ(UltimoErro, Message(15, {kNameRefused}));
  // In the file name: never listed, never sent.
  EXPECT_THROW((void)TransferirFTP(At("a\\F.zip\r\nDELE victim.txt"), Local("F.zip"), "user", "secret"),
               vr::Exception);
  // In an upload's name.
  vrtest::WriteFile(Local("up.txt"), "x");
  EXPECT_FALSE(TransferirFTP(Local("up.txt"), At("a\\x\nDELE victim.txt"), "user", "secret"));
  EXPECT_EQ(UltimoErro, Message(15, {kNameRefused}));
  EXPECT_EQ(Commands().find("DELE a/victim.txt"), std::string::npos) << Commands();
  EXPECT_EQ(Commands().find("DELE victim.txt"), std::string::npos) << Commands();
  EXPECT_EQ(vrtest::ReadFile(Root() + "/a/victim.txt"), "keep me");
}

// A user or password holding a line break (or a NUL) would end the login
// command and send one of its own: it is refused before anything is sent.
TEST_F(FtpTransferTest, CredentialsCannotCarryCommands) {
  const std::string kRefused =
      "Usuário ou senha recusados: contêm caracteres de controle que o servidor de FTP leria como comandos.";
  vrtest::WriteFile(Root() + "/F.zip", "data");
  vrtest::WriteFile(Root() + "/victim.txt", "keep me");
  StartServer();
  const std::pair<std::string, std::string> logins[] = {
      {"user", "x\r\nDELE /victim.txt"},
      {"user", "secret\nDELE /victim.txt"},
      {"user\r\nDELE /victim.txt", "secret"},
      {"user", std::string("secret\0DELE /victim.txt", 23)},
  };
  for (const bool passive : {false, true}) {
    for (const auto& [user, password] : logins) {
      SCOPED_TRACE(::testing::PrintToString(user) + " " + ::testing::PrintToString(password));
      EXPECT_FALSE(TransferirFTP(At("F.zip", passive), Local("F.zip"), user, password));
      EXPECT_EQ(UltimoErro, Message(21, {host_, kRefused, kRefused}) + "\r\nExceptionClass=EFTPSError");
      EXPECT_EQ(UltimoErro.find("DELE"), std::string::npos) << UltimoErro;
    }
  }
  EXPECT_EQ(Commands().find("DELE"), std::string::npos) << Commands();
  EXPECT_EQ(vrtest::ReadFile(Root() + "/victim.txt"), "keep me");
}

}  // namespace

namespace {

TEST(FtpListingTest, UnixAndDosLines) {
  struct Case {
    const char* line;
    bool parsed;
    bool plainFile;
    std::int64_t size;
    const char* name;
  };
  const Case cases[] = {
      {"-rw-r--r--   1 owner group   1234 Jan 01 12:00 setup with blanks.exe", true, true, 1234, "setup with blanks.exe"},
      {"drwxr-xr-x   2 owner group   4096 Feb 10  2024 sub", true, false, 4096, "sub"},
      {"01-15-24  10:30AM              5678 Pacote.zip", true, true, 5678, "Pacote.zip"},
      {"01-15-24  09:02PM       <DIR>          Pasta Nova", true, false, -1, "Pasta Nova"},
      {"-rw-r--r--   1 owner group   99999999999999999999 Jan 01 12:00 huge.bin", false, false, 0, ""},
      {"01-15-24  10:30AM  12x4 odd.bin", false, false, 0, ""},
      {"total 12", false, false, 0, ""},
      {"", false, false, 0, ""},
  };
  for (const Case& c : cases) {
    bool plain = false;
    std::int64_t size = 0;
    std::string name;
    ASSERT_EQ(vr::ParseFtpListingLine(c.line, plain, size, name), c.parsed) << c.line;
    if (!c.parsed) continue;
    EXPECT_EQ(plain, c.plainFile) << c.line;
    EXPECT_EQ(size, c.size) << c.line;
    EXPECT_EQ(name, c.name) << c.line;
  }
}

}  // namespace
