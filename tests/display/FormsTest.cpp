// Forms drawn on a virtual display that this test program starts itself.
#include <gtest/gtest.h>

#include "core/windows/ResourcePictures.h"
#include "peers/PeerProcess.h"
#include "platform/host_forms.h"
#include "platform/host_resources.h"
#include "support/TempDir.h"
#include "support/WindowCapture.h"
#include "support/XvfbDisplay.h"

namespace {

using platform::ControlKind;
using platform::ControlDesign;

// Registering the environment while statics are set up starts the virtual display before any test
// runs. The pointer is kept only so that the call takes place.
[[maybe_unused]] auto* const xvfb = ::testing::AddGlobalTestEnvironment(new vrtest::XvfbEnvironment);

// Every form here has the same 449 x 265 client area, so screenshot sizes can be checked against
// it.
platform::FormDesign Layout(const char* windowClass) {
  platform::FormDesign layout;
  layout.windowClass = windowClass;
  layout.caption = "Teste";
  layout.clientWidth = 449;
  layout.clientHeight = 265;
  return layout;
}

// Counts the pixels of `snapshot` inside `b` that differ from `other`.
int ChangedPixels(const platform::Snapshot& a, const platform::Snapshot& b, const platform::Bounds& r) {
  int changed = 0;
  for (int y = r.top; y < r.top + r.height && y < a.height && y < b.height; ++y) {
    for (int x = r.left; x < r.left + r.width && x < a.width; ++x) {
      // Pixels are three bytes each, in rows a.width long. With width 449, x=2 and y=1 give
      // (449+2)*3 = 1353.
      const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x)) * 3;
      if (a.rgb[at] != b.rgb[at] || a.rgb[at + 1] != b.rgb[at + 1] || a.rgb[at + 2] != b.rgb[at + 2]) ++changed;
    }
  }
  return changed;
}

class FormOnDisplay : public ::testing::Test {
 protected:
  vrtest::TempDir session_;
  // Members start in declaration order, so session_ exists before folder_ takes a path inside it.
  // Each test thus gets its own session folder.
  vrtest::ScopedEnv folder_{"VRUPDATE_SESSION_DIR", session_.File("s")};
};

TEST_F(FormOnDisplay, DrawsItsControlsAndRepaintsWhatChanges) {
  auto form = platform::CreateForm(Layout("TestDraw"));
  ASSERT_TRUE(form->OnDisplay());
  form->Add(platform::MakeControl("Borda", ControlKind::Shape, {0, 0, 449, 265}));
  auto& image = form->Add(platform::MakeControl("im", ControlKind::Image, {1, 1, 447, 263}));
  platform::Picture logo;
  // The logo must load from the LOGO resource; an empty picture would make the distinct-colour
  // check meaningless.
  vr::CarregarImagemJPEGRecurso("LOGO", logo);
  ASSERT_FALSE(logo.Empty());
  image.SetPicture(logo);
  ControlDesign taskDesign = platform::MakeControl("lbTarefa", ControlKind::Label, {59, 146, 332, 29}, "Tarefa ...");
  taskDesign.font.bold = true;
  auto& task = form->Add(taskDesign);
  auto& bar = form->Add(platform::MakeControl("pb", ControlKind::ProgressBar, {153, 181, 216, 12}));
  // Position 5000 of 0..10000 draws the bar half full. Moving it to 10000 later fills the other
  // half, which changes more than 100 pixels.
  bar.SetRange(0, 10000);
  bar.SetPosition(5000);
  form->Show();

  const platform::Snapshot first = vrtest::TakeScreenshot(*form, "form-first");
  EXPECT_EQ(first.width, 449);
  EXPECT_EQ(first.height, 265);
  EXPECT_GT(first.DistinctColors(), 8) << "picture, text and bar are drawn";

  task.SetCaption("Atualizando: DOZIDO.exe...");
  const platform::Snapshot second = vrtest::TakeScreenshot(*form, "form-second");
  EXPECT_GT(ChangedPixels(first, second, task.GetBounds()), 20) << "the new text is drawn";
  // The band from 0 to 140 lies above the label, whose top is 146, so changing the caption must
  // leave that band unchanged.
  EXPECT_EQ(ChangedPixels(first, second, {0, 0, 449, 140}), 0) << "nothing else moved";

  bar.SetPosition(10000);
  const platform::Snapshot third = vrtest::TakeScreenshot(*form, "form-third");
  EXPECT_GT(ChangedPixels(second, third, bar.GetBounds()), 100);
}

TEST_F(FormOnDisplay, AnotherProcessSeesTheWindowClassWhileTheWindowLives) {
  {
    auto form = platform::CreateForm(Layout("TfvrUpdExecStatus"));
    form->Show();
    vrtest::LetWindowsDraw();
    // The window probe exits with 0 while a window of the class exists. After the block destroys
    // the form, it exits with 1.
    EXPECT_EQ(vrtest::RunToEnd({VRUPDATE_WINDOW_PROBE, "TfvrUpdExecStatus"}), 0);
  }
  EXPECT_EQ(vrtest::RunToEnd({VRUPDATE_WINDOW_PROBE, "TfvrUpdExecStatus"}), 1);
}

TEST_F(FormOnDisplay, GrowsAndShrinksAndEndsAModalShowWithItsResult) {
  auto form = platform::CreateForm(Layout("TestModal"));
  auto& memo = form->Add(platform::MakeControl("mmLog", ControlKind::Memo, {0, 265, 447, 0}));
  memo.SetCaption("linha 1\r\nlinha 2");
  form->Show();
  memo.SetHeight(100);
  // 265 + 100 + 22 + 8 = 395, the height the screenshot must show.
  form->SetClientHeight(265 + 100 + 22 + 8);
  const platform::Snapshot grown = vrtest::TakeScreenshot(*form, "form-grown");
  EXPECT_EQ(grown.height, 395);
  form->SetClientHeight(265);
  EXPECT_EQ(vrtest::TakeScreenshot(*form, "form-shrunk").height, 265);
  form->Hide();

  auto dialog = platform::CreateForm(Layout("TestDialog"));
  int ticks = 0;
  // The timer fires every 20 ms. The third tick closes the dialog with kModalOk, which ShowModal
  // returns, and the dialog is then no longer shown.
  auto& timer = dialog->AddTimer(20, [&] {
    if (++ticks == 3) dialog->Close(platform::kModalOk);
  });
  timer.SetEnabled(true);
  EXPECT_EQ(dialog->ShowModal(), platform::kModalOk);
  EXPECT_FALSE(dialog->Shown());
}

// A line wider than its memo is never cut at the right edge: a memo that
// wraps breaks it at its width; one that does not gets a horizontal scroll
// bar along its bottom, which a memo of short lines has not.
TEST_F(FormOnDisplay, AMemoLineWiderThanTheMemoIsReachedWhole) {
  const std::string wide = "http://atualizacoes.example.net:8080/zeb/versoes/2024/modulos/faturamento/relatorios/"
                           "mensais/DOZIDO.dll";
  const platform::Bounds b{10, 10, 300, 100};
  struct Drawn {
    int textRows = 0;
    int bottomNotWhite = 0;  // pixels of the band where a horizontal scroll bar lies
  };
  auto draw = [&](bool wrap, const std::string& line, const char* name) {
    auto form = platform::CreateForm(Layout("TestMemo"));
    ControlDesign memo = platform::MakeControl("mmLog", ControlKind::Memo, b);
    memo.wordWrap = wrap;
    form->Add(memo).SetCaption(line);
    form->Show();
    const platform::Snapshot shot = vrtest::TakeScreenshot(*form, name);
    Drawn drawn;
    // Rows of text are counted in {13, 13, 275, 70}, inside the memo's margins and above the band
    // that the scroll bar check reads.
    drawn.textRows = vrtest::TextRows(shot, {b.left + 3, b.top + 3, b.width - 25, b.height - 30});
    // The band covers y 98 to 105 and x 30 to 269, 8 × 240 = 1920 pixels. Each pixel with a
    // channel below 240 counts as not near white, and more than 500 of them means a bar.
    for (int y = b.top + b.height - 12; y < b.top + b.height - 4; ++y) {
      for (int x = b.left + 20; x < b.left + b.width - 40; ++x) {
        const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(shot.width) + static_cast<size_t>(x)) * 3;
        if (shot.rgb[at] < 240 || shot.rgb[at + 1] < 240 || shot.rgb[at + 2] < 240) ++drawn.bottomNotWhite;
      }
    }
    return drawn;
  };
  const Drawn wrapped = draw(true, wide, "memo-long-line-wrapped");
  EXPECT_EQ(wrapped.textRows, 2) << "the line goes on below";
  EXPECT_LT(wrapped.bottomNotWhite, 50) << "no horizontal scroll bar where the line wraps";
  const Drawn scrolled = draw(false, wide, "memo-long-line-scroll-bar");
  EXPECT_EQ(scrolled.textRows, 1);
  EXPECT_GT(scrolled.bottomNotWhite, 500) << "no horizontal scroll bar";
  EXPECT_LT(draw(false, "curta", "memo-short-line").bottomNotWhite, 50);
}

TEST_F(FormOnDisplay, TheEventLoopEndsWhenTheLastFormIsClosed) {
  auto form = platform::CreateForm(Layout("TestLoop"));
  platform::Timer* once = nullptr;
  bool ran = false;
  // once is set before the callback can run, because the timer starts only from the show handler.
  // Disabling it first makes it act once, and closing the last form ends RunEventLoop.
  once = &form->AddTimer(10, [&] {
    once->SetEnabled(false);
    ran = true;
    form->Close();
  });
  form->OnShow([&] { once->SetEnabled(true); });
  form->Show();
  platform::RunEventLoop();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(form->Shown());
}

// The show handler runs when the program shows its form, not when the window
// comes back after the user minimised it: the executor's run starts from it.
TEST_F(FormOnDisplay, TheShowHandlerRunsOnEachShowingButNotOnARestore) {
  auto form = platform::CreateForm(Layout("TestShowOnce"));
  int shows = 0;
  form->OnShow([&] { ++shows; });
  form->Show();
  vrtest::LetWindowsDraw();
  EXPECT_EQ(shows, 1);
  // The window is minimised and restored from outside this program, by display name and class.
  // Hiding and showing it afterwards must raise the count again.
  ASSERT_TRUE(vrtest::MinimiseAndRestoreWindowOfClass(vrtest::XvfbEnvironment::Display()->Name(), "TestShowOnce"));
  vrtest::LetWindowsDraw(300);
  EXPECT_EQ(shows, 1) << "minimised and restored";
  form->Hide();
  form->Show();
  vrtest::LetWindowsDraw();
  EXPECT_EQ(shows, 2) << "hidden and shown again";
}

}  // namespace
