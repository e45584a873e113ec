// The file routines of the executor: deleting files and trees, running a
// program and waiting for it, the temporary folder, variables and "-v".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "core/files/uvrFuncoesFile.h"
#include "core/system/uvrUpdConstante.h"
#include "core/system/Exception.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/system/uvrUpdUtil.h"
#include "platform/host_system.h"
#include "platform/host_temporary.h"
#include "support/ChildProcess.h"
#include "support/Recorders.h"
#include "support/TempDir.h"
#include "updatefile/FaultyFiles.h"

namespace {

namespace fs = std::filesystem;
using vrtest::ScopedEnv;
using vrtest::TempDir;
using vrtest::WriteFile;

// A file counts as read-only when its owner write bit is clear; a path that stat cannot reach,
// such as one already deleted, reads as not read-only.
bool ReadOnly(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

// Only the owner's write bit is taken away, which is exactly the bit ReadOnly looks at.
void MakeReadOnly(const std::string& path) { fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove); }

// A workstation whose drive C: is a temporary folder.
class Workstation : public ::testing::Test {
 protected:
  TempDir c;
  // VRUPDATE_DRIVE_C maps drive C: onto the temporary folder for the fixture's life, so
  // "C:\\zeb\\a.txt" reaches c.File("zeb/a.txt").
  ScopedEnv drive{"VRUPDATE_DRIVE_C", c.Path()};
};

using DeleteFiles = Workstation;

// The file is made in lower case but first named in capitals, so the test expects the drive path's
// letter case not to matter; it is made read-only again before ApagarArquivo so the delete has to
// free it itself.
TEST_F(DeleteFiles, ReadOnlyFilesAreFreedAndDeletedMissingOnesAndFoldersAreNot) {
  WriteFile(c.File("zeb/a.txt"), "a");
  MakeReadOnly(c.File("zeb/a.txt"));
  EXPECT_TRUE(vr::RetirarSomenteLeitura("C:\\ZEB\\A.TXT"));
  EXPECT_FALSE(ReadOnly(c.File("zeb/a.txt")));
  MakeReadOnly(c.File("zeb/a.txt"));
  EXPECT_TRUE(vr::ApagarArquivo("C:\\zeb\\a.txt"));
  EXPECT_FALSE(fs::exists(c.File("zeb/a.txt")));
  EXPECT_FALSE(vr::ApagarArquivo("C:\\zeb\\a.txt")) << "missing";
  EXPECT_TRUE(vr::RetirarSomenteLeitura("C:\\zeb\\a.txt")) << "missing counts as freed";
  EXPECT_FALSE(vr::ApagarArquivo("C:\\zeb")) << "a folder is not a file";
  EXPECT_TRUE(fs::exists(c.File("zeb")));
}

TEST_F(DeleteFiles, LockedDeleteLeavesItsReasonInUltimoErro) {
  // A stale value is put in first so the check below shows that a missing file both answers true
  // and clears UltimoErro.
  vr::UltimoErro = "velho";
  EXPECT_TRUE(vr::ExcluirArquivo("C:\\zeb\\nada.txt"));
  EXPECT_EQ(vr::UltimoErro, "");
  WriteFile(c.File("zeb/b.txt"), "b");
  MakeReadOnly(c.File("zeb/b.txt"));
  EXPECT_TRUE(vr::ExcluirArquivo("C:\\zeb\\b.txt"));
  EXPECT_FALSE(fs::exists(c.File("zeb/b.txt")));

  // A folder that may not be written keeps its file: message 10.
  WriteFile(c.File("locked/c.txt"), "c");
  // While `failing` lives, unlink of c.txt fails with EACCES; the expected message carries the
  // system text and the number 13.
  vrtest::FaultyFiles failing;
  failing.Fail("unlink", "c.txt", EACCES);
  EXPECT_FALSE(vr::ExcluirArquivo("C:\\locked\\c.txt"));
  EXPECT_EQ(vr::UltimoErro, "Erro ao excluir o arquivo \"C:\\locked\\c.txt\". Mensagem de erro: Permission denied (13)");
  EXPECT_TRUE(fs::exists(c.File("locked/c.txt")));
}

using DeleteTrees = Workstation;

// The tree holds a hidden file, a read-only file two folders down, an empty folder, a folder link
// and a file link, both pointing outside; the links go with the tree while their targets keep
// content and mode.
TEST_F(DeleteTrees, ATreeGoesWithHiddenAndReadOnlyFilesButALinkOutsideLeavesItsTargetAlone) {
  TempDir outside;
  WriteFile(outside.File("keep/precious.txt"), "precious");
  WriteFile(outside.File("single.txt"), "single");
  WriteFile(c.File("app/old/.hidden"), "h");
  WriteFile(c.File("app/old/sub/deep/r.txt"), "r");
  MakeReadOnly(c.File("app/old/sub/deep/r.txt"));
  fs::create_directories(c.File("app/old/empty"));
  fs::create_directory_symlink(outside.File("keep"), c.File("app/old/sub/to-outside"));
  fs::create_symlink(outside.File("single.txt"), c.File("app/old/file-link"));

  vr::ApagarDiretorio("C:\\APP\\OLD");
  EXPECT_FALSE(fs::exists(c.File("app/old")));
  EXPECT_TRUE(fs::exists(c.File("app")));
  EXPECT_EQ(vrtest::ReadFile(outside.File("keep/precious.txt")), "precious");
  EXPECT_EQ(vrtest::ReadFile(outside.File("single.txt")), "single");
  EXPECT_FALSE(ReadOnly(outside.File("single.txt")));

  vr::ApagarDiretorio("C:\\app\\nada");  // a missing folder is no error
}

TEST_F(DeleteTrees, AFolderThatIsALinkLosesOnlyTheLink) {
  TempDir outside;
  WriteFile(outside.File("data/x.txt"), "x");
  fs::create_directories(c.File("app"));
  fs::create_directory_symlink(outside.File("data"), c.File("app/data"));
  // The trailing backslash still names the link; symlink_status checks that the link itself is
  // gone, not merely that it no longer resolves.
  vr::ApagarDiretorio("C:\\app\\data\\");
  EXPECT_FALSE(fs::exists(fs::symlink_status(c.File("app/data"))));
  EXPECT_EQ(vrtest::ReadFile(outside.File("data/x.txt")), "x");
}

TEST_F(DeleteTrees, RootsEmptyPathsAndTheProgramsOwnFolderAreRefused) {
  WriteFile(c.File("zeb/bin/ZEB.EXE"), "program");
  WriteFile(c.File("share/srv/data/f.txt"), "f");
  TempDir d;
  WriteFile(d.File("dados/g.txt"), "g");
  ScopedEnv driveD("VRUPDATE_DRIVE_D", d.Path());
  // The program's own file is placed in C:\\zeb\\bin, so that folder and C:\\zeb above it are
  // among the refused paths.
  platform::OverrideExecutablePath(c.File("zeb/bin/ZEB.EXE"));
  // UNC paths "\\\\srv\\..." are resolved under c.File("share"), so share/srv/data stands for
  // "\\\\srv\\data".
  ScopedEnv unc("VRUPDATE_UNC_ROOT", c.File("share"));
  // Written plainly, or reaching a root through "." and "..".
  for (const char* refused : {"", "  ", "\\", "/", "C:\\", "C:", "c:/", "C:\\zeb\\bin", "C:\\ZEB\\BIN\\", "C:\\zeb",
                              "\\\\srv", "\\\\srv\\data", "D:\\", "D:\\.", "D:\\..", "D:\\dados\\..",
                              "d:/dados/../", "\\\\srv\\data\\..", "\\\\srv\\..", "\\\\srv\\data\\x\\..\\.",
                              "\\\\?\\D:\\dados\\.."}) {
    // After every refused path all three guarded files must still exist; a single wrong deletion
    // shows at the path that caused it.
    vr::ApagarDiretorio(refused);
    EXPECT_TRUE(fs::exists(c.File("zeb/bin/ZEB.EXE"))) << "after " << refused;
    EXPECT_TRUE(fs::exists(c.File("share/srv/data/f.txt"))) << "after " << refused;
    EXPECT_TRUE(fs::exists(d.File("dados/g.txt"))) << "after " << refused;
  }
  // The override is cleared so later tests see the real executable path.
  platform::OverrideExecutablePath("");
}

// A name of the tree is never read as a path: backslashes and ".." in a
// file's name do not lead out of the tree.
TEST_F(DeleteTrees, NamesInsideTheTreeNeverLeadOutOfIt) {
  WriteFile(c.File("app/victim.txt"), "victim");
  // On the host, "..\\victim.txt" is a single file name inside old, not a way to its parent; the
  // same holds for the deeper name below.
  WriteFile(c.File("app/old/..\\victim.txt"), "x");
  WriteFile(c.File("app/old/sub/..\\..\\victim.txt"), "y");
  vr::ApagarDiretorio("C:\\app\\old");
  EXPECT_FALSE(fs::exists(c.File("app/old")));
  EXPECT_EQ(vrtest::ReadFile(c.File("app/victim.txt")), "victim");
}

TEST_F(DeleteTrees, AReadOnlyFileThatCannotBeFreedEndsTheDeletionNamingTheFile) {
  WriteFile(c.File("app/old/a.txt"), "a");
  MakeReadOnly(c.File("app/old/a.txt"));
  // Kept in a unique_ptr so the fault injection can be ended before the final existence check.
  auto refuse = std::make_unique<vrtest::FaultyFiles>();
  // Freeing a.txt of its read-only bit fails with EPERM, which makes the deletion stop with the
  // message below.
  refuse->Fail("fchmodat", "a.txt", EPERM);
  try {
    vr::ApagarDiretorio("C:\\app\\old");
    ADD_FAILURE() << "no error";
  } catch (const vr::Exception& e) {
    EXPECT_STREQ(e.what(),
                 "O arquivo \"C:\\app\\old\\a.txt\" não pode ser excluído pois está com o atributo somente para leitura.");
  }
  refuse.reset();
  // The file is still there: the deletion ended at the error instead of going on.
  EXPECT_TRUE(fs::exists(c.File("app/old/a.txt")));
}

using RunAndWait = Workstation;

TEST_F(RunAndWait, WaitsForTheEndAndAnswersTrueWhateverTheExitCode) {
  vrtest::CopyTestChild(c.File("Program Files/X/setup.exe"));
  const auto start = std::chrono::steady_clock::now();
  // The quoted program's trailing "sleep 300" replaces "ignored", and the elapsed time of at least
  // 300 ms shows the call waited for the child to end.
  EXPECT_TRUE(vr::ExecutarEAguardar("\"C:\\Program Files\\X\\setup.exe\" sleep 300", "ignored", vr::SW_SHOW));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // Run with no arguments the child exits with 64, yet the answer is still true.
  EXPECT_TRUE(vr::ExecutarEAguardar("C:\\Program Files\\X\\setup.exe", "", vr::SW_SHOW)) << "exit code 64";
  EXPECT_TRUE(vr::ExecutarEAguardar("\"C:\\Program Files\\X\\setup.exe\" exit 3", "", vr::SW_SHOW));
}

TEST_F(RunAndWait, QuotingDecidesProgramParametersAndWorkingFolder) {
  vrtest::CopyTestChild(c.File("Program Files/X/setup.exe"));
  vrtest::CopyTestChild(c.File("Tools/run.exe"));
  const std::string cwd = c.File("cwd.txt");
  const std::string args = c.File("args.txt");
  // A path with blanks and no quotes is the whole program: nothing is passed.
  EXPECT_TRUE(vr::ExecutarEAguardar("C:\\Tools\\run.exe", "cwd \"" + cwd + "\"", vr::SW_SHOW));
  ASSERT_TRUE(vrtest::WaitForFile(cwd));
  // The child starts in the program's own folder, C:\\Tools seen as c.File("Tools").
  EXPECT_EQ(vrtest::ReadFile(cwd), c.File("Tools"));
  // The quoted program's trailing text replaces the given parameters.
  EXPECT_TRUE(vr::ExecutarEAguardar("\"C:\\Program Files\\X\\setup.exe\" record \"" + args + "\" /s \"a b\"", "/x",
                                    vr::SW_SHOW));
  EXPECT_EQ(vrtest::RecordedArguments(args), (std::vector<std::string>{"/s", "a b"}));
}

TEST_F(RunAndWait, BatchNamesLoseTheirExtensionAndAreFoundAsTheOriginalShellFindsThem) {
  vrtest::CopyTestChild(c.File("Ferramentas.2014/RUN.BAT"));
  const std::string args = c.File("bat.txt");
  EXPECT_TRUE(vr::ExecutarEAguardar("C:\\Ferramentas.2014\\run.bat", "record \"" + args + "\" ok", vr::SW_HIDE));
  EXPECT_EQ(vrtest::RecordedArguments(args), (std::vector<std::string>{"ok"}));
}

TEST_F(RunAndWait, MissingProgramsAnswerFalse) {
  EXPECT_FALSE(vr::ExecutarEAguardar("C:\\nada\\setup.exe", "", vr::SW_SHOW));
  // Both an unquoted missing path and a quoted one with parameters answer false.
  EXPECT_FALSE(vr::ExecutarEAguardar("\"C:\\Program Files\\nada.exe\" /s", "", vr::SW_SHOW));
}

TEST_F(RunAndWait, TheCommandInterpreterAndTheRegistrationHaveTheirOwnWays) {
  const std::string out = c.File("out dir/sh.txt");
  fs::create_directories(c.File("out dir"));
  // The redirection is done by a shell, so the file holds echo's output with its newline.
  EXPECT_TRUE(vr::ExecutarEAguardar("cmd /c echo ok > '" + out + "'", "", vr::SW_SHOW));
  EXPECT_EQ(vrtest::ReadFile(out), "ok\n");
  EXPECT_TRUE(vr::ExecutarEAguardar("COMMAND /C exit 5", "", vr::SW_SHOW)) << "exit code not looked at";

  // While it lives, machine actions such as register and restart are recorded, and `answer` sets
  // the error they report.
  vrtest::ScopedMachineRecorder machine;
  EXPECT_TRUE(vr::ExecutarEAguardar("regsvr32", "\"C:\\zeb\\Minha Lib.dll\"", vr::SW_SHOW));
  ASSERT_EQ(machine.calls.size(), 1u);
  EXPECT_EQ(machine.calls[0].action, "register");
  // The Windows path in quotes reaches the registration as one argument, translated to the host
  // path of the DLL.
  EXPECT_EQ(machine.calls[0].arguments, (std::vector<std::string>{c.File("zeb/Minha Lib.dll")}));
  machine.answer = ENOENT;
  EXPECT_FALSE(vr::ExecutarEAguardar("regsvr32.exe", "\"C:\\zeb\\x.dll\"", vr::SW_SHOW));
  {
    // A refused restart leaves why in UltimoErro, naming the command.
    ScopedEnv restart("VRUPDATE_RESTART_COMMAND", "/sbin/reboot");
    // With ENOENT the restart command counts as not runnable; with EPERM, below, as one that ran
    // and ended with a nonzero code, and each gives its own UltimoErro text.
    EXPECT_FALSE(vr::EncerrarWindows(vr::EWX_REBOOT));
    EXPECT_EQ(vr::UltimoErro, "Não foi possível executar o comando de reinício \"/sbin/reboot\" "
                              "(VRUPDATE_RESTART_COMMAND): " + vr::MensagemErroSistema(ENOENT));
    machine.answer = EPERM;
    EXPECT_FALSE(vr::EncerrarWindows(vr::EWX_REBOOT));
    EXPECT_EQ(vr::UltimoErro, "O comando de reinício \"/sbin/reboot\" (VRUPDATE_RESTART_COMMAND) terminou com um "
                              "código diferente de 0: o reinício foi recusado.");
  }
  machine.answer = 0;
  // With answer 0 the restart is accepted and recorded as "restart".
  EXPECT_TRUE(vr::EncerrarWindows(vr::EWX_REBOOT));
  EXPECT_EQ(machine.calls.back().action, "restart");
}

TEST(ExecutorHelpers, EnvironmentVariablesAndTheVersionMarker) {
  ScopedEnv temp("TEMP", "/var/tmp/x");
  ScopedEnv odd("VrMixed", "m");
  struct Row {
    const char* in;
    const char* out;
  };
  // Names match whatever their case (%temp%, %VRMIXED% for VrMixed), unknown names stay as
  // written, and the stray percent in "100% %TEMP%" does not keep %TEMP% from expansion.
  for (const Row& row : {Row{"%TEMP%", "/var/tmp/x"}, Row{"a%temp%b", "a/var/tmp/xb"},
                         Row{"%VRMIXED%\\%NADA_DISSO%", "m\\%NADA_DISSO%"}, Row{"100% %TEMP%", "100% /var/tmp/x"},
                         Row{"%%", "%%"}, Row{"%", "%"}, Row{"", ""}}) {
    EXPECT_EQ(vr::ExpandirVariaveisAmbiente(row.in), row.out) << row.in;
  }
  // Only an exact "-v" counts, in capitals or with a blank it does not, and it counts even as the
  // only parameter.
  for (const auto& [parameters, expected] : std::vector<std::pair<std::vector<std::string>, bool>>{
           {{"C:\\zeb\\ZEBAPP.exe", "-v", "/x"}, true},
           {{"C:\\zeb\\ZEBAPP.exe", "-V"}, false},
           {{"C:\\zeb\\ZEBAPP.exe", " -v"}, false},
           {{"-v"}, true},
           {{}, false}}) {
    // Each row replaces the command-line parameters that ParametroVersao reads; they are cleared
    // again after the loop.
    platform::SetCommandLineParameters(parameters);
    EXPECT_EQ(vr::ParametroVersao(), expected) << parameters.size();
  }
  platform::SetCommandLineParameters({});
}

TEST(ExecutorHelpers, TheTemporaryFolderIsPrivateToTheRunAndGoesAtItsEnd) {
  TempDir base;
  ScopedEnv temp("TEMP", base.Path());
  // Any folder left by an earlier test is removed first, so the one checked here is new.
  platform::RemoveRunTemporaryFolder();
  const std::string pasta = vr::DiretorioTemporario();
  ASSERT_TRUE(pasta.starts_with(base.Path() + "/vrupdate-")) << pasta;
  // The folder is handed out in Windows form, with a closing backslash, and is stripped of it
  // below to reach the host folder.
  ASSERT_TRUE(pasta.ends_with("\\"));
  EXPECT_EQ(vr::DiretorioTemporario(), pasta) << "one folder for the run";
  const std::string host = pasta.substr(0, pasta.size() - 1);
  struct stat st{};
  // lstat, so that the mode read is the folder's own: 0700, private to the running user.
  ASSERT_EQ(::lstat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  TempDir outside;
  WriteFile(outside.File("keep.txt"), "keep");
  WriteFile(host + "/copy.zip", "zip");
  // A link inside to a folder outside: removing the run's folder must take the link and leave
  // keep.txt.
  fs::create_directory_symlink(outside.Path(), host + "/link");
  platform::RemoveRunTemporaryFolder();
  EXPECT_FALSE(fs::exists(host));
  EXPECT_EQ(vrtest::ReadFile(outside.File("keep.txt")), "keep");
  // Once removed, the next request makes a different folder; the last call removes it so nothing
  // is left behind.
  EXPECT_NE(vr::DiretorioTemporario(), pasta) << "a new run, a new folder";
  platform::RemoveRunTemporaryFolder();
}

}  // namespace
