// The loader's status window in the console view (no display in this test
// program): its state, its looks and what it prints. The drawn window is
// tested on a virtual display in display/.
#include <gtest/gtest.h>

#include "core/system/uvrUpdTranslator.h"
#include "loader/uvrUpdLoaderStatus.h"
#include "platform/host_forms.h"
#include "platform/host_session.h"
#include "platform/host_system.h"
#include "support/TempDir.h"

using namespace vr;

namespace {

class LoaderStatusTest : public ::testing::Test {
 protected:
  // The tests change shared settings (the executable path override, the language flag and the
  // active dialogs), so each one is put back here; otherwise a later test would inherit a look,
  // language or dialog recorder it never chose.
  void TearDown() override {
    platform::OverrideExecutablePath("");
    IdiomaEspanhol = false;
    platform::UseDialogs(previous_);
  }
  // The window as the loader `name` in a folder of its own.
  void RunAs(const std::string& name) { platform::OverrideExecutablePath(temp_.File(name)); }

  // Members are initialised in declaration order, so temp_ exists before session_ takes a path
  // inside it, and previous_ holds the dialogs in use before any test calls UseDialogs, which lets
  // TearDown restore them.
  vrtest::TempDir temp_;
  vrtest::ScopedEnv session_{"VRUPDATE_SESSION_DIR", temp_.File("session")};
  platform::DialogRecorder dialogs_;
  platform::Dialogs* previous_ = &platform::CurrentDialogs();
};

// Case does not matter for the new-style names ("ZEB.EXE", "Nur.Exe"), while a name without the
// ".exe" ending ("zeb", "zeb.exe.bak") gets the old look.
TEST_F(LoaderStatusTest, LauncherNamesChooseTheLook) {
  const struct {
    const char* name;
    bool newStyle;
  } names[] = {
      {"ZEB.EXE", true},     {"devoze.exe", true},    {"Nur.Exe", true}, {"zeruza.exe", true},
      {"DOZIDO.exe", false}, {"vrLoader.exe", false}, {"zeb", false},    {"zeb.exe.bak", false},
  };
  for (const auto& n : names) {
    RunAs(n.name);
    EXPECT_EQ(TfvrUpdLoaderStatus::UsaNovoEstilo(), n.newStyle) << n.name;
    // A fresh window is built after each RunAs, so the static answer and the window's own field
    // must agree for the name in force; the new look shows the progress bar, and the old one plays
    // the animation and shows the title.
    TfvrUpdLoaderStatus w;
    EXPECT_EQ(w.NovoEstilo, n.newStyle) << n.name;
    EXPECT_EQ(w.pbProgresso->Visible(), n.newStyle) << n.name;
    EXPECT_EQ(w.barra_loader->Playing(), !n.newStyle) << n.name;
    EXPECT_EQ(w.lbTitulo->Visible(), !n.newStyle) << n.name;
    EXPECT_EQ(w.lbTarefa->Caption(), "Tarefa ...");
  }
}

TEST_F(LoaderStatusTest, TasksAdvanceTheNewStylesBarUpToItsEnd) {
  RunAs("zeb.exe");
  TfvrUpdLoaderStatus w;
  EXPECT_EQ(w.lbTarefa->Font().points, 10);
  EXPECT_FALSE(w.lbTarefa->Font().bold);
  EXPECT_EQ(w.lbTarefa->GetBounds().top, 110);
  EXPECT_EQ(w.lbVersao->GetBounds().left, 20);
  EXPECT_EQ(w.lbVersao->GetBounds().top, 240);
  // The bar has 8 steps and ten tasks are shown: tasks 1 to 8 move it to 1..8, and tasks 9 and 10
  // leave it at 8 instead of passing its maximum; each task caption gets "..." appended.
  EXPECT_EQ(w.pbProgresso->Maximum(), 8);
  for (int i = 1; i <= 10; ++i) {
    w.AtualizeTarefa("Tarefa " + std::to_string(i));
    EXPECT_EQ(w.pbProgresso->Position(), std::min(i, 8));
  }
  EXPECT_EQ(w.lbTarefa->Caption(), "Tarefa 10...");
  // The application-server connection writes the label as it is, without a
  // step of the bar.
  TaskLabel& rotulo = w;
  rotulo.ShowTask("Conectando ao servidor 10.0.0.1:211");
  EXPECT_EQ(w.lbTarefa->Caption(), "Conectando ao servidor 10.0.0.1:211");
  EXPECT_EQ(w.pbProgresso->Position(), 8);
  w.AtualizeVersao("Versão do loader: 4.0.8.7");
  EXPECT_EQ(w.lbVersao->Caption(), "Versão do loader: 4.0.8.7");
  // An error keeps the new style's grey.
  w.ExibaDetalhesErro("log");
  EXPECT_EQ(w.lbTarefa->Font().color, 4868682u);
  EXPECT_FALSE(w.pbProgresso->Visible());
}

TEST_F(LoaderStatusTest, AnErrorShowsTheButtonsAndABlankTextHidesThemAgain) {
  RunAs("DOZIDO.exe");
  TfvrUpdLoaderStatus w;
  for (platform::Control* c : {w.pbDetalhes, w.pbFechar, w.shPbDetalhes, w.shPbFechar, w.pbSalvarDet}) {
    EXPECT_FALSE(c->Visible()) << c->Name();
  }
  // The first error shows the details and close buttons with their shapes, but the save button
  // stays hidden until the details are opened; the label turns red, the animation stops and the
  // memo keeps the text unchanged.
  w.ExibaDetalhesErro("10/03/2024 10:00:00 : EXCEPTION: falhou\r\n");
  for (platform::Control* c : {w.pbDetalhes, w.pbFechar, w.shPbDetalhes, w.shPbFechar}) {
    EXPECT_TRUE(c->Visible()) << c->Name();
  }
  EXPECT_EQ(w.lbTarefa->Font().color, platform::kRed);
  EXPECT_FALSE(w.barra_loader->Playing());
  EXPECT_FALSE(w.pbProgresso->Visible());
  EXPECT_EQ(w.mmLog->Caption(), "10/03/2024 10:00:00 : EXCEPTION: falhou\r\n");

  // Text of only blanks and line breaks counts as no error: the buttons hide, the label returns to
  // black and the animation plays again.
  w.ExibaDetalhesErro(" \r\n ");
  for (platform::Control* c : {w.pbDetalhes, w.pbFechar, w.shPbDetalhes, w.shPbFechar}) {
    EXPECT_FALSE(c->Visible()) << c->Name();
  }
  EXPECT_EQ(w.lbTarefa->Font().color, platform::kBlack);
  EXPECT_TRUE(w.barra_loader->Playing());
}

TEST_F(LoaderStatusTest, DetailsGrowTheWindowWithTheSaveButtonBelowTheMemo) {
  IdiomaEspanhol = true;
  TfvrUpdLoaderStatus w;
  EXPECT_EQ(w.AlturaRecolhida, 265);
  EXPECT_EQ(w.Form().ClientHeight(), 265);
  EXPECT_EQ(w.mmLog->GetBounds().height, 0);
  EXPECT_EQ(w.pbFechar->Caption(), "Cerrar");
  EXPECT_EQ(w.pbSalvarDet->Caption(), "Grabar...");
  // Odd clicks open the details, even ones close them; the expected caption after each click is
  // the entry at that click's index.
  const char* captions[] = {"Detalles >>", "Detalhes <<", "Detalhes >>", "Detalhes <<"};
  EXPECT_EQ(w.pbDetalhes->Caption(), captions[0]);
  w.ExibaDetalhesErro("log");
  for (int click = 1; click <= 3; ++click) {
    w.pbDetalhes->Click();
    EXPECT_EQ(w.pbDetalhes->Caption(), captions[click]) << click;
    const bool open = click % 2 == 1;
    // Opening adds 130 to the collapsed 265: the memo takes 100 from top 265, leaving 30 below it,
    // down to 395, for the save button.
    EXPECT_EQ(w.Form().ClientHeight(), open ? 395 : 265) << click;
    EXPECT_EQ(w.Borda->GetBounds().height, open ? 395 : 265) << click;
    EXPECT_EQ(w.pbSalvarDet->Visible(), open) << click;
    EXPECT_EQ(w.shSalvarDet->Visible(), open) << click;
    if (open) {
      const platform::Bounds memo = w.mmLog->GetBounds();
      EXPECT_EQ(memo.top, 265);
      EXPECT_EQ(memo.left, 5);
      EXPECT_EQ(memo.height, 100);
      EXPECT_GE(w.pbSalvarDet->GetBounds().top, memo.top + memo.height);
      EXPECT_LE(w.pbSalvarDet->GetBounds().top + w.pbSalvarDet->GetBounds().height, 395);
    } else {
      EXPECT_EQ(w.mmLog->GetBounds().height, 0);
    }
  }
}

TEST_F(LoaderStatusTest, DetailsAreSavedUnderTheProposedNameWithCrLfLines) {
  RunAs("vrLoader.exe");
  platform::UseDialogs(&dialogs_);
  const platform::CivilTime today = platform::LocalNow();
  char date[16];
  // The proposed name ends in the local date as yyyymmdd, e.g. 10 March 2024 gives "20240310".
  std::snprintf(date, sizeof date, "%04d%02d%02d", today.year, today.month, today.day);
  EXPECT_EQ(TfvrUpdLoaderStatus::NomeArquivoDetalhes(), std::string("LOG_VRLOADER_") + date);

  TfvrUpdLoaderStatus w;
  w.ExibaDetalhesErro("linha 1\r\nlinha 2 \xC3\xA7\nlinha 3");
  // The details must be open for the save button to be shown before it is clicked.
  w.pbDetalhes->Click();
  // Cancelled: nothing written.
  w.pbSalvarDet->Click();
  ASSERT_EQ(dialogs_.saveRequests, (std::vector<std::string>{std::string("LOG_VRLOADER_") + date + ".txt"}));
  // Every file or text files; a name without extension gets ".txt".
  ASSERT_EQ(dialogs_.saveOptions.size(), 1u);
  EXPECT_EQ(dialogs_.saveOptions[0].filter, "Todos arquivos (*.*)|*.*|Arquivos texto (*.txt)|*.txt");
  EXPECT_EQ(dialogs_.saveOptions[0].defaultExtension, ".txt");
  // Confirmed: an existing file is replaced.
  vrtest::WriteFile(temp_.File("det.txt"), "old content that is longer than the new one\r\n\r\n\r\n\r\n");
  dialogs_.saveAnswer = temp_.File("det.txt");
  w.pbSalvarDet->Click();
  EXPECT_EQ(vrtest::ReadFile(temp_.File("det.txt")), "linha 1\r\nlinha 2 \xC3\xA7\r\nlinha 3\r\n");
  EXPECT_TRUE(dialogs_.messages.empty());
  // A file that cannot be written: the error is shown and the window stays.
  dialogs_.saveAnswer = temp_.File("no/such/folder/det.txt");
  w.pbSalvarDet->Click();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].kind, platform::MessageKind::Error);
  EXPECT_NE(dialogs_.messages[0].text.find("no/such/folder/det.txt"), std::string::npos);
  EXPECT_TRUE(w.pbSalvarDet->Visible());
}

TEST_F(LoaderStatusTest, TheConsoleViewPrintsTasksAndTheRunLogAndHoldsTheMarker) {
  // The console view is chosen only because this test program has no display.
  ASSERT_FALSE(platform::DisplayOpen());
  ::testing::internal::CaptureStdout();
  {
    TfvrUpdLoaderStatus w;
    EXPECT_FALSE(w.Form().OnDisplay());
    // The window class is registered while the window lives and no longer once it is destroyed, as
    // the check after the block shows.
    EXPECT_TRUE(platform::WindowClassExists("TfvrUpdLoaderStatus"));
    w.AtualizeVersao("Versão do loader: 4.0.8.7");
    w.Show();
    w.AtualizeTarefa("Carregando o sistema");
    w.AtualizeTarefa("Lendo a configuração da estação");
    w.ExibaDetalhesErro(
        "01/01/2024 10:00:00 : INICIO - Execute...\r\n01/01/2024 10:00:01 : EXCEPTION: x\r\n");
    w.Hide();
    // No one could press the close button: the modal view ends at once.
    w.ShowModal();
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The version is printed as given, each task with "...", and the log with "\r\n" turned into
  // "\n"; Show, Hide and ShowModal add nothing.
  EXPECT_EQ(out,
            "Versão do loader: 4.0.8.7\n"
            "Carregando o sistema...\n"
            "Lendo a configuração da estação...\n"
            "01/01/2024 10:00:00 : INICIO - Execute...\n01/01/2024 10:00:01 : EXCEPTION: x\n");
  EXPECT_FALSE(platform::WindowClassExists("TfvrUpdLoaderStatus"));
}

}  // namespace
