// Runs of the real vrExec program: one scenario per operation, against a
// local folder, the FTP and HTTP test peers and the fake distribution
// service, with the console view and on a virtual display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string_view>

#include "builders/UpdateFileBuilder.h"
#include "core/EncipherFixture.h"
#include "core/files/uvrUpdFileUtil.h"
#include "exec/ZipArchive.h"
#include "exec_e2e/Workstation.h"
#include "peers/PeerProcess.h"
#include "support/ChildProcess.h"
#include "support/ClientArguments.h"
#include "support/ReadmeExamples.h"
#include "support/WindowCapture.h"
#include "support/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;
using vrtest::Alteration;
using vrtest::HistoryRecord;
using vrtest::PeerProcess;
using vrtest::RunOptions;
using vrtest::Workstation;
using vrtest::WriteFile;
using Tree = std::map<std::string, std::string>;

// One display for the runs that show their window.
vrtest::XvfbDisplay& Display() {
  static vrtest::XvfbDisplay display;
  return display;
}

// A stored password as the loader's data holds it.
std::string Enciphered(const std::string& password) {
  const std::string text = vrtest::Latin1ToUtf8(vrtest::EncipherCodes(password));
  EXPECT_EQ(text.find_first_of(";\r\n"), std::string::npos) << "pick another password";
  return text;
}

// The four fields of a summary line, without their quotes.
std::vector<std::string> ResultFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (at < line.size()) {
    EXPECT_EQ(line[at], '"') << line;
    const size_t end = line.find('"', at + 1);
    fields.push_back(line.substr(at + 1, end - at - 1));
    at = end + 2;
  }
  return fields;
}

bool IsMoment(const std::string& text) {
  if (text.size() != 19) return false;
  const std::string shape = "dd/dd/dddd dd:dd:dd";
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) return false;
  }
  return true;
}

void ExpectResult(const Workstation& w, const std::string& server, const std::string& count) {
  const auto lines = w.ResultLines();
  ASSERT_FALSE(lines.empty());
  const auto fields = ResultFields(lines.front());
  ASSERT_EQ(fields.size(), 4u) << lines.front();
  EXPECT_TRUE(IsMoment(fields[0])) << fields[0];
  EXPECT_TRUE(IsMoment(fields[1])) << fields[1];
  EXPECT_EQ(fields[2], server);
  EXPECT_EQ(fields[3], count);
}

class FilesFromALocalFolder : public ::testing::TestWithParam<bool> {};

TEST_P(FilesFromALocalFolder, AreInstalledRecordedAndTheClientStartsAgain) {
  const bool onDisplay = GetParam();
  Workstation w;
  WriteFile(w.Zeb("DOZIDO.dll"), "old library");
  WriteFile(w.Zeb("outro.txt"), "untouched");
  WriteFile(w.Update("DOZIDO.dll"), "new library, version 2");
  WriteFile(w.Update("docs/leiame.txt"), "read me");
  w.Alterations({Alteration("1", "DOZIDO.dll", "C:\\zeb\\DOZIDO.dll", "C:\\update\\DOZIDO.dll", "1", "2"),
                 Alteration("2", "leiame.txt", "C:\\zeb\\docs\\leiame.txt", "C:\\update\\docs\\leiame.txt", "1")});
  w.Requirements({});
  RunOptions options;
  options.arguments = {"/x", "a b", "-v"};
  if (onDisplay) options.display = Display().Name();
  // "-v" makes every source name end in "_" and its control number.
  fs::rename(w.Update("DOZIDO.dll"), w.Update("DOZIDO.dll_2"));
  fs::rename(w.Update("docs/leiame.txt"), w.Update("docs/leiame.txt_1"));

  const auto result = w.Run(options);
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
  EXPECT_EQ(w.Installed(), (Tree{{"DOZIDO.dll", "new library, version 2"},
                                 {"docs/", ""},
                                 {"docs/leiame.txt", "read me"},
                                 {"outro.txt", "untouched"}}));
  EXPECT_EQ(w.HistoryLines(),
            (std::vector<std::string>{HistoryRecord("DOZIDO.dll", "2", 1, "C:\\zeb\\DOZIDO.dll", w.Zeb("DOZIDO.dll")),
                                      HistoryRecord("leiame.txt", "1", 1, "C:\\zeb\\docs\\leiame.txt",
                                                    w.Zeb("docs/leiame.txt"))}));
  ExpectResult(w, "C:\\update\\DOZIDO.dll_2///1", "2");
  EXPECT_EQ(w.ClientArguments(), (std::vector<std::string>{"vrupdate", "/x", "a b", "-v"}));
  EXPECT_FALSE(fs::exists(w.Zeb("log/vrVerify.lcm")));
  EXPECT_NE(w.RunLog().find(" : Atualização OK\r\n"), std::string::npos);
  if (!onDisplay) {
    EXPECT_NE(result.output.find("Atualizando: DOZIDO.dll...\n"), std::string::npos) << result.output;
  }
}

INSTANTIATE_TEST_SUITE_P(ConsoleAndDisplay, FilesFromALocalFolder, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& run) { return run.param ? "OnDisplay" : "Console"; });

TEST(ExecRun, FilesFromFtpAndHttpPeersAndTheAlternativeSource) {
  Workstation w;
  vrtest::TempDir peers;
  WriteFile(peers.File("ftp/pub/DOZIDO.dll"), "from ftp");
  WriteFile(peers.File("site/files/leiame.txt"), "from http");
  WriteFile(peers.File("site/files/manual.pdf"), "manual from the alternative");
  PeerProcess ftp({vrtest::kPython, vrtest::PeerScript("ftp_peer.py"), "--root", peers.File("ftp"), "--user", "user",
                   "--password", "secret"});
  PeerProcess http({vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", peers.File("site")});
  const std::string ftpHost = "FTP:127.0.0.1:" + std::to_string(ftp.Port());
  w.Alterations({Alteration("1", "DOZIDO.dll", "C:\\zeb\\DOZIDO.dll", ftpHost + "\\pub\\DOZIDO.dll", "1", "1", "",
                            "", "S;N;N", "user", Enciphered("secret")),
                 Alteration("2", "leiame.txt", "C:\\zeb\\leiame.txt", http.BaseUrl() + "/files/leiame.txt", "1"),
                 // The primary is not available: the alternative delivers.
                 Alteration("3", "manual.pdf", "C:\\zeb\\manual.pdf", "C:\\nowhere\\manual.pdf", "1", "1",
                            http.BaseUrl() + "/files/manual.pdf", "", "N;S;N")});
  w.Requirements({});
  const auto result = w.Run();
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
  EXPECT_EQ(w.Installed(), (Tree{{"DOZIDO.dll", "from ftp"},
                                 {"leiame.txt", "from http"},
                                 {"manual.pdf", "manual from the alternative"}}));
  ExpectResult(w, ftpHost + "/1", "3");
  EXPECT_EQ(w.HistoryLines().size(), 3u);
  EXPECT_EQ(w.ClientArguments(), (std::vector<std::string>{"vrupdate"}));
  EXPECT_NE(w.RunLog().find("Utilizando Local Update Alternativo : " + http.BaseUrl() + "/files/manual.pdf"),
            std::string::npos);
}

// The programs of the patch tests: version 119 (installed) and 120.
struct PatchPrograms {
  std::string oldProgram = std::string(20000, 'a');
  std::string newProgram = Changed(oldProgram);

  static std::string Changed(std::string text) {
    for (size_t i = 0; i < text.size(); i += 97) text[i] = 'b';
    return text;
  }
};

// An alteration that installs another configuration file: the later
// downloads of the same pass take its settings, here the proxy it names.
TEST(ExecRun, AConfigurationInstalledByThePassGivesItsProxyToTheRestOfThePass) {
  Workstation w;
  vrtest::TempDir site, proxyFolder;
  vrtest::ProxyPeer proxy(proxyFolder.Path());
  PeerProcess http({vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", site.Path()});
  const std::string configuration = "[VRUPDATE]\r\nCdSistema=1\r\nMaximoTentativasDownload=1\r\n"
                                    "TempoEsperaSegundosNovaTentativaDownload=0\r\nEnderecoProxy=127.0.0.1\r\n"
                                    "PortaProxy=" + std::to_string(proxy.Port()) + "\r\n";
  WriteFile(site.File("vrCFG.ini"), configuration);
  WriteFile(site.File("b.dll"), "b");
  w.Alterations({Alteration("1", "vrCFG.ini", "C:\\zeb\\vrCFG.ini", http.BaseUrl() + "/vrCFG.ini", "1"),
                 Alteration("2", "b.dll", "C:\\zeb\\b.dll", http.BaseUrl() + "/b.dll", "1")});
  w.Requirements({});
  const auto result = w.Run();
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors << w.RunLog();
  EXPECT_EQ(vrtest::ReadFile(w.Zeb("vrCFG.ini")), configuration);
  EXPECT_EQ(w.Installed(), (Tree{{"b.dll", "b"}}));
  const std::string requests = proxy.Log();
  EXPECT_NE(requests.find("GET " + http.BaseUrl() + "/b.dll"), std::string::npos) << requests;
  EXPECT_EQ(requests.find("/vrCFG.ini"), std::string::npos) << requests;
  EXPECT_NE(w.RunLog().find("PortaProxy: " + std::to_string(proxy.Port())), std::string::npos) << w.RunLog();
}

// A configuration far larger than any real one (a sparse file of 2 GiB costs
// its planter no disk), there at the start or put in place by an alteration
// of the pass, is refused unread: the run ends as a failed one, with the
// error that names the file and the bound, before anything more is done;
// the file stays as it is, and so does the alteration list, for the next
// run.
TEST(ExecRun, AConfigurationPastTheLimitEndsTheRunAndStaysAsItIs) {
  const std::uint64_t planted = std::uint64_t{2} << 30;
  for (const bool atTheStart : {true, false}) {
    SCOPED_TRACE(atTheStart ? "at the start" : "put in place by the pass");
    Workstation w;
    const std::string zeb = fs::canonical(w.Zeb("")).string();
    WriteFile(w.Update("b.dll"), "b");
    const std::string b = Alteration("2", "b.dll", "C:\\zeb\\b.dll", "C:\\update\\b.dll", "1");
    std::vector<std::string> history;
    if (atTheStart) {
      fs::resize_file(w.Zeb("vrCFG.ini"), planted);
      w.Alterations({b});
    } else {
      // A program the pass runs puts the file in place by a rename.
      WriteFile(w.Zeb("tools/grow.exe"), "#!/bin/sh\n/usr/bin/truncate -s " + std::to_string(planted) + " '" + zeb +
                                             "/vrCFG.ini.new' && /bin/mv '" + zeb + "/vrCFG.ini.new' '" + zeb +
                                             "/vrCFG.ini'\n");
      fs::permissions(w.Zeb("tools/grow.exe"), fs::perms(0755));
      w.Alterations({Alteration("1", "grow.exe", "C:\\zeb\\tools\\grow.exe", "", "2"), b});
      history = {HistoryRecord("grow.exe", "1", 2, "C:\\zeb\\tools\\grow.exe")};
    }
    w.Requirements({});
    const auto result = w.Run();
    EXPECT_EQ(result.exitCode, 1) << result.output << result.errors;
    const std::string refused = "O arquivo \"" + zeb + "\\vrCFG.ini\" não foi lido: tem 2147483648 bytes, mais que o "
                                "limite de 1048576 bytes.";
    EXPECT_NE(result.errors.find(refused), std::string::npos) << result.errors;
    const std::string newest = w.RunLog().substr(0, w.RunLog().find(std::string(54, '=')));
    EXPECT_NE(newest.find(refused), std::string::npos) << newest;
    EXPECT_EQ(fs::file_size(w.Zeb("vrCFG.ini")), planted);
    EXPECT_TRUE(fs::exists(w.Zeb("log/vrVerify.lcm")));
    EXPECT_EQ(w.Installed().count("b.dll"), 0u);
    EXPECT_EQ(w.HistoryLines(), history);
    EXPECT_EQ(w.ClientArguments(), std::vector<std::string>{});
  }
}

// A distribution service in `service` that logs "operador" in and serves
// PATCH_DOZIDO_119_120, the patch from `from` to `to`.
std::unique_ptr<PeerProcess> StartPatchService(vrtest::TempDir& service, const std::string& from,
                                               const std::string& to) {
  WriteFile(service.File("old"), from);
  WriteFile(service.File("made"), to);
  EXPECT_EQ(vrtest::RunToEnd({"/usr/bin/bsdiff", service.File("old"), service.File("made"), service.File("patch")}),
            0);
  const nlohmann::json scenario = {{"client_id", "vrLoader"},
                                   {"username", "operador"},
                                   {"password", "s3cr3t"},
                                   {"grant_type", "password"},
                                   {"token", "tok"},
                                   {"params", {{"timeout", 10}, {"pollingTime", 1}}},
                                   {"files", {{"PATCH_DOZIDO_119_120", {{"content", service.File("patch")}}}}}};
  WriteFile(service.File("scenario.json"), scenario.dump());
  return std::make_unique<PeerProcess>(std::vector<std::string>{vrtest::kPython, vrtest::PeerScript("kvs_service.py"),
                                                                service.File("scenario.json"),
                                                                service.File("requests.log")});
}

TEST(ExecRun, APatchFromTheDistributionServiceTurnsTheInstalledVersionIntoTheNewOne) {
  Workstation w;
  vrtest::TempDir service;
  const PatchPrograms programs;
  const std::string& oldProgram = programs.oldProgram;
  const std::string& newProgram = programs.newProgram;
  WriteFile(w.Zeb("DOZIDO.exe"), oldProgram);
  const auto patchService = StartPatchService(service, oldProgram, newProgram);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const PeerProcess& kvs = *patchService;
  const std::string origin = "KVS://127.0.0.1:" + std::to_string(kvs.Port()) + "/arquivos/DOZIDO_120";
  // Version 119 is installed, as the history says.
  w.History({HistoryRecord("DOZIDO.exe", "119", 1, "C:\\zeb\\DOZIDO.exe")});
  w.Alterations({Alteration("1", "DOZIDO.exe", "C:\\zeb\\DOZIDO.exe", origin, "1", "120", "", "", "S;N;N", "operador",
                            Enciphered("s3cr3t"))});
  w.Requirements({});
  const auto result = w.Run();
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors << w.RunLog();
  EXPECT_EQ(w.Installed(), (Tree{{"DOZIDO.exe", newProgram}}));
  EXPECT_EQ(w.HistoryLines(), (std::vector<std::string>{HistoryRecord("DOZIDO.exe", "120", 1, "C:\\zeb\\DOZIDO.exe",
                                                                      w.Zeb("DOZIDO.exe"))}));
  ExpectResult(w, "KVS://127.0.0.1:" + std::to_string(kvs.Port()) + "/1", "1");
}

// Where the requirement carries a CRC, a patch's result is installed only
// when it has that CRC: a patch that makes some other file fails the
// transfer, the installed version stays and nothing is recorded, so that the
// next run starts from the truth. The requirement is found whatever form its
// destination takes (an empty folder: the program's own), and a requirement
// file that is refused stops the step: no patch is installed unchecked.
TEST(ExecRun, APatchWhoseResultIsNotTheRequiredVersionIsNotInstalled) {
  enum Requirements { HandedOver, OpenToAll, ChangedAfterTheLoader, RemovedAfterTheLoader };
  const struct {
    const char* what;
    bool rightPatch;
    const char* folder;  // nmLocalDestino of the requirement
    Requirements requirements;
    const char* refusal;  // the end of the error that stops the run; nullptr: installed
    const char* otherObject;  // the object of a requirement before it, with a CRC; nullptr: none
  } rows[] = {
      {"the patch makes the required version", true, "C:\\zeb", HandedOver, nullptr, nullptr},
      {"the patch makes another file", false, "C:\\zeb", HandedOver,
       "O arquivo gerado pelo patch não corresponde à versão requerida", nullptr},
      {"another file, the requirement in the program's folder", false, "", HandedOver,
       "O arquivo gerado pelo patch não corresponde à versão requerida", nullptr},
      {"another file, beside a requirement that names no file", false, "C:\\zeb", HandedOver,
       "O arquivo gerado pelo patch não corresponde à versão requerida", "A\"B.dll"},
      {"another file, requirements anyone may write", false, "C:\\zeb", OpenToAll,
       "vrExec.req\" não foi lido: outros usuários podem alterá-lo.", nullptr},
      {"the required version, requirements not those handed over", true, "C:\\zeb", ChangedAfterTheLoader,
       "vrExec.req\" não foi lido: não foi gravado pelo vrLoader deste usuário para esta execução.", nullptr},
      {"another file, requirements handed over and removed", false, "C:\\zeb", RemovedAfterTheLoader,
       "vrExec.req\" não foi lido: não existe mais.", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Workstation w;
    vrtest::TempDir service;
    const PatchPrograms programs;
    const std::string& oldProgram = programs.oldProgram;
    const std::string& newProgram = programs.newProgram;
    std::string otherProgram = newProgram;
    otherProgram[5000] = 'c';
    WriteFile(w.Zeb("DOZIDO.exe"), oldProgram);
    const bool failedBefore = ::testing::Test::HasFailure();
    const auto patchService = StartPatchService(service, oldProgram, row.rightPatch ? newProgram : otherProgram);
    ASSERT_EQ(::testing::Test::HasFailure(), failedBefore);
    const PeerProcess& kvs = *patchService;
    const std::string origin = "KVS://127.0.0.1:" + std::to_string(kvs.Port()) + "/arquivos/DOZIDO_120";
    const std::string password = Enciphered("s3cr3t");
    WriteFile(service.File("new"), newProgram);
    const std::string crc = vr::CrcText(vr::CalcularCRCArquivo(service.File("new")));
    const std::vector<std::string> history = {HistoryRecord("DOZIDO.exe", "119", 1, "C:\\zeb\\DOZIDO.exe")};
    w.History(history);
    w.Alterations({Alteration("1", "DOZIDO.exe", "C:\\zeb\\DOZIDO.exe", origin, "1", "120", "", "", "S;N;N",
                              "operador", password)});
    const std::string requirement = "1;1;DOZIDO.exe;" + std::string(row.folder) + ";" + origin + ";120;1;;operador;" +
                                    password + ";" + crc + ";;;S;N;N";
    std::vector<std::string> requirements;
    if (row.otherObject != nullptr) {
      requirements.push_back("1;2;" + std::string(row.otherObject) + ";C:\\zeb;" + origin + ";120;1;;operador;" +
                             password + ";" + crc + ";;;S;N;N");
    }
    requirements.push_back(requirement);
    w.Requirements(requirements);
    if (row.requirements == OpenToAll) {
      ASSERT_EQ(::chmod(w.Zeb("log/vrExec.req").c_str(), 0666), 0);
    }
    if (row.requirements == ChangedAfterTheLoader) WriteFile(w.Zeb("log/vrExec.req"), requirement + "\r\n\r\n");
    if (row.requirements == RemovedAfterTheLoader) fs::remove(w.Zeb("log/vrExec.req"));
    const auto result = w.Run();
    if (row.refusal == nullptr) {
      EXPECT_EQ(result.exitCode, 0) << result.output << result.errors << w.RunLog();
      EXPECT_EQ(w.Installed(), (Tree{{"DOZIDO.exe", newProgram}}));
      EXPECT_EQ(w.HistoryLines(), (std::vector<std::string>{HistoryRecord("DOZIDO.exe", "120", 1,
                                                                          "C:\\zeb\\DOZIDO.exe",
                                                                          w.Zeb("DOZIDO.exe"))}));
    } else {
      EXPECT_EQ(result.exitCode, 1) << result.output << result.errors << w.RunLog();
      EXPECT_EQ(w.Installed(), (Tree{{"DOZIDO.exe", oldProgram}}));
      EXPECT_EQ(w.HistoryLines(), history);
      EXPECT_NE(w.RunLog().find(row.refusal), std::string::npos) << w.RunLog();
    }
  }
}

TEST(ExecRun, ProgramsRunRemovalsAndTheLibraryRegistration) {
  Workstation w;
  fs::create_directories(w.Zeb("tools"));
  fs::copy_file(VRUPDATE_RECORDING_CLIENT, w.Zeb("tools/setup.exe"));
  fs::copy_file(VRUPDATE_RECORDING_CLIENT, w.Update("remoto.exe"));
  WriteFile(w.Zeb("antigo.dll"), "old");
  WriteFile(w.Zeb("velho/sub/a.txt"), "a");
  WriteFile(w.Zeb("lib/Minha Lib.dll"), "library");
  w.Alterations({Alteration("1", "setup.exe", "C:\\zeb\\tools\\setup.exe", "", "2"),
                 Alteration("2", "remoto.exe", "", "C:\\update\\remoto.exe", "7"),
                 Alteration("3", "antigo.dll", "C:\\zeb\\antigo.dll", "", "3"),
                 Alteration("4", "velho", "C:\\zeb\\velho", "", "4"),
                 Alteration("5", "Minha Lib.dll", "C:\\zeb\\lib\\Minha Lib.dll", "", "8"),
                 Alteration("6", "nada", "C:\\zeb\\nada", "", "5"),
                 Alteration("7", "nada", "C:\\zeb\\nada", "", "12")});
  w.Requirements({});
  const auto result = w.Run();
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors << w.RunLog();
  EXPECT_TRUE(fs::exists(w.Zeb("tools/setup.exe.args")));
  EXPECT_TRUE(fs::exists(w.Update("remoto.exe.args")));
  EXPECT_EQ(w.RegisterCalls(), (std::vector<std::string>{w.Zeb("lib/Minha Lib.dll")}));
  EXPECT_EQ(w.Installed(), (Tree{{"lib/", ""},
                                 {"lib/Minha Lib.dll", "library"},
                                 {"tools/", ""},
                                 {"tools/setup.exe", vrtest::ReadFile(VRUPDATE_RECORDING_CLIENT)},
                                 {"tools/setup.exe.args", ""}}));
  // Codes 5 and 12 do nothing and are not recorded.
  EXPECT_EQ(w.HistoryLines(), (std::vector<std::string>{HistoryRecord("setup.exe", "1", 2, "C:\\zeb\\tools\\setup.exe"),
                                                        HistoryRecord("remoto.exe", "1", 7, ""),
                                                        HistoryRecord("antigo.dll", "1", 3, "C:\\zeb\\antigo.dll"),
                                                        HistoryRecord("velho", "1", 4, "C:\\zeb\\velho"),
                                                        HistoryRecord("Minha Lib.dll", "1", 8,
                                                                      "C:\\zeb\\lib\\Minha Lib.dll")}));
  ExpectResult(w, "/-1", "0");
}

TEST(ExecRun, AZipFromTheHttpPeerIsUnpackedBesideItsDestination) {
  Workstation w;
  vrtest::TempDir site;
  vrtest::MakeZip(site.File("pacotes/rel.zip"), {{"mensal/vendas.rpt", "vendas"},
                                                 {"anual/", "", vrtest::ZipEntry::Folder},
                                                 {"leia.txt", "leia"}});
  PeerProcess http({vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", site.Path()});
  WriteFile(w.Zeb("relatorios/leia.txt"), "old");
  w.Alterations({Alteration("1", "rel.zip", "C:\\zeb\\relatorios\\rel.zip", http.BaseUrl() + "/pacotes/rel.zip", "9")});
  w.Requirements({});
  const auto result = w.Run();
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors << w.RunLog();
  EXPECT_EQ(w.Installed(), (Tree{{"relatorios/", ""},
                                 {"relatorios/anual/", ""},
                                 {"relatorios/leia.txt", "leia"},
                                 {"relatorios/mensal/", ""},
                                 {"relatorios/mensal/vendas.rpt", "vendas"}}));
  EXPECT_EQ(w.HistoryLines(),
            (std::vector<std::string>{HistoryRecord("rel.zip", "1", 9, "C:\\zeb\\relatorios\\rel.zip")}));
  ExpectResult(w, "http://127.0.0.1:" + std::to_string(http.Port()) + "/1", "1");
}

TEST(ExecRun, AnUpdateFileIsAppliedAndOneThatFailsIsNotRecorded) {
  Workstation w;
  WriteFile(w.Zeb("dados/tabela.dat"), "tabela versao 1");
  WriteFile(w.Zeb("dados/outra.dat"), "outra versao 1");
  vrtest::UpdateFileBuilder good;
  good.Group("1.0", "1.1").Patch("tabela.dat", "tabela versao 1", "tabela versao 2, maior");
  good.WriteTo(w.Update("bom.upd"));
  vrtest::UpdateFileBuilder bad;  // damaged on its way: its CRC does not match
  bad.Group("1.0", "1.1").Patch("outra.dat", "outra versao 1", "outra versao 2");
  bad.Options().wrongCrc = true;
  bad.WriteTo(w.Update("ruim.upd"));
  w.History({HistoryRecord("base.dll", "1", 1, "C:\\zeb\\base.dll")});
  w.Alterations({Alteration("1", "bom.upd", "C:\\zeb\\dados\\bom.upd", "C:\\update\\bom.upd", "10"),
                 Alteration("2", "ruim.upd", "C:\\zeb\\dados\\ruim.upd", "C:\\update\\ruim.upd", "10")});
  w.Requirements({});
  const auto result = w.Run();
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors << w.RunLog();
  EXPECT_EQ(w.Installed(), (Tree{{"dados/", ""},
                                 {"dados/outra.dat", "outra versao 1"},
                                 {"dados/tabela.dat", "tabela versao 2, maior"}}));
  EXPECT_EQ(w.HistoryLines(), (std::vector<std::string>{HistoryRecord("base.dll", "1", 1, "C:\\zeb\\base.dll"),
                                                        HistoryRecord("bom.upd", "1", 10, "C:\\zeb\\dados\\bom.upd")}));
  EXPECT_NE(w.RunLog().find("ATENÇÃO: Falha ao aplicar o patch \"C:\\zeb\\dados\\ruim.upd\""), std::string::npos);
}

TEST(ExecRun, ARestartRequestWritesTheRunOnceEntryAndStopsTheRunWithoutRestartingUnasked) {
  Workstation w;
  WriteFile(w.Update("a.dll"), "a");
  WriteFile(w.Update("b.dll"), "b");
  w.Alterations({Alteration("1", "a.dll", "C:\\zeb\\a.dll", "C:\\update\\a.dll", "1"),
                 Alteration("2", "reinicio", "", "", "6"),
                 Alteration("3", "b.dll", "C:\\zeb\\b.dll", "C:\\update\\b.dll", "1")});
  w.Requirements({});
  const auto result = w.Run();
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
  EXPECT_EQ(w.Installed(), (Tree{{"a.dll", "a"}}));
  EXPECT_FALSE(w.RestartRequested()) << "the console view answers no to the restart";
  const auto entries = w.AutostartEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].find(w.Zeb("ZEBAPP.exe")), std::string::npos) << entries[0];
  EXPECT_EQ(w.HistoryLines(), (std::vector<std::string>{HistoryRecord("a.dll", "1", 1, "C:\\zeb\\a.dll", w.Zeb("a.dll")),
                                                        HistoryRecord("reinicio", "1", 6, "")}));
  EXPECT_TRUE(w.ClientArguments().empty()) << "no client start while a restart is pending";
  EXPECT_NE(result.output.find("necessita reiniciar o seu computador"), std::string::npos);
  // The log was saved before the question, and the rest of the run after it.
  const std::string log = w.RunLog();
  EXPECT_NE(log.find("======================================================"), std::string::npos);
  EXPECT_NE(log.find(" :  - ShutDown não feito: sem tela, o reinício não foi pedido.\r\n"), std::string::npos) << log;
}

// The restart command refuses (as the machine's restart refuses a user
// without the right): the user is told to restart by hand, and the log
// says that the restart was refused and why.
TEST(ExecRun, OnADisplayARefusedRestartIsLoggedWithItsReason) {
  Workstation w;
  WriteFile(w.Update("a.dll"), "a");
  w.Alterations({Alteration("1", "a.dll", "C:\\zeb\\a.dll", "C:\\update\\a.dll", "1"),
                 Alteration("2", "reinicio", "", "", "6")});
  w.Requirements({});
  RunOptions options;
  options.display = Display().Name();
  const std::string command = "\"" + vrtest::TestChildProgram() + "\" exit 1";
  options.environment = {"VRUPDATE_RESTART_COMMAND=" + command};
  const int pid = w.Start(options);
  {
    vrtest::ScopedEnv display("DISPLAY", Display().Name());
    EXPECT_EQ(vrtest::RunToEnd({VRUPDATE_CLICK_WINDOW, "TfvrUpdReiniciar", "147", "104", "60000", "until-gone"}), 0);
    // Message 43, as a person answers it.
    platform::Bounds box, screen;
    ASSERT_TRUE(vrtest::WindowOnScreen(Display().Name(), platform::kMessageBoxClass, box, screen, 60000));
    EXPECT_EQ(vrtest::RunToEnd({VRUPDATE_CLICK_WINDOW, platform::kMessageBoxClass, std::to_string(box.width / 2),
                                std::to_string(box.height - 24), "20000", "until-gone"}),
              0);
  }
  const auto result = w.Wait(pid, options);
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
  EXPECT_EQ(w.Installed(), (Tree{{"a.dll", "a"}}));
  EXPECT_TRUE(w.ClientArguments().empty()) << "the restart is still pending";
  const std::string log = w.RunLog();
  EXPECT_EQ(log.find("ShutDown OK"), std::string::npos);
  EXPECT_NE(log.find(" :  - Erro: ShutDown recusado: O comando de reinício \"" + command +
                     "\" (VRUPDATE_RESTART_COMMAND) terminou com um código diferente de 0: o reinício foi "
                     "recusado.\r\n"),
            std::string::npos)
      << log;
}

TEST(ExecRun, OnADisplayOkInTheRestartWindowRestartsTheMachine) {
  Workstation w;
  WriteFile(w.Update("a.dll"), "a");
  w.Alterations({Alteration("1", "a.dll", "C:\\zeb\\a.dll", "C:\\update\\a.dll", "1"),
                 Alteration("2", "reinicio", "", "", "6")});
  w.Requirements({});
  RunOptions options;
  options.display = Display().Name();
  const int pid = w.Start(options);
  {
    vrtest::ScopedEnv display("DISPLAY", Display().Name());
    // The window's OK button, as a person presses it.
    EXPECT_EQ(vrtest::RunToEnd({VRUPDATE_CLICK_WINDOW, "TfvrUpdReiniciar", "147", "104", "60000", "until-gone"}), 0);
  }
  const auto result = w.Wait(pid, options);
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
  EXPECT_TRUE(w.RestartRequested());
  EXPECT_EQ(w.AutostartEntries().size(), 1u);
  EXPECT_EQ(w.Installed(), (Tree{{"a.dll", "a"}}));
  EXPECT_TRUE(w.ClientArguments().empty());
  EXPECT_NE(w.RunLog().find(" :  - ShutDown OK\r\n"), std::string::npos);
}

TEST(ExecRun, AnOlderLoaderGenerationUsesTheLegacyPass) {
  Workstation w(std::string(VRUPDATE_TEST_SOURCE_DIR) + "/platform/fixtures/versao-3.2.9.9.exe");
  WriteFile(w.Update("a.dll"), "legacy a");
  w.Alterations({"1;1;a.dll;C:\\zeb\\a.dll;C:\\update\\a.dll;3;1;;"});
  w.Requirements({});
  const auto result = w.Run();
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
  EXPECT_EQ(w.Installed(), (Tree{{"a.dll", "legacy a"}}));
  ExpectResult(w, "/-1", "0");
  EXPECT_EQ(w.ClientArguments(), (std::vector<std::string>{"vrupdate"}));
}

// From loader version 3.3.0.0 on, the run reads the alternative locations:
// with the primary location not available and the file only in the
// alternative, the file comes from there, in the pass over the loader's list
// (of two or of three locations) as in the pass that the re-check of the
// installation makes.
TEST(ExecRun, ALoaderOfVersion3300TakesTheFileFromTheAlternativeLocation) {
  struct Case {
    const char* name;
    std::vector<std::string> alterations;  // none: the re-check finds the file missing
  };
  const Case cases[] = {
      {"two locations, as such a loader lists them",
       {"1;1;manual.pdf;C:\\zeb\\manual.pdf;C:\\nowhere\\manual.pdf;C:\\alt\\manual.pdf;N;S;1;1;;"}},
      {"three locations",
       {Alteration("1", "manual.pdf", "C:\\zeb\\manual.pdf", "C:\\nowhere\\manual.pdf", "1", "1",
                   "C:\\alt\\manual.pdf", "", "N;S;N")}},
      {"found by the re-check", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workstation w(std::string(VRUPDATE_TEST_SOURCE_DIR) + "/platform/fixtures/versao-3.3.0.0.exe");
    WriteFile(w.C("alt/manual.pdf"), "manual from the alternative");
    const std::string crc = vr::CrcText(vr::CalcularCRCArquivo(w.C("alt/manual.pdf")));
    w.Alterations(c.alterations);
    // Fourteen fields, as such a loader writes them: the primary location is
    // not available, the alternative is.
    w.Requirements({"1;1;manual.pdf;C:\\zeb\\;;1;1;C:\\nowhere\\;;;" + crc + ";C:\\alt\\;N;S"});
    const auto result = w.Run();
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors << w.RunLog();
    EXPECT_EQ(w.Installed(), (Tree{{"manual.pdf", "manual from the alternative"}})) << w.RunLog();
    EXPECT_EQ(w.HistoryLines(), (std::vector<std::string>{HistoryRecord("manual.pdf", "1", 1, "C:\\zeb\\manual.pdf",
                                                                        w.Zeb("manual.pdf"))}));
    ExpectResult(w, "C:\\alt\\manual.pdf///2", "1");
    EXPECT_NE(w.RunLog().find("Utilizando Local Update Alternativo : C:\\alt\\manual.pdf"), std::string::npos);
    EXPECT_EQ(w.ClientArguments(), (std::vector<std::string>{"vrupdate"}));
  }
}

TEST(ExecRun, TheClientGetsThePassedArgumentsUnchanged) {
  for (const std::vector<std::string>& arguments : vrtest::PassedOnArgumentLists()) {
    Workstation w;
    w.Alterations({});
    w.Requirements({});
    RunOptions options;
    options.arguments = arguments;
    const auto result = w.Run(options);
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    std::vector<std::string> expected = {"vrupdate"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(w.ClientArguments(), expected) << w.RunLog();
  }
}

// The executor takes lists only from the loader that starts it. Started by
// hand, as its usage message shows, it runs no list: a requirement file an
// earlier update left counts as absent (the final check has no requirements)
// and the client starts; an alteration list left behind is refused. A list
// the loader did hand over must still be there: without it the step that
// needs it stops.
TEST(ExecRun, AnExecutorStartedByHandRunsNoListAndStartsTheClient) {
  enum Start { ByHand, ListRemoved, RequirementsRemoved };
  const struct {
    const char* what;
    Start start;
    bool alterationListLeft;  // by hand: a list of an update that did not end
    const char* refusal;      // nullptr: the run ends well and the client starts
  } rows[] = {
      {"by hand, a requirement file left by the last update", ByHand, false, nullptr},
      {"by hand, an alteration list left by an update that did not end", ByHand, true,
       "vrVerify.lcm\" não foi lido: não foi gravado pelo vrLoader deste usuário para esta execução."},
      {"the alteration list handed over and removed", ListRemoved, false,
       "vrVerify.lcm\" não foi lido: não existe mais."},
      {"the requirement file handed over and removed", RequirementsRemoved, false,
       "vrExec.req\" não foi lido: não existe mais."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Workstation w;
    WriteFile(w.Zeb("a.dll"), "installed");
    WriteFile(w.Update("a.dll"), "new");
    const std::vector<std::string> history = {HistoryRecord("a.dll", "1", 1, "C:\\zeb\\a.dll", w.Zeb("a.dll"))};
    w.History(history);
    const std::string alteration = Alteration("1", "a.dll", "C:\\zeb\\a.dll", "C:\\update\\a.dll", "1", "2");
    // A requirement the installation does not meet: the final check would
    // fetch a.dll again and then fail on its CRC.
    const std::string requirement = "1;1;a.dll;C:\\zeb\\;;2;1;C:\\update\\;;;12345;;;S;N;N";
    if (row.start == ByHand) {
      // As the loader leaves them: for the running user alone.
      WriteFile(w.Zeb("log/vrExec.req"), requirement + "\r\n");
      ASSERT_EQ(::chmod(w.Zeb("log/vrExec.req").c_str(), 0600), 0);
      if (row.alterationListLeft) {
        WriteFile(w.Zeb("log/vrVerify.lcm"), alteration + "\r\n");
        ASSERT_EQ(::chmod(w.Zeb("log/vrVerify.lcm").c_str(), 0600), 0);
      }
    } else {
      w.Alterations({alteration});
      w.Requirements({requirement});
      fs::remove(w.Zeb(row.start == ListRemoved ? "log/vrVerify.lcm" : "log/vrExec.req"));
    }
    const auto result = w.Run();
    const std::string log = w.RunLog();
    if (row.refusal == nullptr) {
      EXPECT_EQ(result.exitCode, 0) << result.output << result.errors << log;
      EXPECT_EQ(w.ClientArguments(), (std::vector<std::string>{"vrupdate"}));
      EXPECT_EQ(log.find("não foi lido"), std::string::npos) << log;
      EXPECT_EQ(w.Installed(), (Tree{{"a.dll", "installed"}}));
      EXPECT_EQ(w.HistoryLines(), history);
    } else {
      EXPECT_EQ(result.exitCode, 1) << result.output << result.errors << log;
      EXPECT_NE(log.find(row.refusal), std::string::npos) << log;
      EXPECT_NE(result.errors.find(row.refusal), std::string::npos) << result.errors;
      // The troubleshooting table of the README names each refusal.
      const std::string reason = row.refusal;
      EXPECT_NE(vrtest::ReadmeText().find(reason.substr(reason.find("não foi lido"))), std::string::npos) << reason;
      EXPECT_TRUE(w.ClientArguments().empty());
      // Only the final check needs the requirement file: the alteration was
      // made before it stopped.
      EXPECT_EQ(w.Installed(), (Tree{{"a.dll", row.start == RequirementsRemoved ? "new" : "installed"}}));
    }
  }
}

TEST(ExecRun, AnInvalidSystemCodeEndsTheRunAsAFailure) {
  Workstation w;
  w.Config("um");
  WriteFile(w.Update("a.dll"), "a");
  w.Alterations({Alteration("1", "a.dll", "C:\\zeb\\a.dll", "C:\\update\\a.dll", "1")});
  const auto result = w.Run();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.errors.find("CdSistema é inválido. Esperado um número inteiro. Valor informado: \"um\"."),
            std::string::npos)
      << result.errors;
  EXPECT_TRUE(w.Installed().empty());
  EXPECT_EQ(w.ResultLines().size(), 1u);
  EXPECT_NE(w.RunLog().find("EXCEPTION: CdSistema é inválido"), std::string::npos);
  EXPECT_TRUE(fs::exists(w.Zeb("log/vrVerify.lcm")));
}

TEST(ExecRun, WithoutParametersOnlyTheMessageIsShown) {
  Workstation w;
  const std::string program = w.Zeb("vrExec.exe");
  const int code = vrtest::RunToEnd({program});
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(fs::exists(w.Zeb("log/vrExec.log")));
  EXPECT_FALSE(fs::exists(w.Zeb("log/RESULTUPDATE.TXT")));
}


// The run log names the host folder that each drive letter of the run's
// data stands for, whether its setting gave it and whether it is there: a
// copy from a drive whose setting is missing fails, and the log says which
// folder it was looked for in, before the error.
TEST(ExecRun, TheRunLogNamesTheFolderOfEachDriveOfItsData) {
  Workstation w;
  const std::string network = w.Root() + "/unc";
  WriteFile(network + "/srv/share/b.dll", "from the network");
  w.Alterations({Alteration("1", "b.dll", "C:\\zeb\\b.dll", "\\\\srv\\share\\b.dll", "1"),
                 Alteration("2", "a.dll", "C:\\zeb\\a.dll", "D:\\update\\a.dll", "1")});
  w.Requirements({});
  RunOptions options;
  options.environment = {"VRUPDATE_UNC_ROOT=" + network, "VRUPDATE_DRIVE_D="};
  const auto result = w.Run(options);
  EXPECT_EQ(result.exitCode, 1) << result.output << result.errors << w.RunLog();
  EXPECT_EQ(w.Installed(), (Tree{{"b.dll", "from the network"}}));
  const std::string log = w.RunLog();
  const std::string defaultD = "/var/lib/vrupdate/drives/d";
  const std::string items[] = {
      "Unidade C: = pasta \"" + w.Root() + "/c\" (VRUPDATE_DRIVE_C)\r\n",
      "Caminhos de rede (\\\\servidor\\...) = pasta \"" + network + "\" (VRUPDATE_UNC_ROOT)\r\n",
      "Unidade D: = pasta \"" + defaultD + "\" (padrão: VRUPDATE_DRIVE_D não definida)" +
          (fs::exists(defaultD) ? "" : "; a pasta não existe") + "\r\n",
  };
  const std::size_t error = log.find("Erro ao copiar o arquivo \"D:\\update\\a.dll\"");
  EXPECT_NE(error, std::string::npos) << log;
  for (const std::string& item : items) {
    const std::size_t at = log.find(" - " + item);
    EXPECT_LT(at, error) << item << log;
    EXPECT_EQ(log.find(" - " + item, at + 1), std::string::npos) << "named once: " << item;
  }
}

// A name with blanks comes in double quotes: the file lands in the
// installation under its name. A quote inside a name is refused, and
// nothing lands in the working folder either way.
TEST(ExecRun, AQuotedNameLandsInTheInstallationAndAQuoteInsideIsRefused) {
  struct Case {
    std::string destination;
    int exitCode;
    Tree installed;
  };
  const Case cases[] = {
      {"\"C:\\zeb\\my app.dll\"", 0, Tree{{"my app.dll", "new"}}},
      {"C:\\zeb\\\"my app.dll\"", 1, Tree{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    Workstation w;
    WriteFile(w.Update("my app.dll"), "new");
    w.Alterations({Alteration("1", "\"my app.dll\"", c.destination, "C:\\update\\my app.dll", "1")});
    w.Requirements({});
    const auto result = w.Run();
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output << result.errors << w.RunLog();
    EXPECT_EQ(w.Installed(), c.installed);
    EXPECT_TRUE(fs::is_empty(w.Root() + "/temp")) << fs::directory_iterator(w.Root() + "/temp")->path();
    if (c.exitCode != 0) {
      EXPECT_NE(w.RunLog().find("Invalid argument (22): \"" + c.destination + "\""), std::string::npos) << w.RunLog();
    }
  }
}

// Started by a launcher that closed its standard output, or all three of
// its standard descriptors, the executor installs every file byte for byte:
// what it writes to its console lands nowhere, never inside a file it
// opened, neither a window's marker nor, where no session folder holds
// markers, a file being installed.
TEST(ExecRun, WithoutStandardDescriptorsEveryFileIsInstalledByteForByte) {
  const struct {
    std::vector<int> closed;
    bool markers;  // a session folder holds the windows' markers
  } rows[] = {{{1}, true}, {{1}, false}, {{1, 2}, false}, {{0, 1, 2}, true}, {{0, 1, 2}, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.closed) + (row.markers ? " with markers" : ""));
    Workstation w;
    vrtest::TempDir site;
    WriteFile(site.File("files/leiame.txt"), "from http");
    PeerProcess http({vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", site.Path()});
    WriteFile(w.Zeb("DOZIDO.dll"), "old library");
    WriteFile(w.Update("DOZIDO.dll"), "new library, version 2");
    WriteFile(w.Update("docs/manual.txt"), "manual");
    w.Alterations(
        {Alteration("1", "DOZIDO.dll", "C:\\zeb\\DOZIDO.dll", "C:\\update\\DOZIDO.dll", "1", "2"),
         Alteration("2", "leiame.txt", "C:\\zeb\\leiame.txt", http.BaseUrl() + "/files/leiame.txt", "1"),
         Alteration("3", "manual.txt", "C:\\zeb\\docs\\manual.txt", "C:\\update\\docs\\manual.txt", "1")});
    w.Requirements({});
    RunOptions options;
    options.closedStandardDescriptors = row.closed;
    // A session folder that is not an absolute path holds no markers.
    if (!row.markers) options.environment = {"VRUPDATE_SESSION_DIR=none"};
    const auto result = w.Run(options);
    EXPECT_EQ(result.exitCode, 0) << w.RunLog();
    EXPECT_EQ(w.Installed(), (Tree{{"DOZIDO.dll", "new library, version 2"},
                                   {"docs/", ""},
                                   {"docs/manual.txt", "manual"},
                                   {"leiame.txt", "from http"}}));
    EXPECT_EQ(w.HistoryLines().size(), 3u);
    EXPECT_EQ(w.ClientArguments(), (std::vector<std::string>{"vrupdate"}));
    EXPECT_NE(w.RunLog().find(" : Atualização OK\r\n"), std::string::npos) << w.RunLog();
    for (const auto& marker : fs::directory_iterator(w.Root() + "/session")) {
      EXPECT_EQ(vrtest::ReadFile(marker.path()), "") << marker.path();
    }
  }
}
// What another user put under an installed file's name before the final
// check: a pipe does not hold the run, and a link to a file only the
// running user may read is not read (its CRC would reach the log, which
// everyone may read). Neither, nor a socket, is the required file. As root
// the run is also one of a user whose private file a second user's link
// names, in an installation every user updates.
TEST(ExecRun, TheFinalCheckReadsOnlyARegularFileOfItsOwnName) {
  const bool root = ::geteuid() == 0;
  const int runner = static_cast<int>(::geteuid()) + 61011;
  const int planter = runner + 1;
  for (const std::string_view planted : {"pipe", "link", "socket"}) {
    for (const bool twoUsers : {false, true}) {
      SCOPED_TRACE(std::string(planted) + (twoUsers ? ", planted by a second user" : ""));
      if (twoUsers && !root) {
        std::cout << "[  SKIPPED ] " << planted << " of a second user: taking on other users' ids needs root\n";
        continue;
      }
      Workstation w;
      const std::string secret = w.Root() + "/private/chave.txt";
      WriteFile(secret, "only the running user reads this");
      ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
      if (twoUsers) {
        ASSERT_EQ(::chown(secret.c_str(), static_cast<uid_t>(runner), static_cast<gid_t>(runner)), 0);
      }
      const std::string secretCrc = vr::CrcText(vr::CalcularCRCArquivo(secret));
      const std::string installed = w.Zeb("DOZIDO.dll");
      if (planted == "pipe") {
        ASSERT_EQ(::mkfifo(installed.c_str(), 0666), 0);
      } else if (planted == "link") {
        ASSERT_EQ(::symlink(secret.c_str(), installed.c_str()), 0);
      } else {
        ASSERT_NO_FATAL_FAILURE(vrtest::MakeSocketFile(installed));
      }
      if (twoUsers) {
        ASSERT_EQ(::lchown(installed.c_str(), static_cast<uid_t>(planter), static_cast<gid_t>(planter)), 0);
      }
      w.History({HistoryRecord("DOZIDO.dll", "1", 1, "C:\\zeb\\DOZIDO.dll")});
      w.Alterations({});
      w.Requirements({"1;1;DOZIDO.dll;;C:\\update\\;1;1;;;;12345;;;S;N;N"});
      RunOptions options;
      options.timeoutSeconds = 60;
      if (twoUsers) options.user = runner;
      const auto result = w.Run(options);
      EXPECT_EQ(result.exitCode, 1) << w.RunLog();
      EXPECT_NE(w.RunLog().find(" - CRCs diferentes.\r\n"), std::string::npos) << w.RunLog();
      EXPECT_EQ(w.RunLog().find(secretCrc), std::string::npos) << w.RunLog();
    }
  }
}

}  // namespace
