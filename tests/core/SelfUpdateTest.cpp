// The executor self-update inside the update decision, against real update
// locations: folders of the temporary folder and the FTP test peer.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DecisionFixture.h"
#include "EncipherFixture.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/system/uvrUpdUtil.h"
#include "peers/PeerProcess.h"

using namespace vr;
using namespace vrtest;

namespace {

std::string Crc(const std::string& data) {
  const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(crc)));
}

// The content each update location serves.
std::string Served(int location) { return "executor from location " + std::to_string(location); }

class SelfUpdateTest : public DecisionTest {
 protected:
  // A folder that stands for update location n, with or without the file.
  std::string Location(int n, const std::string& file = "vrExec.exe") {
    const std::string folder = root + "_upd" + std::to_string(n);
    if (!file.empty()) WriteFile(folder + "/" + file, Served(n));
    return folder + "\\";
  }
  std::string Missing(int n) const { return root + "_nowhere" + std::to_string(n) + "\\"; }

  // The history record that a successful copy leaves, without its time.
  std::string RecordStart(const std::string& ctl, const std::string& op, const std::string& content) const {
    return "1;" + kPC + ";VREXEC.EXE;" + ctl + ";" + op + ";" + Folder() + "vrExec.exe;" +
           std::to_string(content.size()) + ";";
  }
};

// The first entry of the log that starts with Start (empty when none does).
std::string FirstStartingWith(const std::vector<std::string>& log, const std::string& start) {
  for (const std::string& line : log) {
    if (line.starts_with(start)) return line;
  }
  return std::string();
}

const std::string kMessage32 = "Não foi possível atualizar \"vrExec.exe\". Motivo: ";
const std::string kFirstRefused =
    "Não foi possível tentar a atualização no local update principal, pois está configurado para fldisponivel1 = N";
const std::string kSecondRefused =
    "Não foi possível tentar a atualização no segundo local update, pois está configurado para fldisponivel2 = N";
const std::string kThirdRefused =
    "Não foi possível tentar a atualização no terceiro local update, pois está configurado para fldisponivel3 = N";

// Which location serves, for every combination that matters of the flags,
// the locations that can be reached and the loader generation.
TEST_F(SelfUpdateTest, LocationsInTurn) {
  struct Case {
    const char* what;
    int generation;
    const char *fl1, *fl2, *fl3;
    bool reach[3];  // the location holds the file
    bool versioned;
    int serves;                           // 0: none
    std::string error;                    // exact text, or the start of message 32 when it ends in "Motivo: "
    bool updException;                    // the caller receives TvrUpdException
    std::vector<std::string> plainLines;  // in this order
  };
  // clang-format off
  const Case cases[] = {
      {"first serves", 3, "S", "", "", {1, 1, 1}, false, 1, "", false, {}},
      {"first unreachable, second serves", 3, "S", "S", "", {0, 1, 1}, false, 2, "", false, {kMessage32}},
      {"first marked N, second serves", 2, "N", "S", "", {1, 1, 0}, false, 2, "", false, {kFirstRefused}},
      {"empty second flag is not a refusal: the third serves", 3, "S", "", "S", {0, 1, 1}, false, 3, "", false,
       {kMessage32, kMessage32}},
      {"first and second unreachable, third serves", 3, "S", "S", "S", {0, 0, 1}, false, 3, "", false,
       {kMessage32, kMessage32}},
      {"second refused, third not in the layout", 2, "S", "N", "", {0, 1, 0}, false, 0, kSecondRefused, false,
       {kMessage32, kSecondRefused, kThirdRefused}},
      {"second refused, third N", 3, "S", "N", "N", {0, 1, 1}, false, 0, kSecondRefused, false,
       {kMessage32, kSecondRefused, kThirdRefused}},
      {"second copy fails, no third: message 32 of the second copy", 2, "S", "S", "", {0, 0, 0}, false, 0,
       kMessage32, true, {kMessage32, kMessage32, kThirdRefused}},
      {"all three fail: a plain error with the third's text", 3, "S", "S", "S", {0, 0, 0}, false, 0, kMessage32,
       false, {kMessage32, kMessage32}},
      {"versioned names", 3, "S", "S", "", {0, 1, 0}, true, 2, "", false, {kMessage32}},
      {"versioned, second without an address", 3, "S", "", "S", {0, 1, 1}, true, 3, "", false,
       {kMessage32, kMessage32}},
      {"first generation: first location only, never versioned", 1, "", "", "", {1, 0, 0}, true, 1, "", false, {}},
      {"first generation fails", 1, "", "", "", {0, 1, 0}, false, 0, kMessage32, true, {}},
  };
  // clang-format on

  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install("s" + std::to_string(n++), c.generation);
    // The first generation never asks for versioned names.
    const std::string file = c.versioned && c.generation > 1 ? "vrExec.exe_412" : "vrExec.exe";
    Req exec;
    exec.obj = "vrExec.exe";
    exec.ctl = c.versioned ? "412" : "5";
    exec.fl1 = c.fl1;
    exec.fl2 = c.fl2;
    exec.fl3 = c.fl3;
    exec.lu = c.reach[0] ? Location(1, file) : Missing(1);
    exec.lu2 = c.reach[1] ? Location(2, file) : Missing(2);
    exec.lu3 = c.reach[2] ? Location(3, file) : Missing(3);
    exec.crc = c.serves ? Crc(Served(c.serves)) : "";
    Put("vrExec.exe", "old executor");
    Req other;
    other.obj = "C.EXE";
    other.op = "2";

    const Outcome o = Decide(exec.Line(c.generation) + other.Line(c.generation), false, c.versioned);
    EXPECT_TRUE(UsarProxy);
    // An empty flag builds no second address, and none is made up from the suffix alone.
    if (c.generation == 3 && !*c.fl2 && c.serves == 3) {
      EXPECT_TRUE(Contains(o.log, Item(" - De : "))) << c.what;
    }
    if (c.serves) {
      ASSERT_EQ(o.error, "");
      EXPECT_EQ(ReadFile(Host("vrExec.exe")), Served(c.serves));
      EXPECT_TRUE(o.hst.starts_with(RecordStart(exec.ctl, "1", Served(c.serves)))) << o.hst;
      EXPECT_EQ(Lines(o.hst).size(), 1u);
      ASSERT_EQ(o.lcm.size(), 1u);  // only the other requirement
      EXPECT_TRUE(o.lcm[0].starts_with("1;7;C.EXE;")) << o.lcm[0];
      const std::string source = (c.serves == 1 ? exec.lu : c.serves == 2 ? exec.lu2 : exec.lu3) + file;
      EXPECT_TRUE(InOrder(
          o.log,
          {Item(Folder() + "vrExec.exe desatualizado. Copiando a versão nova..."), Item("Atualizando vrExec..."),
           Item("Atualizar vrExec.exe..."), Item(" - De : " + source), Item(" - Para : " + Folder() + "vrExec.exe"),
           Item(" - Atualização OK"), Item("Atualização do vrExec OK"),
           Item("Verificando integridade do arquivo \"" + Folder() + "vrExec.exe\"..."), Item("Integridade OK.")}));
    } else {
      if (c.error == kMessage32) {
        EXPECT_TRUE(o.error.starts_with(kMessage32)) << o.error;
      } else {
        EXPECT_EQ(o.error, c.error);
      }
      EXPECT_EQ(o.updException, c.updException);
      EXPECT_EQ(ReadFile(Host("vrExec.exe")), "old executor");  // the copy put the old file back
      EXPECT_EQ(o.hst, "");
      EXPECT_FALSE(o.lcmWritten);
      EXPECT_FALSE(o.reqWritten);
    }
    std::vector<std::string> lines;
    for (const std::string& start : c.plainLines) {
      // The plain lines start with these texts (message 32 goes on with the reason).
      for (const std::string& l : o.log) {
        if (l.starts_with(start) && std::find(lines.begin(), lines.end(), l) == lines.end()) {
          lines.push_back(l);
          break;
        }
      }
    }
    EXPECT_EQ(lines.size(), c.plainLines.size());
    EXPECT_TRUE(InOrder(o.log, lines));
  }
}

// In the history but missing on disk: copied; the record is written under
// the requirement's own operation and replaces the old one.
TEST_F(SelfUpdateTest, RecordedButMissingIsCopied) {
  Install("p", 3);
  History(Hst("OUTRO.DLL", "1", "1") + Hst("VREXEC.EXE", "5", "5"));
  Req exec;
  exec.obj = "vrExec.exe";  // the history keeps it upper-cased
  exec.op = "5";
  exec.lu = Location(1);
  exec.crc = Crc(Served(1));
  const Outcome o = Decide(exec.Line(3));
  ASSERT_EQ(o.error, "");
  EXPECT_FALSE(o.result);
  EXPECT_FALSE(o.lcmWritten);
  EXPECT_EQ(ReadFile(Host("vrExec.exe")), Served(1));
  const std::vector<std::string> records = Lines(o.hst);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], "1;" + kPC + ";OUTRO.DLL;1;1;x;;");
  EXPECT_TRUE((records[1] + "\r\n").starts_with(RecordStart("5", "5", Served(1))));
}

// The copy moves the executor's record to the end of the history: the
// requirements after it find their own records where they now are.
TEST_F(SelfUpdateTest, LaterRequirementsReadTheHistoryTheCopyLeft) {
  Install("p", 3);
  History(Hst("VREXEC.EXE", "4", "1") + Hst("A.EXE", "5", "2"));
  Req exec, other;
  exec.obj = "vrExec.exe";
  exec.ctl = "9";
  exec.lu = Location(1);
  exec.crc = Crc(Served(1));
  other.obj = "A.EXE";
  other.op = "2";
  const Outcome o = Decide(exec.Line(3) + other.Line(3));
  ASSERT_EQ(o.error, "");
  EXPECT_FALSE(o.result);
  EXPECT_FALSE(o.lcmWritten);
  EXPECT_EQ(ReadFile(Host("vrExec.exe")), Served(1));
  const std::vector<std::string> records = Lines(o.hst);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0] + "\r\n", Hst("A.EXE", "5", "2"));
  EXPECT_TRUE((records[1] + "\r\n").starts_with(RecordStart("9", "1", Served(1)))) << records[1];
  EXPECT_TRUE(InOrder(o.log, {" # Verificando a situação de \"A.EXE\"...",
                              Item("Nro controle requerido / local: \"5\" / \"5\""), Item("Objeto já atualizado")}));
}

// The executor's history test allows a downgrade under both update codes:
// any other recorded control number means a copy.
TEST_F(SelfUpdateTest, ExecutorRecordedWithAnotherControlIsCopied) {
  struct Case {
    const char* op;
    const char* recorded;
    bool copied;
  };
  const Case cases[] = {{"5", "6", true}, {"1", "6", true}, {"5", "4", true}, {"5", "5", false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("operation ") + c.op + ", recorded " + c.recorded);
    Install("d" + std::to_string(n++), 3);
    Put("vrExec.exe", "installed executor");
    const std::string history = Hst("VREXEC.EXE", c.recorded, c.op);
    History(history);
    Req exec;
    exec.obj = "vrExec.exe";
    exec.op = c.op;
    exec.lu = Location(1);  // no CRC required: the history alone decides
    const Outcome o = Decide(exec.Line(3));
    ASSERT_EQ(o.error, "");
    EXPECT_FALSE(o.lcmWritten);
    EXPECT_TRUE(Contains(o.log, Item("Pode fazer downgrade: \"true\"")));
    if (c.copied) {
      EXPECT_EQ(ReadFile(Host("vrExec.exe")), Served(1));
      EXPECT_TRUE(o.hst.starts_with(RecordStart("5", c.op, Served(1)))) << o.hst;
    } else {
      EXPECT_EQ(ReadFile(Host("vrExec.exe")), "installed executor");
      EXPECT_EQ(o.hst, history);
    }
  }
}

// A copied executor that does not carry the required CRC: message 33, the new
// file in place and recorded, so the next start copies it again.
TEST_F(SelfUpdateTest, WrongCrcAfterTheCopy) {
  Install("p", 3);
  Req exec;
  exec.obj = "vrExec.exe";
  exec.lu = Location(1);
  exec.crc = "12345";
  const Outcome o = Decide(exec.Line(3));
  EXPECT_EQ(o.error, "Arquivo \"" + Folder() +
                         "vrExec.exe\" não está íntegro. Não é possível completar a atualização do sistema.");
  EXPECT_FALSE(o.updException);
  EXPECT_EQ(ReadFile(Host("vrExec.exe")), Served(1));
  EXPECT_TRUE(o.hst.starts_with(RecordStart("5", "1", Served(1))));
  EXPECT_TRUE(InOrder(
      o.log, {Item("Atualização do vrExec OK"), Item("CRCs diferentes."), Item("ERRO: Arquivo NÃO está íntegro.")}));
  EXPECT_FALSE(o.lcmWritten);

  const Outcome again = Decide(exec.Line(3));
  EXPECT_TRUE(Contains(again.log, Item(Folder() + "vrExec.exe desatualizado. Copiando a versão nova...")));
}

// Inside the executor the requirement names the running program: its own
// file counts as matching any CRC, so the history record alone decides.
TEST_F(SelfUpdateTest, InTheExecutorItsOwnFileIsCurrent) {
  Install("p", 3);
  platform::OverrideExecutablePath(Host("vrExec.exe"));
  Put("vrExec.exe", "running executor");
  History(Hst("VREXEC.EXE", "5", "1"));
  Req exec;
  exec.obj = "vrExec.exe";
  exec.lu = Location(1);
  exec.crc = "12345";
  const Outcome o = Decide(exec.Line(3), /*verificarCRC=*/true, false, /*withIni=*/false);
  ASSERT_EQ(o.error, "");
  EXPECT_FALSE(o.result);
  EXPECT_EQ(ReadFile(Host("vrExec.exe")), "running executor");
  EXPECT_TRUE(Contains(o.log, Item("Objeto já atualizado")));
  EXPECT_FALSE(Contains(o.log, Item("Verificando \"CRC\" requerido e local...")));

  // Without its record it is copied like any outdated executor.
  History("");
  const Outcome copied = Decide(exec.Line(3), true, false, false);
  EXPECT_TRUE(Contains(copied.log, Item("Atualização do vrExec OK")));
}

// Update locations on real servers: the FTP peer and the HTTP peer behind
// the configured proxy. One attempt per transfer, no wait between attempts.
class SelfUpdatePeerTest : public SelfUpdateTest {
 protected:
  std::string Config(const std::string& more = "") const {
    return "[VRUPDATE]\r\nMaximoTentativasDownload=1\r\nTempoEsperaSegundosNovaTentativaDownload=0\r\n" + more;
  }
  void StartFtp() {
    WriteFile(dir.File("ftp/exec/vrExec.exe"), Served(9));
    ftp_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{kPython, PeerScript("ftp_peer.py"), "--root", dir.File("ftp"), "--user", "user",
                                 "--password", "secret"},
        dir.File("ftp.err"));
  }
  std::string Ftp() const { return "FTP:127.0.0.1:" + std::to_string(ftp_->Port()); }
  // The executor's requirement on the FTP server, logging in with Password.
  Req FtpExecutor(const std::string& password) const {
    Req exec;
    exec.obj = "vrExec.exe";
    exec.lu = Ftp();
    exec.orig = "exec\\";
    exec.user = "user";
    exec.pass = Enciphered(password);
    return exec;
  }

  std::unique_ptr<PeerProcess> ftp_;
};

TEST_F(SelfUpdatePeerTest, CopiedFromTheFtpServerWithTheDecipheredPassword) {
  StartFtp();
  Install("p", 3, Config());
  Req exec = FtpExecutor("secret");
  exec.crc = Crc(Served(9));
  const Outcome o = Decide(exec.Line(3));
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(ReadFile(Host("vrExec.exe")), Served(9));
  EXPECT_TRUE(o.hst.starts_with(RecordStart("5", "1", Served(9)))) << o.hst;
  EXPECT_TRUE(InOrder(o.log, {Item(" - De : " + Ftp() + "\\exec\\vrExec.exe"), Item("Atualização do vrExec OK"),
                              Item("Integridade OK.")}));
  for (const std::string& line : o.log) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

// A refused login: the server's reply names the attempt it ended, and the
// user reads which other locations are not available; a location marked "N"
// after the first one sends the decision on to the third.
TEST_F(SelfUpdatePeerTest, FtpFailuresOfTheLocations) {
  StartFtp();
  const std::string reply = " local update. Retorno do FTP: \"530 Authentication failed.\"";
  const std::string second =
      "Não foi possível tentar a atualização no segundo" + reply + "\rO terceiro local update não está disponível.";
  const std::string firstOthersN = "Não foi possível tentar a atualização no primeiro" + reply +
                                   "\rO segundo local update não está disponível.";
  // The end of the log line of a refused login.
  const std::string refused =
      "Mensagem original do servidor: \"530 Authentication failed.\"\r\nExceptionClass=EFTPSError";
  struct Case {
    const char* what;
    int generation;
    // Per location: F the FTP server, M a missing folder, L a folder with the
    // file, D the address a requirement holds when none is given.
    const char* kinds;
    const char *fl2, *fl3;
    std::string error;  // "" when the third location serves
    std::vector<std::string> items;
    size_t refusedItem;  // the item of the refused login the user reads
    bool installed;       // an old executor is installed
  };
  const Case cases[] = {
      // The others marked "N": the user reads the server's reply and that no
      // other location is available.
      {"first on FTP, the others N", 2, "FDD", "N", "N", firstOthersN, {kMessage32, firstOthersN, kThirdRefused}, 0,
       false},
      {"first on FTP, the others N, third in the layout", 3, "FDD", "N", "N",
       firstOthersN + "\rO terceiro local update não está disponível.",
       {kMessage32, firstOthersN + "\rO terceiro local update não está disponível.", kThirdRefused}, 0, false},
      {"second on FTP, third N", 3, "MFM", "S", "N", second, {kMessage32, kMessage32}, 1, true},
      {"second on FTP, no third in the layout", 2, "MFM", "S", "", second, {kMessage32, kMessage32}, 1, true},
      {"all three on FTP", 3, "FFF", "S", "S", "Não foi possível tentar a atualização no terceiro" + reply,
       {kMessage32, kMessage32}, 1, true},
      {"first on FTP, second N, third serves", 3, "FML", "N", "S", "", {kMessage32, kSecondRefused}, 0, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install("f" + std::to_string(n++), c.generation, Config());
    const Req given;
    const std::string defaults[3] = {given.lu, given.lu2, given.lu3};
    std::string locations[3];
    for (int i = 0; i < 3; ++i) {
      locations[i] = c.kinds[i] == 'F'   ? Ftp()
                     : c.kinds[i] == 'L' ? Location(i + 1, "exec/vrExec.exe")
                     : c.kinds[i] == 'M' ? Missing(i + 1)
                                         : defaults[i];
    }
    Req exec = FtpExecutor("wrong");
    exec.lu = locations[0];
    exec.lu2 = locations[1];
    exec.lu3 = locations[2];
    exec.fl2 = c.fl2;
    exec.fl3 = c.fl3;
    if (c.installed) Put("vrExec.exe", "old executor");
    const Outcome o = Decide(exec.Line(c.generation));
    // The plain lines start with these texts, in this order (the FTP
    // failures of two attempts may read the same).
    std::vector<std::string> lines;
    size_t at = 0;
    for (const std::string& start : c.items) {
      while (at < o.log.size() && !o.log[at].starts_with(start)) ++at;
      if (at == o.log.size()) break;
      lines.push_back(o.log[at++]);
    }
    ASSERT_EQ(lines.size(), c.items.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      if (c.items[i] != kMessage32) {
        EXPECT_EQ(lines[i], c.items[i]);
      }
    }
    EXPECT_TRUE(lines[c.refusedItem].ends_with(refused)) << lines[c.refusedItem];
    if (c.error.empty()) {
      ASSERT_EQ(o.error, "");
      EXPECT_EQ(ReadFile(Host("vrExec.exe")), Served(3));
      lines.push_back(Item(" - De : " + locations[2] + "exec\\vrExec.exe"));
      lines.push_back(Item("Atualização do vrExec OK"));
    } else {
      EXPECT_EQ(o.error, c.error);
      EXPECT_FALSE(o.updException);
      if (c.installed) {
        EXPECT_EQ(ReadFile(Host("vrExec.exe")), "old executor");
      } else {
        EXPECT_FALSE(FileExists(Host("vrExec.exe")));
      }
      EXPECT_EQ(o.hst, "");
    }
    EXPECT_TRUE(InOrder(o.log, lines));
  }
}

// The first location cannot be reached; the second one, an FTP server,
// serves.
TEST_F(SelfUpdatePeerTest, UnreachableFirstLocationThenTheSecondServes) {
  StartFtp();
  Install("p", 3, Config());
  Req exec = FtpExecutor("secret");
  exec.lu = "FTP:127.0.0.1:" + std::to_string(FreePort());
  exec.lu2 = Ftp();
  exec.fl2 = "S";
  exec.crc = Crc(Served(9));
  Put("vrExec.exe", "old executor");
  const Outcome o = Decide(exec.Line(3));
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(ReadFile(Host("vrExec.exe")), Served(9));
  const std::string first = FirstStartingWith(o.log, kMessage32);
  EXPECT_TRUE(first.ends_with("ExceptionClass=EFTPSError")) << first;
  EXPECT_TRUE(InOrder(
      o.log, {Item(" - De : " + exec.lu + "\\exec\\vrExec.exe"), first, Item(" - De : " + Ftp() + "\\exec\\vrExec.exe"),
              Item("Atualização do vrExec OK"), Item("Integridade OK.")}));
}

// Only the first location goes through the configured proxy; the switch is
// back on after the other attempts, also when they fail.
TEST_F(SelfUpdatePeerTest, ProxyOnlyForTheFirstLocation) {
  WriteFile(dir.File("site/dois/vrExec.exe"), Served(2));
  WriteFile(dir.File("site/tres/vrExec.exe"), Served(3));
  PeerProcess http(
      {kPython, PeerScript("http_peer.py"), "--root", dir.File("site"), "--requests-log", dir.File("requests.log")},
      dir.File("http.err"));
  ProxyPeer proxy(dir.Path());
  const std::string base = "http://127.0.0.1:" + std::to_string(http.Port());
  struct Case {
    const char *fl2, *fl3, *lu2, *lu3;
    int serves;
    std::vector<std::string> requests;  // path and whether through the proxy
  };
  // clang-format off
  const Case cases[] = {
      {"S", "S", "/dois", "/tres", 2, {"/um/vrExec.exe via=tinyproxy", "/dois/vrExec.exe via=-"}},
      {"N", "S", "/dois", "/tres", 3, {"/um/vrExec.exe via=tinyproxy", "/tres/vrExec.exe via=-"}},
      {"S", "S", "/falta", "/falta", 0,
       {"/um/vrExec.exe via=tinyproxy", "/falta/vrExec.exe via=-", "/falta/vrExec.exe via=-"}},
  };
  // clang-format on
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    Install("x" + std::to_string(n++), 3,
            Config("EnderecoProxy=127.0.0.1\r\nPortaProxy=" + std::to_string(proxy.Port()) + "\r\n"));
    std::filesystem::remove(dir.File("requests.log"));
    Req exec;
    exec.obj = "vrExec.exe";
    exec.lu = base + "/um";
    exec.lu2 = base + c.lu2;
    exec.lu3 = base + c.lu3;
    exec.fl2 = c.fl2;
    exec.fl3 = c.fl3;
    exec.user = "";
    exec.pass = "";
    const Outcome o = Decide(exec.Line(3));
    EXPECT_TRUE(UsarProxy);
    if (c.serves) {
      ASSERT_EQ(o.error, "");
      EXPECT_EQ(ReadFile(Host("vrExec.exe")), Served(c.serves));
    } else {
      EXPECT_TRUE(o.error.starts_with(kMessage32)) << o.error;
    }
    // Each transfer asks with a HEAD first, then a GET.
    std::vector<std::string> gets;
    for (const std::string& line :
         Lines(FileExists(dir.File("requests.log")) ? ReadFile(dir.File("requests.log")) : "")) {
      if (!line.starts_with("GET ")) continue;
      const std::string path = line.substr(4, line.find(' ', 4) - 4);
      gets.push_back(path + (line.find("via=-") != std::string::npos ? " via=-" : " via=tinyproxy"));
    }
    EXPECT_EQ(gets, c.requests);
  }
}

// The password of a location's address never shows in the run log nor in
// the error, whatever it holds.
TEST_F(SelfUpdatePeerTest, PasswordsOfLocationsStayOutOfTheTexts) {
  WriteFile(dir.File("site/um/vrExec.exe"), Served(1));
  PeerProcess http({kPython, PeerScript("http_peer.py"), "--root", dir.File("site")}, dir.File("http.err"));
  const std::string host = "127.0.0.1:" + std::to_string(http.Port());
  int n = 0;
  for (const std::string password : {"s3cr3t", "s3/cr3t?#x"}) {
    for (const char* attempts : {"1", "0"}) {
      SCOPED_TRACE(password + " " + attempts);
      Install("pw" + std::to_string(n++), 3,
              std::string("[VRUPDATE]\r\nMaximoTentativasDownload=") + attempts +
                  "\r\nTempoEsperaSegundosNovaTentativaDownload=0\r\n");
      Req exec;
      exec.obj = "vrExec.exe";
      exec.lu = "http://maria:" + password + "@" + host + "/um";
      exec.fl2 = "N";
      exec.fl3 = "N";
      exec.user = "";
      exec.pass = "";
      const Outcome o = Decide(exec.Line(3));
      EXPECT_NE(FirstStartingWith(o.log, Item(" - De : http://maria:***@" + host + "/um")), "");
      for (const std::string& line : o.log) EXPECT_EQ(line.find(password), std::string::npos) << line;
      EXPECT_EQ(o.error.find(password), std::string::npos) << o.error;
    }
  }
}

}  // namespace
