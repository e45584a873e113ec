// The executor's status and restart windows on a virtual display.
#include <gtest/gtest.h>

#include "core/system/uvrUpdConstante.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/system/uvrUpdUtil.h"
#include "exec/uvrUpdExecStatusBase.h"
#include "exec/uvrUpdReiniciar.h"
#include "peers/PeerProcess.h"
#include "platform/host_paths.h"
#include "platform/host_system.h"
#include "support/DialogRecorder.h"
#include "support/Recorders.h"
#include "support/TempDir.h"
#include "support/WindowCapture.h"
#include "support/XvfbDisplay.h"

namespace {

[[maybe_unused]] auto* const xvfb = ::testing::AddGlobalTestEnvironment(new vrtest::XvfbEnvironment);

// A status window whose run is a script of the test.
class ScriptedWindow : public vr::TfvrUpdExecStatusBase {
 public:
  std::function<void(ScriptedWindow&)> run;
  void Execute() override {
    if (run) run(*this);
  }
};

class ExecWindow : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetCommandLineParameters({}); }
  vrtest::TempDir session_;
  vrtest::ScopedEnv folder_{"VRUPDATE_SESSION_DIR", session_.File("s")};
};

struct Look {
  const char* client;
  bool newStyle;
};

TEST_F(ExecWindow, ShowsTheRunInEachLook) {
  for (const Look& look : {Look{"C:\\zeb\\ZEBAPP.exe", false}, Look{"C:\\zeb\\DOZIDO.exe", true},
                           Look{"C:\\nur\\NURAPP.EXE", true}}) {
    platform::SetCommandLineParameters({look.client, "-v"});
    ScriptedWindow window;
    EXPECT_EQ(vr::TfvrUpdExecStatusBase::UsaNovoEstilo(), look.newStyle) << look.client;
    EXPECT_EQ(window.lbTitulo->Visible(), !look.newStyle);
    EXPECT_EQ(window.lbProgresso->Visible(), !look.newStyle);
    platform::Snapshot middle;
    // The run starts from a timer once the window is shown, possibly while
    // the showing still handles events: what the window shows before the
    // run is seen when the run begins.
    window.run = [&](ScriptedWindow& w) {
      EXPECT_EQ(w.lbTarefa->Caption(), "Iniciando a atualização do sistema. Aguarde...");
      EXPECT_EQ(vrtest::RunToEnd({VRUPDATE_WINDOW_PROBE, "TfvrUpdExecStatus"}), 0) << "the loader sees the window";
      EXPECT_TRUE(w.pbCancelar->Enabled()) << "Cancelar works while the run goes";
      w.DefinaTotalItens(10);
      for (int i = 0; i < 3; ++i) {
        w.MostreProximoItem();
        w.MostreTarefa("Atualizando: DOZIDO.exe...");
      }
      w.AtualizeProgressoTotal();
      EXPECT_EQ(w.lbProgresso->Caption(), "(3 de 10)");
      EXPECT_EQ(w.pbProgressoTotal->Maximum(), 10000);
      EXPECT_EQ(w.pbProgressoTotal->Position(), 3000);
      middle = vrtest::TakeScreenshot(w.Form(), std::string("exec-status-") + (look.newStyle ? "new-" : "old-") +
                                                    std::string(platform::NamePart(look.client)));
      w.Form().Close();
    };
    window.Show();
    platform::RunEventLoop();
    EXPECT_EQ(middle.width, 449);
    EXPECT_EQ(middle.height, 265);
    EXPECT_GT(middle.DistinctColors(), 20) << "logo, texts and bar are drawn";
  }
  EXPECT_EQ(vrtest::RunToEnd({VRUPDATE_WINDOW_PROBE, "TfvrUpdExecStatus"}), 1) << "gone with the window";
}

TEST_F(ExecWindow, AfterAFailureTheDetailsShowTheLogAndCanBeSaved) {
  platform::SetCommandLineParameters({"C:\\zeb\\ZEBAPP.exe"});
  vrtest::TempDir out;
  vrtest::ScopedDialogRecorder dialogs;
  dialogs.saveAnswer = out.File("log.txt");
  ScriptedWindow window;
  window.Show();
  vrtest::LetWindowsDraw();
  window.MostreTarefa("Erro ao atualizar o sistema.\r\nFavor entrar em contato com o administrador do sistema.");
  window.MostreErro("12/03/2024 10:00:00 : Executando a atualizacao...\r\n12/03/2024 10:00:01 :  - ERRO : falhou\r\n");
  EXPECT_FALSE(window.pbCancelar->Enabled());
  EXPECT_TRUE(window.pbSair->Enabled());
  EXPECT_TRUE(window.pbDetalhes->Enabled());
  window.pbDetalhes->Click();
  EXPECT_EQ(window.pbDetalhes->Caption(), "Detalhes <<");
  EXPECT_TRUE(window.pbErros->Visible());
  const platform::Snapshot details = vrtest::TakeScreenshot(window.Form(), "exec-status-details-after-failure");
  EXPECT_EQ(details.height, 395);
  EXPECT_GT(details.DistinctColors(), 20);

  window.pbErros->Click();
  ASSERT_EQ(dialogs.saveRequests.size(), 1u);
  EXPECT_TRUE(dialogs.saveRequests[0].ends_with(".txt"));
  EXPECT_EQ(vrtest::ReadFile(out.File("log.txt")),
            "12/03/2024 10:00:00 : Executando a atualizacao...\r\n12/03/2024 10:00:01 :  - ERRO : falhou\r\n");

  window.lbProgressoTotal->Click();  // the label collapses too, the button keeps its caption
  EXPECT_FALSE(window.pbErros->Visible());
  EXPECT_EQ(window.Form().ClientHeight(), 265);
  EXPECT_EQ(window.pbDetalhes->Caption(), "Detalhes <<");
  window.pbDetalhes->Click();
  EXPECT_EQ(window.pbDetalhes->Caption(), "Detalhes >>");
  window.pbSair->Click();
  EXPECT_FALSE(window.Form().Shown());
}

TEST_F(ExecWindow, CancelAsksFirstAndOnYesStopsTheTransferAndTheLoop) {
  platform::SetCommandLineParameters({"C:\\zeb\\ZEBAPP.exe"});
  vrtest::ScopedDialogRecorder dialogs;
  vr::THTTPHandler transfer;
  ScriptedWindow window;
  window.run = [&](ScriptedWindow& w) {
    vr::HandlerTransferenciaAtual = &transfer;
    w.pbCancelar->Click();
    EXPECT_FALSE(vr::AtualizacaoCancelada) << "answered No";
    EXPECT_FALSE(platform::EventLoopEnding());
    dialogs.answerYes = true;
    w.pbCancelar->Click();
    EXPECT_TRUE(vr::AtualizacaoCancelada);
    EXPECT_TRUE(transfer.Cancelado);
    vr::HandlerTransferenciaAtual = nullptr;
  };
  window.Show();
  platform::RunEventLoop();  // ends although the window is still shown
  EXPECT_TRUE(window.Form().Shown());
  ASSERT_EQ(dialogs.questions.size(), 2u);
  EXPECT_EQ(dialogs.questions[0], "Deseja realmente cancelar a atualização do sistema?");
}

TEST_F(ExecWindow, TheRestartWindowRestartsOnOkAndReportsARefusal) {
  vrtest::ScopedMachineRecorder machine;
  vrtest::ScopedDialogRecorder dialogs;
  for (const int answer : {0, EPERM}) {
    machine.answer = answer;
    vr::TfvrUpdReiniciar window;
    platform::Timer* click = nullptr;
    click = &window.Form().AddTimer(100, [&] {
      click->SetEnabled(false);
      window.pbReiniciar->Click();
    });
    click->SetEnabled(true);
    const int result = window.MostreReinicio("ZEBAPP.exe");
    EXPECT_EQ(window.lbTexto->Caption(),
              "ATENÇÃO: A atualização do \"ZEBAPP.exe\" necessita reiniciar o seu computador.\r\rFeche todos os "
              "programas abertos e clique no botão OK para reiniciar o seu computador agora.");
    if (answer == 0) {
      EXPECT_EQ(result, platform::kModalOk);
      EXPECT_TRUE(dialogs.messages.empty());
      platform::RunEventLoop();  // the restart asked the application to end
    } else {
      EXPECT_EQ(result, platform::kModalCancel);
      ASSERT_EQ(dialogs.messages.size(), 1u);
      EXPECT_EQ(dialogs.messages[0].text,
                "Não foi possível reiniciar o seu computador automaticamente. Para completar a atualização do "
                "\"ZEBAPP.exe\",feche todos os aplicativos abertos e reinicie o seu computador.");
    }
  }
  ASSERT_EQ(machine.calls.size(), 2u);
  EXPECT_EQ(machine.calls[0].action, "restart");
}

TEST_F(ExecWindow, TheRestartWindowIsDrawn) {
  vrtest::ScopedMachineRecorder machine;
  vr::TfvrUpdReiniciar window;
  platform::Snapshot shot;
  platform::Timer* look = nullptr;
  look = &window.Form().AddTimer(100, [&] {
    look->SetEnabled(false);
    shot = vrtest::TakeScreenshot(window.Form(), "exec-restart");
    window.Form().Close(platform::kModalCancel);
  });
  look->SetEnabled(true);
  EXPECT_EQ(window.MostreReinicio("DOZIDO.exe"), platform::kModalCancel);
  EXPECT_EQ(shot.width, 303);
  EXPECT_GT(shot.DistinctColors(), 3);
  EXPECT_TRUE(machine.calls.empty());
}

// The layouts were measured for narrower fonts than this host's: each text
// of the status window has the room it takes here, beside its neighbour.
TEST_F(ExecWindow, EachTextOfTheStatusWindowIsWhole) {
  for (const char* client : {"C:\\zeb\\ZEBAPP.exe", "C:\\zeb\\DOZIDO.exe"}) {
    SCOPED_TRACE(client);
    platform::SetCommandLineParameters({client});
    ScriptedWindow window;
    for (platform::Control* label : {window.lbTitulo, window.lbVersao, window.lbProgressoTotal,
                                     window.lbTaxaTransf, window.lbTarefa}) {
      EXPECT_LE(label->TextWidth(), label->GetBounds().width) << label->Name() << ": " << label->Caption();
      EXPECT_LE(label->TextHeight(), label->GetBounds().height) << label->Name() << ": " << label->Caption();
    }
    const platform::Bounds total = window.lbProgressoTotal->GetBounds();
    EXPECT_LE(total.left + total.width, window.Shape2->GetBounds().left) << "the label ends before the bar";
    EXPECT_LE(window.Shape2->GetBounds().left + window.Shape2->GetBounds().width, 370) << "the bar keeps its end";
    window.Show();
    vrtest::TakeScreenshot(window.Form(), std::string("exec-status-texts-") + std::string(platform::NamePart(client)));
  }
}

// Message 44 takes more lines here than the window data gave it: the window
// grows, the OK button stays under the whole text.
TEST_F(ExecWindow, TheRestartTextIsWholeAboveItsButton) {
  vrtest::ScopedMachineRecorder machine;
  for (const char* name : {"ZEBAPP.exe", "DOZIDO.exe", "MODULO_DE_FATURAMENTO_E_COBRANCA_DOS_CLIENTES.exe"}) {
    SCOPED_TRACE(name);
    vr::TfvrUpdReiniciar window;
    platform::Snapshot shot;
    platform::Timer* look = nullptr;
    look = &window.Form().AddTimer(100, [&] {
      look->SetEnabled(false);
      shot = vrtest::TakeScreenshot(window.Form(), std::string("exec-restart-") + name);
      window.Form().Close(platform::kModalCancel);
    });
    look->SetEnabled(true);
    EXPECT_EQ(window.MostreReinicio(name), platform::kModalCancel);
    const platform::Bounds text = window.lbTexto->GetBounds();
    const platform::Bounds ok = window.pbReiniciar->GetBounds();
    EXPECT_GE(text.height, window.lbTexto->TextHeight()) << window.lbTexto->Caption();
    EXPECT_GE(ok.top, text.top + text.height) << "the button lies under the text";
    EXPECT_EQ(window.Form().ClientHeight(), ok.top + ok.height + 4) << "the button keeps its distance to the bottom";
    EXPECT_EQ(shot.height, window.Form().ClientHeight());
    EXPECT_EQ(shot.width, 303);
  }
  EXPECT_TRUE(machine.calls.empty());
}

// A long log line (a path, an address and the cause) is read whole in the
// details: it wraps at the memo's width, on a usual screen of 1024 x 768.
TEST_F(ExecWindow, TheDetailsShowALongLineWhole) {
  for (const char* client : {"C:\\zeb\\ZEBAPP.exe", "C:\\zeb\\DOZIDO.exe"}) {
    SCOPED_TRACE(client);
    platform::SetCommandLineParameters({client});
    ScriptedWindow window;
    window.Show();
    window.MostreErro("12/03/2024 10:00:01 :  - Erro: Não foi possível atualizar \"C:\\zeb\\modulos\\faturamento\\DOZIDO.dll\" a "
      "partir de \"http://atualizacoes.example.net:8080/zeb/versoes/2024/modulos/faturamento/DOZIDO.dll\" "
      "(Motivo: Could not resolve host: atualizacoes.example.net)");
    window.pbDetalhes->Click();
    const platform::Snapshot shot = vrtest::TakeScreenshot(
        window.Form(), "exec-details-long-line-1024x768-" + std::string(platform::NamePart(client)));
    platform::Bounds onScreen, screen;
    ASSERT_TRUE(vrtest::WindowOnScreen(vrtest::XvfbEnvironment::Display()->Name(), "TfvrUpdExecStatus", onScreen,
                                       screen));
    EXPECT_EQ(screen.width, 1024);
    EXPECT_EQ(screen.height, 768);
    const platform::Bounds memo = window.mmLog->GetBounds();
    ASSERT_GT(window.mmLog->TextWidth(), 2 * memo.width) << "the line is wider than two memos";
    const int rows = vrtest::TextRows(shot, {memo.left + 3, memo.top + 3, memo.width - 25, memo.height - 6});
    EXPECT_GE(rows, (window.mmLog->TextWidth() + memo.width - 1) / memo.width) << "the line is cut at the right edge";
    window.pbSair->Click();
  }
}

// The error that ended a run is at the end of its log: the details open on
// its last line (here the only line with text).
TEST_F(ExecWindow, TheDetailsOpenOnTheLastLineOfALongLog) {
  platform::SetCommandLineParameters({"C:\\zeb\\ZEBAPP.exe"});
  ScriptedWindow window;
  window.Show();
  std::string log;
  for (int i = 0; i < 200; ++i) log += "\r\n";
  window.MostreErro(log + "12/03/2024 10:00:01 :  - ERRO : Não foi possível copiar o arquivo.");
  window.pbDetalhes->Click();
  const platform::Snapshot shot = vrtest::TakeScreenshot(window.Form(), "exec-details-last-line");
  const platform::Bounds memo = window.mmLog->GetBounds();
  int dark = 0;
  for (int y = memo.top + 3; y < memo.top + memo.height - 3 && y < shot.height; ++y) {
    for (int x = memo.left + 3; x < memo.left + memo.width - 22; ++x) {
      const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(shot.width) + static_cast<size_t>(x)) * 3;
      if (shot.rgb[at] < 100 && shot.rgb[at + 1] < 100 && shot.rgb[at + 2] < 100) ++dark;
    }
  }
  EXPECT_GT(dark, 30) << "the last line is not in view";
  window.pbSair->Click();
}

}  // namespace
