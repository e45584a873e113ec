// The loader's status window drawn on a virtual display that this test
// program starts itself: each look, the error view, the modal display and
// the marker of its window class as another process sees it.
#include <gtest/gtest.h>

#include "loader/uvrUpdLoaderStatus.h"
#include "peers/PeerProcess.h"
#include "platform/host_forms.h"
#include "platform/host_system.h"
#include "support/TempDir.h"
#include "support/WindowCapture.h"
#include "support/XvfbDisplay.h"

using namespace vr;

namespace {

[[maybe_unused]] auto* const xvfb = ::testing::AddGlobalTestEnvironment(new vrtest::XvfbEnvironment);

// 0 when another process sees a window of the loader's class, 1 when not.
int ProbeFromAnotherProcess() { return vrtest::RunToEnd({VRUPDATE_WINDOW_PROBE, "TfvrUpdLoaderStatus"}); }

class LoaderStatusDisplayTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::OverrideExecutablePath(""); }
  void RunAs(const std::string& name) { platform::OverrideExecutablePath(temp_.File(name)); }

  // A screenshot of the window, checked for its size and for being drawn.
  static platform::Snapshot Screenshot(TfvrUpdLoaderStatus& w, const std::string& name, int height) {
    const platform::Snapshot shot = vrtest::TakeScreenshot(w.Form(), name);
    EXPECT_EQ(shot.width, 448) << name;
    EXPECT_EQ(shot.height, height) << name;
    // The logo, the texts and the frames: many colours, not a blank panel.
    EXPECT_GT(shot.DistinctColors(), 20) << name;
    return shot;
  }

  vrtest::TempDir temp_;
  vrtest::ScopedEnv session_{"VRUPDATE_SESSION_DIR", temp_.File("session")};
};

TEST_F(LoaderStatusDisplayTest, EachLookAndTheErrorViewAreDrawn) {
  const struct {
    const char* loader;
    const char* name;
  } looks[] = {{"DOZIDO.exe", "loader_old_style"}, {"ZEB.EXE", "loader_new_style"}};
  for (const auto& look : looks) {
    RunAs(look.loader);
    TfvrUpdLoaderStatus w;
    ASSERT_TRUE(w.Form().OnDisplay());
    w.AtualizeVersao("Versão do loader: 4.0.8.7");
    w.Show();
    w.AtualizeTarefa("Buscando os requisitos do banco de dados");
    const platform::Snapshot running = Screenshot(w, look.name, 265);

    w.ExibaDetalhesErro(
        "01/01/2024 10:00:00 : INICIO - Execute...\r\n01/01/2024 10:00:01 : EXCEPTION: falhou\r\n");
    w.AtualizeTarefa("Erro ao carregar o sistema.\rFavor entrar em contato com o administrador do sistema.");
    const platform::Snapshot error = Screenshot(w, std::string(look.name) + "_error", 265);
    EXPECT_NE(error.rgb, running.rgb) << look.name << ": the buttons do not show";
    w.pbDetalhes->Click();
    Screenshot(w, std::string(look.name) + "_details", 395);
    w.pbDetalhes->Click();
    Screenshot(w, std::string(look.name) + "_collapsed", 265);
  }
}

TEST_F(LoaderStatusDisplayTest, TheModalViewLastsUntilTheCloseButton) {
  TfvrUpdLoaderStatus w;
  w.ExibaDetalhesErro("log");
  w.Show();
  w.Hide();
  int ticks = 0;
  platform::Timer& closer = w.Form().AddTimer(50, [&] {
    if (++ticks == 3) w.pbFechar->Click();
  });
  closer.SetEnabled(true);
  w.ShowModal();
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(w.Form().Shown());
}

TEST_F(LoaderStatusDisplayTest, AnotherProcessSeesTheWindowClassWhileTheWindowLives) {
  EXPECT_EQ(ProbeFromAnotherProcess(), 1);
  {
    TfvrUpdLoaderStatus w;
    w.Show();
    EXPECT_EQ(ProbeFromAnotherProcess(), 0);
    w.Hide();
    EXPECT_EQ(ProbeFromAnotherProcess(), 0) << "a hidden window still exists";
  }
  EXPECT_EQ(ProbeFromAnotherProcess(), 1);
}

// Pixels of text (dark) in `r` of `s`.
int DarkPixels(const platform::Snapshot& s, const platform::Bounds& r) {
  int dark = 0;
  for (int y = r.top; y < r.top + r.height && y < s.height; ++y) {
    for (int x = r.left; x < r.left + r.width && x < s.width; ++x) {
      const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x)) * 3;
      if (s.rgb[at] < 100 && s.rgb[at + 1] < 100 && s.rgb[at + 2] < 100) ++dark;
    }
  }
  return dark;
}

// The error that ended a run is at the end of its log: the details open on
// its last line (here the only line with text).
TEST_F(LoaderStatusDisplayTest, TheDetailsOpenOnTheLastLineOfALongLog) {
  RunAs("DOZIDO.exe");
  TfvrUpdLoaderStatus w;
  std::string log;
  for (int i = 0; i < 200; ++i) log += "\r\n";
  log += "01/01/2024 10:00:01 : EXCEPTION: Erro ao conectar com o banco de dados.";
  w.ExibaDetalhesErro(log);
  w.Show();
  w.pbDetalhes->Click();
  const platform::Snapshot shot = vrtest::TakeScreenshot(w.Form(), "loader_details_last_line");
  const platform::Bounds memo = w.mmLog->GetBounds();
  // The memo's text, without its frame and its scroll bar.
  EXPECT_GT(DarkPixels(shot, {memo.left + 3, memo.top + 3, memo.width - 25, memo.height - 6}), 30)
      << "the last line is not in view";
}

// A long log line (a path, an address and the cause) is read whole in the
// details: it wraps at the memo's width, on a usual screen of 1024 x 768.
TEST_F(LoaderStatusDisplayTest, TheDetailsShowALongLineWhole) {
  for (const char* loader : {"DOZIDO.exe", "ZEB.EXE"}) {
    SCOPED_TRACE(loader);
    RunAs(loader);
    TfvrUpdLoaderStatus w;
    w.ExibaDetalhesErro("12/03/2024 10:00:01 :  - Erro: Não foi possível atualizar \"C:\\zeb\\modulos\\faturamento\\DOZIDO.dll\" a "
      "partir de \"http://atualizacoes.example.net:8080/zeb/versoes/2024/modulos/faturamento/DOZIDO.dll\" "
      "(Motivo: Could not resolve host: atualizacoes.example.net)");
    w.Show();
    w.pbDetalhes->Click();
    const platform::Snapshot shot =
        vrtest::TakeScreenshot(w.Form(), std::string("loader_details_long_line_1024x768_") + loader);
    platform::Bounds window, screen;
    ASSERT_TRUE(vrtest::WindowOnScreen(vrtest::XvfbEnvironment::Display()->Name(), "TfvrUpdLoaderStatus", window,
                                       screen));
    EXPECT_EQ(screen.width, 1024);
    EXPECT_EQ(screen.height, 768);
    const platform::Bounds memo = w.mmLog->GetBounds();
    ASSERT_GT(w.mmLog->TextWidth(), 2 * memo.width) << "the line is wider than two memos";
    // Its text, without the memo's frame and scroll bar: as many lines as
    // the line's width takes at the memo's.
    const int rows = vrtest::TextRows(shot, {memo.left + 3, memo.top + 3, memo.width - 25, memo.height - 6});
    EXPECT_GE(rows, (w.mmLog->TextWidth() + memo.width - 1) / memo.width) << "the line is cut at the right edge";
  }
}

// The layouts were measured for narrower fonts than this host's: each text
// of the window has the room it takes here.
TEST_F(LoaderStatusDisplayTest, EachTextIsWholeInEachLook) {
  for (const char* loader : {"DOZIDO.exe", "ZEB.EXE"}) {
    SCOPED_TRACE(loader);
    RunAs(loader);
    TfvrUpdLoaderStatus w;
    w.AtualizeVersao("Versão do loader: 4.0.8.7");
    for (platform::Control* label : {w.lbTitulo, w.lbVersao, w.lbTarefa}) {
      EXPECT_LE(label->TextWidth(), label->GetBounds().width) << label->Name() << ": " << label->Caption();
      EXPECT_LE(label->TextHeight(), label->GetBounds().height) << label->Name() << ": " << label->Caption();
    }
  }
}

}  // namespace
