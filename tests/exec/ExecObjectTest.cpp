// The executor object in this process: the choice among the update
// locations, the summary line and its clock, and a file in use.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "core/SharedUnits.h"
#include "core/system/uvrFuncoesAPI.h"
#include "core/config/uvrUpdConfig.h"
#include "core/system/uvrUpdConstante.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/config/uvrUpdIni.h"
#include "core/system/uvrUpdUtil.h"
#include "core/tables/uvrUpdVersao.h"
#include "exec/ZipArchive.h"
#include "exec/uvrUpdExec.h"
#include "platform/host_datetime.h"
#include "platform/host_system.h"
#include "platform/host_temporary.h"
#include "support/DialogRecorder.h"
#include "support/HandedOverLists.h"
#include "support/Recorders.h"
#include "support/TempDir.h"
#include "updatefile/FaultyFiles.h"

namespace {

namespace fs = std::filesystem;
using vrtest::ScopedEnv;
using vrtest::TempDir;
using vrtest::WriteFile;

TEST(ExecHelpers, ServerOfASourceAndTheYesFlag) {
  struct Row {
    const char* origin;
    const char* server;
  };
  for (const Row& row : {Row{"FTP:srv.zeb\\pasta\\a.dll", "FTP:srv.zeb"},
                         Row{"FTPPASSIVO:srv:21\\a.dll", "FTPPASSIVO:srv:21\\a.dll//"},  // "FTP:" is not in it
                         Row{"HTTP://srv/pasta/a.dll", "HTTP://srv"},
                         Row{"https://srv:8443/a.dll", "https://srv:8443"},
                         Row{"KVS://kvs/arquivos/A_1", "KVS://kvs"},
                         Row{"\\\\srv\\share\\a.dll", "\\\\srv\\share\\a.dll//"},
                         Row{"C:\\update\\a.dll", "C:\\update\\a.dll//"},
                         Row{"", "//"}}) {
    EXPECT_EQ(vr::ExtraiaServidor(row.origin), row.server) << row.origin;
  }
  for (const auto& [text, yes] : std::vector<std::pair<std::string, bool>>{
           {"S", true}, {"s", true}, {" s", false}, {"Sim", false}, {"N", false}, {"", false}}) {
    EXPECT_EQ(vr::TextoEhSim(text), yes) << text;
  }
}

TEST(WorkstationForms, DatesAndTimesFollowTheWorkstationsForms) {
  const platform::CivilTime t{2024, 3, 5, 9, 7, 4};
  struct Row {
    const char* format;
    const char* text;
  };
  for (const Row& row : {Row{"dd/mm/yyyy", "05/03/2024"}, Row{"d/m/yy", "5/3/24"}, Row{"yyyy-mm-dd", "2024-03-05"},
                         Row{"hh:nn:ss", "09:07:04"}, Row{"h:mm", "9:07"}, Row{"hh'h'nn", "09h07"},
                         Row{"dd \"de\" mm", "05 de 03"}}) {
    EXPECT_EQ(platform::FormatDateTime(row.format, t), row.text) << row.format;
  }
  ScopedEnv date("VRUPDATE_SHORT_DATE_FORMAT", "yyyy-mm-dd");
  ScopedEnv time("VRUPDATE_LONG_TIME_FORMAT", "hh:nn");
  EXPECT_EQ(platform::DateTimeText(t), "2024-03-05 09:07");
}

// The 12-hour forms of a workstation: the AM/PM specifiers of the system's
// notation and the workstation's own "tt" and "t", at the hours where the
// clock turns.
TEST(WorkstationForms, TwelveHourTimesWithTheirAmPmForms) {
  struct Row {
    const char* format;
    int hour;
    const char* text;
  };
  for (const Row& row : {Row{"h:mm:ss tt", 9, "9:07:04 AM"}, Row{"h:mm:ss tt", 13, "1:07:04 PM"},
                         Row{"h:mm:ss tt", 0, "12:07:04 AM"}, Row{"h:mm:ss tt", 12, "12:07:04 PM"},
                         Row{"hh:nn:ss AM/PM", 13, "01:07:04 PM"}, Row{"hh:nn am/pm", 9, "09:07 am"},
                         Row{"h:nn Am/pM", 23, "11:07 pM"}, Row{"h:nn a/p", 13, "1:07 p"}, Row{"h:nn A/P", 1, "1:07 A"},
                         Row{"ampm h:nn", 18, "PM 6:07"}, Row{"h:mm t", 11, "11:07 A"},
                         Row{"hh:nn 'tt'", 13, "13:07 tt"},  // quoted: no specifier, 24 hours
                         Row{"hh:nn:ss", 13, "13:07:04"}}) {
    EXPECT_EQ(platform::FormatDateTime(row.format, platform::CivilTime{2024, 3, 5, row.hour, 7, 4}), row.text)
        << row.format << " at " << row.hour;
  }
  // The summary line's moments, as such a workstation writes them.
  ScopedEnv date("VRUPDATE_SHORT_DATE_FORMAT", "m/d/yyyy");
  ScopedEnv time("VRUPDATE_LONG_TIME_FORMAT", "h:mm:ss tt");
  EXPECT_EQ(platform::DateTimeText(platform::CivilTime{2024, 3, 5, 15, 7, 4}), "3/5/2024 3:07:04 PM");
}

// An installation in a temporary folder with the shared units started on it,
// as vrExec starts them.
class ExecObject : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.File("c/zeb/log"));
    fs::create_directories(dir_.File("c/update"));
    WriteFile(dir_.File("c/zeb/vrCFG.ini"), "[VRUPDATE]\r\nCdSistema=1\r\nMaximoTentativasDownload=1\r\n"
                                            "TempoEsperaSegundosNovaTentativaDownload=0\r\n");
    platform::OverrideExecutablePath(dir_.File("c/zeb/vrExec.exe"));
    vr::DefinirArquivoVersao(platform::ExecutablePath());
    vr::StartSharedUnits(vr::RunningProgram::Executor);
  }
  void TearDown() override {
    vr::oUpdIni.reset();
    vr::oUpdConfig.reset();
    vr::DefinirArquivoVersao("");
    platform::OverrideExecutablePath("");
    platform::RemoveRunTemporaryFolder();
    platform::SetCommandLineParameters({});
  }
  std::string Host(const std::string& relative) const { return dir_.File("c/" + relative); }
  // One pass of an executor made for it, for the client C:\zeb\ZEBAPP.exe;
  // its exit code once the executor is gone.
  static int RunTheExecutor() {
    vr::TvrUpdExec exec;
    exec.InitializeRun();
    return exec.ExecuteAtualizacao("C:\\zeb\\ZEBAPP.exe");
  }

  TempDir dir_;
  ScopedEnv drive_{"VRUPDATE_DRIVE_C", dir_.File("c")};
  ScopedEnv temp_{"TEMP", dir_.Path()};
};

TEST_F(ExecObject, ThePrimaryLocationIsLeftForTheRunOnceTheAlternativeDelivers) {
  WriteFile(Host("alt/a.dll"), "a from the alternative");
  WriteFile(Host("alt/b.dll"), "b from the alternative");
  WriteFile(Host("update/b.dll"), "b from the primary");
  WriteFile(Host("update/c.dll"), "c from the primary");
  vr::TvrUpdExec exec;
  // a: the primary fails, the alternative delivers; the primary is off now.
  EXPECT_TRUE(exec.BaixeArquivo({{{"C:\\update\\a.dll", true}, {"C:\\alt\\a.dll", true}, {"", false}}}, "C:\\zeb\\a.dll",
                                "", "", vr::kNotInstalled));
  EXPECT_FALSE(vr::UsarLocalUpdatePrincipal);
  // b: the primary is not tried although it has the file.
  EXPECT_TRUE(exec.BaixeArquivo({{{"C:\\update\\b.dll", true}, {"C:\\alt\\b.dll", true}, {"", false}}}, "C:\\zeb\\b.dll",
                                "", "", vr::kNotInstalled));
  EXPECT_EQ(vrtest::ReadFile(Host("zeb/b.dll")), "b from the alternative");
  // c: only the primary has it, and it is off: not obtained; the alternative's
  // switch follows the result.
  EXPECT_FALSE(exec.BaixeArquivo({{{"C:\\update\\c.dll", true}, {"C:\\alt\\c.dll", true}, {"", false}}}, "C:\\zeb\\c.dll",
                                 "", "", vr::kNotInstalled));
  EXPECT_FALSE(vr::UsarLocalUpdateAlternativo);
  // The configuration file is never taken from an alternative location, yet
  // counts as obtained.
  EXPECT_TRUE(exec.BaixeDoLocalUpdateAlternativo("C:\\alt\\vrCFG.ini", "C:\\zeb\\vrCFG.ini", "", "", vr::kNotInstalled));
  EXPECT_EQ(exec.ServidorUtilizado, "C:\\alt\\a.dll//");
  EXPECT_EQ(exec.LocalUpdateUtilizado, 2);
  EXPECT_EQ(exec.QtdeArquivosObtidos, 2);
  EXPECT_FALSE(exec.BaixeArquivo({{{"C:\\update\\c.dll", false}, {"", false}, {"", false}}}, "C:\\zeb\\c.dll", "", "",
                                 vr::kNotInstalled))
      << "no source available: nothing is tried";
}

TEST_F(ExecObject, TheSummaryLineAndTheLogReadTheSameClock) {
  ScopedEnv date("VRUPDATE_SHORT_DATE_FORMAT", "d/m/yyyy");
  // 2024-03-05 09:07:04 in this process's time zone.
  const auto previous = platform::ReplaceClock([] {
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 9;
    tm.tm_min = 7;
    tm.tm_sec = 4;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
  });
  {
    vr::TvrUpdExec exec;
    exec.ServidorUtilizado = "FTP:srv";
    exec.LocalUpdateUtilizado = 1;
    exec.QtdeArquivosObtidos = 3;
  }
  {
    vr::TvrUpdExec exec;  // a second run that obtained nothing
  }
  platform::ReplaceClock(previous);
  EXPECT_EQ(vrtest::ReadFile(Host("zeb/log/RESULTUPDATE.TXT")),
            "\"5/3/2024 09:07:04\",\"5/3/2024 09:07:04\",\"/-1\",\"0\"\r\n"
            "\"5/3/2024 09:07:04\",\"5/3/2024 09:07:04\",\"FTP:srv/1\",\"3\"\r\n");
  const std::string log = vrtest::ReadFile(Host("zeb/log/vrExec.log"));
  EXPECT_TRUE(log.starts_with("05/03/2024 09:07:04 : ")) << log.substr(0, 300);
  EXPECT_NE(log.find("\r\n\r\n======================================================\r\n\r\n05/03/2024 09:07:04 : "),
            std::string::npos);
}

TEST_F(ExecObject, AZipWhoseFileIsInUseEndsTheRunAndKeepsEverything) {
  WriteFile(Host("zeb/motor.dll"), "running");
  vrtest::MakeZip(Host("update/m.zip"), {{"a.txt", "a"}, {"motor.dll", "new"}});
  const std::string hst = "1;PC;BASE.DLL;1;1;C:\\zeb\\base.dll;;\r\n";
  WriteFile(Host("zeb/log/vrExec.hst"), hst);
  const std::string lcm = "1;1;m.zip;C:\\zeb\\m.zip;C:\\update\\m.zip;;;S;N;N;1;9;;\r\n";
  vrtest::WriteHandedOverList(Host("zeb/log/vrVerify.lcm"), lcm);
  platform::SetCommandLineParameters({"C:\\zeb\\ZEBAPP.exe"});
  vrtest::ScopedDialogRecorder dialogs;
  vrtest::FaultyFiles files;
  files.Fail("rename", "motor.dll", ETXTBSY);
  const int code = RunTheExecutor();
  EXPECT_EQ(code, 1);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text,
            "Não foi possível atualizar \"ZEBAPP.exe\". Motivo: o arquivo motor.dll pode estar em uso ou bloqueado "
            "por outra aplicação.");
  EXPECT_EQ(vrtest::ReadFile(Host("zeb/motor.dll")), "running");
  EXPECT_EQ(vrtest::ReadFile(Host("zeb/log/vrExec.hst")), hst);
  EXPECT_EQ(vrtest::ReadFile(Host("zeb/log/vrVerify.lcm")), lcm);
}

// The user confirms Cancelar while a library is being registered (the
// registration goes on to its end, as a started program does).
class CancelDuringTheRegistration : public platform::MachineActionRecorder {
 public:
  CancelDuringTheRegistration() : previous_(&platform::Machine()) { platform::UseMachineActions(this); }
  ~CancelDuringTheRegistration() override {
    platform::UseMachineActions(previous_);
    vr::AtualizacaoCancelada = false;
  }
  int RegisterLibrary(const std::string& library, const std::function<void()>& whileWaiting) override {
    vr::AtualizacaoCancelada = true;
    return MachineActionRecorder::RegisterLibrary(library, whileWaiting);
  }

 private:
  platform::MachineActions* previous_;
};

// However a pass ends, the history file itself holds every record the run
// performed, written whole, and the file of new records is gone: an
// alteration that raises an error (the alteration list stays), a cancel, a
// restart request, an error in the final check (whose repeated pass ends in
// an error after a record of its own).
TEST_F(ExecObject, HoweverAPassEndsTheHistoryIsWrittenWhole) {
  const std::string old = "1;PC;BASE.DLL;1;1;C:\\zeb\\base.dll;;\r\n";
  const auto record = [](const std::string& object, int operation, const std::string& destination) {
    return [=](const std::string& hostFile) {
      std::string size, time;
      if (!hostFile.empty()) vr::ObterInfoArquivo(hostFile, size, time);
      return "1;" + vr::Maiusculas(vr::NomeCompletoComputador()) + ";" + vr::Maiusculas(object) + ";1;" +
             std::to_string(operation) + ";" + destination + ";" + size + ";" + time + "\r\n";
    };
  };
  const std::string a = "1;1;a.dll;C:\\zeb\\a.dll;C:\\update\\a.dll;;;S;N;N;1;1;;\r\n";
  const std::string c = "1;3;c.dll;C:\\zeb\\c.dll;C:\\update\\c.dll;;;S;N;N;1;1;;\r\n";
  enum End { Error, Cancel, Restart, FinalCheck };
  const struct {
    const char* what;
    End end;
    std::string alterations;
    std::string requirements;
    int exitCode;
    bool listStays;
  } rows[] = {
      {"an alteration raises an error", Error, a + "1;2;b.dll;C:\\zeb\\b.dll;C:\\update\\b.dll;;;S;N;N;1;1;;\r\n" + c,
       "", 1, true},
      {"a cancel", Cancel, a + "1;2;lib.dll;C:\\zeb\\lib.dll;;;;S;N;N;1;8;;\r\n" + c, "", 0, false},
      {"a restart request", Restart, a + "1;2;reinicio;;;;;S;N;N;1;6;;\r\n" + c, "", 0, false},
      // The final check finds c.dll and b.dll missing: its pass installs c.dll
      // and fails on b.dll, whose source is missing.
      {"an error in the final check", FinalCheck, a,
       "1;3;c.dll;C:\\zeb\\;;1;1;C:\\update\\;;;12345;;;S;N;N\r\n"
       "1;2;b.dll;C:\\zeb\\;;1;1;C:\\update\\;;;12345;;;S;N;N\r\n",
       1, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    for (const char* file : {"zeb/a.dll", "zeb/c.dll", "zeb/log/vrExec.hst.novos", "zeb/log/vrVerify.lcm"}) {
      fs::remove(Host(file));
    }
    WriteFile(Host("update/a.dll"), "a");
    WriteFile(Host("update/c.dll"), "c");
    WriteFile(Host("zeb/log/vrExec.hst"), old);
    vrtest::WriteHandedOverList(Host("zeb/log/vrVerify.lcm"), row.alterations);
    vrtest::WriteHandedOverList(Host("zeb/log/vrExec.req"), row.requirements);
    platform::SetCommandLineParameters({"C:\\zeb\\ZEBAPP.exe"});
    vrtest::ScopedDialogRecorder dialogs;
    std::unique_ptr<platform::MachineActionRecorder> machine;
    if (row.end == Cancel) {
      machine = std::make_unique<CancelDuringTheRegistration>();
    } else {
      machine = std::make_unique<vrtest::ScopedMachineRecorder>();
    }
    const int code = RunTheExecutor();
    machine.reset();
    EXPECT_EQ(code, row.exitCode);
    std::string expected = old + record("a.dll", 1, "C:\\zeb\\a.dll")(Host("zeb/a.dll"));
    if (row.end == Restart) expected += record("reinicio", 6, "")("");
    if (row.end == FinalCheck) expected += record("c.dll", 1, "C:\\zeb\\c.dll")(Host("zeb/c.dll"));
    EXPECT_EQ(vrtest::ReadFile(Host("zeb/log/vrExec.hst")), expected);
    EXPECT_FALSE(fs::exists(Host("zeb/log/vrExec.hst.novos")));
    EXPECT_EQ(fs::exists(Host("zeb/log/vrVerify.lcm")), row.listStays);
  }
}

// Before its first record a pass puts back a file that a killed run left
// under its backup name with nothing under its own, when the file shows
// itself to be that one: the killed transfer's partial file is beside it,
// or it has the very size and time that the history records for the file
// there. A file of the installation that bears the backup name (one the
// history or the list names) is never taken for it, nor is a link. The pass
// here fails at its first record, before the file's own.
TEST_F(ExecObject, APassFirstPutsBackOnlyWhatAKilledRunMovedAside) {
  enum History { NotRecorded, SameSizeAndTime, OtherSize, RecordedElsewhere };
  const struct {
    const char* what;
    bool partial;             // x.dll.vrpart beside it
    History history;          // what the history records of x.dll
    bool backupRecorded;      // the history records _x.dll as a file of its own
    bool backupListed;        // the list installs _x.dll as an object of its own
    bool fileThere;           // x.dll is there too
    bool backupIsLink;        // _x.dll is a link to a file with the content
    bool putBack;
  } rows[] = {
      {"the partial file of its transfer beside it", true, NotRecorded, false, false, false, false, true},
      {"the size and time the history records for it", false, SameSizeAndTime, false, false, false, false, true},
      {"both", true, SameSizeAndTime, false, false, false, false, true},
      {"another size in the history", false, OtherSize, false, false, false, false, false},
      {"its size and time recorded for another place", false, RecordedElsewhere, false, false, false, false, false},
      {"no sign of a transfer", false, NotRecorded, false, false, false, false, false},
      {"a file the history records", true, SameSizeAndTime, true, false, false, false, false},
      {"an object of the list", true, NotRecorded, false, true, false, false, false},
      {"the file itself is there", true, SameSizeAndTime, false, false, true, false, false},
      {"a link at the backup name", true, NotRecorded, false, false, false, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(Host("zeb/x"));
    for (const char* file : {"zeb/x.dll", "zeb/_x.dll", "zeb/x.dll.vrpart", "zeb/log/vrExec.hst",
                             "zeb/log/vrExec.hst.novos", "zeb/log/vrExec.log", "elsewhere.dll"}) {
      fs::remove(Host(file));
    }
    WriteFile(Host("update/x.dll"), "new");
    if (row.backupIsLink) {
      WriteFile(Host("elsewhere.dll"), "original");
      fs::create_symlink(Host("elsewhere.dll"), Host("zeb/_x.dll"));
    } else {
      WriteFile(Host("zeb/_x.dll"), "original");
    }
    if (row.partial) WriteFile(Host("zeb/x.dll.vrpart"), "part of the new");
    if (row.fileThere) WriteFile(Host("zeb/x.dll"), "installed");
    std::string size, time;
    vr::ObterInfoArquivo(Host("zeb/_x.dll"), size, time);
    std::string history = "1;PC;BASE.DLL;1;1;C:\\zeb\\base.dll;;\r\n";
    if (row.history == SameSizeAndTime) history += "1;PC;X.DLL;1;1;C:\\zeb\\x.dll;" + size + ";" + time + "\r\n";
    if (row.history == OtherSize) history += "1;PC;X.DLL;1;1;C:\\zeb\\x.dll;999;" + time + "\r\n";
    if (row.history == RecordedElsewhere) history += "1;PC;X.DLL;1;1;C:\\zeb\\x\\x.dll;" + size + ";" + time + "\r\n";
    if (row.backupRecorded) history += "1;PC;_X.DLL;1;1;C:\\zeb\\_x.dll;" + size + ";" + time + "\r\n";
    WriteFile(Host("zeb/log/vrExec.hst"), history);
    std::string list = "1;1;b.dll;C:\\zeb\\b.dll;C:\\update\\b.dll;;;S;N;N;2;1;;\r\n"
                       "1;2;x.dll;C:\\zeb\\x.dll;C:\\update\\x.dll;;;S;N;N;2;1;;\r\n";
    if (row.backupListed) list += "1;3;_x.dll;C:\\zeb\\_x.dll;C:\\update\\_x.dll;;;S;N;N;2;1;;\r\n";
    vrtest::WriteHandedOverList(Host("zeb/log/vrVerify.lcm"), list);
    platform::SetCommandLineParameters({"C:\\zeb\\ZEBAPP.exe"});
    vrtest::ScopedDialogRecorder dialogs;
    vrtest::ScopedMachineRecorder machine;
    const int code = RunTheExecutor();
    EXPECT_EQ(code, 1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].text.find("a partir de \"C:\\update\\b.dll\""), std::string::npos);
    const std::string log = vrtest::ReadFile(Host("zeb/log/vrExec.log"));
    const std::string line =
        "Restaurado o arquivo \"C:\\zeb\\x.dll\" de \"C:\\zeb\\_x.dll\", onde uma execução interrompida o deixou";
    if (row.putBack) {
      EXPECT_EQ(vrtest::ReadFile(Host("zeb/x.dll")), "original");
      EXPECT_FALSE(fs::exists(fs::symlink_status(Host("zeb/_x.dll"))));
      EXPECT_FALSE(fs::exists(Host("zeb/x.dll.vrpart")));
      EXPECT_NE(log.find(line), std::string::npos) << log;
    } else {
      EXPECT_EQ(fs::is_symlink(Host("zeb/_x.dll")), row.backupIsLink);
      EXPECT_EQ(vrtest::ReadFile(Host("zeb/_x.dll")), "original");
      EXPECT_EQ(fs::exists(Host("zeb/x.dll")), row.fileThere);
      if (row.fileThere) {
        EXPECT_EQ(vrtest::ReadFile(Host("zeb/x.dll")), "installed");
      }
      EXPECT_EQ(fs::exists(Host("zeb/x.dll.vrpart")), row.partial);
      EXPECT_EQ(log.find("Restaurado"), std::string::npos) << log;
    }
  }
}

// A file of the installation that bears a file's backup name (here one the
// history records) outlives the pass that reaches that file's record with
// nothing under the file's own name: the transfer neither removes it when it
// installs the file nor gives it the file's name when it fails.
TEST_F(ExecObject, AFileOfTheInstallationUnderABackupNameOutlivesTheTransferOfThatFile) {
  for (const bool updateThere : {true, false}) {
    SCOPED_TRACE(updateThere ? "the transfer succeeds" : "the transfer fails");
    for (const char* file : {"zeb/x.dll", "zeb/_x.dll", "update/x.dll", "zeb/log/vrExec.hst",
                             "zeb/log/vrExec.hst.novos", "zeb/log/vrExec.log"}) {
      fs::remove(Host(file));
    }
    if (updateThere) WriteFile(Host("update/x.dll"), "new");
    WriteFile(Host("zeb/_x.dll"), "of the installation");
    std::string size, time;
    vr::ObterInfoArquivo(Host("zeb/_x.dll"), size, time);
    WriteFile(Host("zeb/log/vrExec.hst"), "1;PC;_X.DLL;1;1;C:\\zeb\\_x.dll;" + size + ";" + time + "\r\n");
    vrtest::WriteHandedOverList(Host("zeb/log/vrVerify.lcm"),
                                "1;2;x.dll;C:\\zeb\\x.dll;C:\\update\\x.dll;;;S;N;N;2;1;;\r\n");
    platform::SetCommandLineParameters({"C:\\zeb\\ZEBAPP.exe"});
    vrtest::ScopedDialogRecorder dialogs;
    vrtest::ScopedMachineRecorder machine;
    const int code = RunTheExecutor();
    EXPECT_EQ(code, updateThere ? 0 : 1);
    EXPECT_EQ(fs::exists(Host("zeb/x.dll")), updateThere);
    if (updateThere) {
      EXPECT_EQ(vrtest::ReadFile(Host("zeb/x.dll")), "new");
    }
    EXPECT_EQ(vrtest::ReadFile(Host("zeb/_x.dll")), "of the installation");
  }
}

}  // namespace
