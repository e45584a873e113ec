// The executor's windows where no display can be opened: the console view.
#include <gtest/gtest.h>

#include "core/system/uvrUpdConstante.h"
#include "exec/uvrUpdExecStatusBase.h"
#include "exec/uvrUpdReiniciar.h"
#include "platform/host_system.h"
#include "support/Recorders.h"
#include "support/TempDir.h"

namespace {

// Lets each test script what the window does when it runs: Execute calls the function in run, and
// does nothing if none was set.
class ScriptedWindow : public vr::TfvrUpdExecStatusBase {
 public:
  std::function<void(ScriptedWindow&)> run;
  void Execute() override {
    if (run) run(*this);
  }
};

TEST(ExecConsoleView, TasksAndTheErrorViewArePrintedAndTheRunComesToItsEnd) {
  vrtest::TempDir session;
  // Points the session folder at a fresh temporary path, so the window's session state cannot leak
  // between runs.
  vrtest::ScopedEnv folder("VRUPDATE_SESSION_DIR", session.File("s"));
  platform::SetCommandLineParameters({"C:\\zeb\\ZEBAPP.exe"});
  ScriptedWindow window;
  // Without a display the window takes its console view, which is what this test checks through
  // stdout.
  ASSERT_FALSE(window.Form().OnDisplay());
  bool ran = false;
  window.run = [&](ScriptedWindow& w) {
    ran = true;
    w.DefinaTotalItens(2);
    w.MostreProximoItem();
    w.MostreTarefa("Atualizando: DOZIDO.exe...");
    w.AtualizeProgressoTotal();
    w.MostreTarefa("Erro ao atualizar o sistema.\r\nFavor entrar em contato com o administrador do sistema.");
    w.MostreErro("linha 1\r\nlinha 2\r\n");
  };
  testing::internal::CaptureStdout();
  window.Show();
  platform::RunEventLoop();  // the error view stays "open", yet the loop ends
  const std::string out = testing::internal::GetCapturedStdout();
  // Clears the client path again so later tests start with no command line.
  platform::SetCommandLineParameters({});
  EXPECT_TRUE(ran);
  // The first line is printed before the script runs, and each \r\n in a task or error text comes
  // out as \n.
  EXPECT_EQ(out,
            "Iniciando a atualização do sistema. Aguarde...\n"
            "Atualizando: DOZIDO.exe...\n"
            "Erro ao atualizar o sistema.\nFavor entrar em contato com o administrador do sistema.\n"
            "linha 1\nlinha 2\n");
  // With two items in total and one step taken, the bar reads 1000.
  EXPECT_EQ(window.pbProgressoTotal->Position(), 1000);
}

TEST(ExecConsoleView, TheRestartQuestionTakesItsSafeAnswer) {
  // Records machine actions instead of performing them, so a restart would show up in calls.
  vrtest::ScopedMachineRecorder machine;
  vr::TfvrUpdReiniciar window;
  testing::internal::CaptureStdout();
  EXPECT_EQ(window.MostreReinicio("ZEBAPP.exe"), platform::kModalCancel);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(machine.calls.empty()) << "no restart without a person to agree";
  EXPECT_EQ(out,
            "ATENÇÃO: A atualização do \"ZEBAPP.exe\" necessita reiniciar o seu computador.\n\nFeche todos os "
            "programas abertos e clique no botão OK para reiniciar o seu computador agora.\n");
}

}  // namespace
