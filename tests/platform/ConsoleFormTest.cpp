// The windows where no display can be opened (the test programs never have
// one unless they start it): the console view.
#include <gtest/gtest.h>

#include "peers/PeerProcess.h"
#include "platform/host_forms.h"
#include "platform/host_session.h"
#include "support/TempDir.h"

namespace {

using platform::ControlKind;
using platform::ControlDesign;
using platform::ConsoleEcho;

// The window class "TestStatus" set here is the name the window probe looks for in the marker
// test.
platform::FormDesign StatusForm() {
  platform::FormDesign layout;
  layout.windowClass = "TestStatus";
  layout.caption = "Status";
  layout.clientWidth = 449;
  layout.clientHeight = 265;
  return layout;
}

// A label whose caption changes reach standard output only as `echo` says: Line and Details print,
// Quiet never does.
ControlDesign Label(const char* name, ConsoleEcho echo) {
  ControlDesign layout;
  layout.name = name;
  layout.kind = ControlKind::Label;
  layout.echo = echo;
  return layout;
}

// Each line of a caption, split at "\r\n", prints as a line of its own; a caption set to the text
// it already has, or to empty text, prints nothing, and the Quiet rate label never prints.
TEST(ConsoleForm, TaskTextsAndDetailsArePrintedAsLinesOthersNot) {
  auto form = platform::CreateForm(StatusForm());
  ASSERT_FALSE(form->OnDisplay());
  auto& task = form->Add(Label("lbTarefa", ConsoleEcho::Line));
  auto& rate = form->Add(Label("lbTaxa", ConsoleEcho::Quiet));
  ControlDesign memo;
  memo.name = "mmLog";
  memo.kind = ControlKind::Memo;
  memo.echo = ConsoleEcho::Details;
  auto& log = form->Add(memo);

  // Output is captured only around the caption changes, so the expected text holds just what they
  // echo.
  testing::internal::CaptureStdout();
  task.SetCaption("Iniciando...");
  task.SetCaption("Iniciando...");  // unchanged: not printed again
  rate.SetCaption("10.00 KB/s");
  task.SetCaption("Erro ao atualizar.\r\nFavor entrar em contato.");
  task.SetCaption("");
  log.SetCaption("linha 1\r\nlinha 2\r\n");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Iniciando...\nErro ao atualizar.\nFavor entrar em contato.\nlinha 1\nlinha 2\n");
  EXPECT_EQ(form->Get("lbTaxa"), &rate);
  EXPECT_EQ(form->Get("nada"), nullptr);
}

// Without a display the loop runs work timers and returns once none is enabled: `once` disables
// itself on its first run, so it runs once and the loop ends, while the pump timer never fires at
// all.
TEST(ConsoleForm, TheLoopRunsWorkTimersUntilNoneIsLeftAndModalFormsAnswerCancel) {
  auto form = platform::CreateForm(StatusForm());
  int pumps = 0;
  int runs = 0;
  int modal = -1;
  form->AddTimer(1000, [&] { ++pumps; }, platform::TimerUse::Pump).SetEnabled(true);
  platform::Timer* once = nullptr;
  once = &form->AddTimer(1000, [&] {
    once->SetEnabled(false);
    ++runs;
    auto question = platform::CreateForm(StatusForm());
    // A modal form with no display answers kModalCancel at once instead of waiting, which lets the
    // timer return.
    modal = question->ShowModal();
  });
  // The work timer starts disabled and is enabled only from OnShow, so `runs` being 1 also shows
  // that Show calls the OnShow handler.
  form->OnShow([&] { once->SetEnabled(true); });
  form->Show();
  platform::RunEventLoop();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(pumps, 0) << "pump timers have nothing to do without a display";
  EXPECT_EQ(modal, platform::kModalCancel);
}

// The probe answers 0 while a form of the class exists in the session folder named by
// VRUPDATE_SESSION_DIR, and 1 once that form is destroyed at the end of the inner block.
TEST(ConsoleForm, AConsoleFormHoldsItsWindowClassMarker) {
  vrtest::TempDir session;
  vrtest::ScopedEnv folder("VRUPDATE_SESSION_DIR", session.File("s"));
  {
    auto form = platform::CreateForm(StatusForm());
    EXPECT_EQ(vrtest::RunToEnd({VRUPDATE_WINDOW_PROBE, "TestStatus"}), 0);
  }
  EXPECT_EQ(vrtest::RunToEnd({VRUPDATE_WINDOW_PROBE, "TestStatus"}), 1);
}

TEST(ConsoleForm, ControlsKeepTheirState) {
  auto form = platform::CreateForm(StatusForm());
  ControlDesign bar;
  bar.name = "pb";
  bar.kind = ControlKind::ProgressBar;
  auto& progress = form->Add(bar);
  progress.SetRange(0, 10000);
  progress.SetPosition(3000);
  EXPECT_EQ(progress.Position(), 3000);
  // A position past the range is clamped to its end: 20000 with a range of 0 to 10000 reads back
  // as 10000.
  progress.SetPosition(20000);
  EXPECT_EQ(progress.Position(), 10000);
  progress.SetBounds({52, 100, 343, 9});
  // SetTop moves only the top edge: the width set by SetBounds stays 343.
  progress.SetTop(120);
  EXPECT_EQ(progress.GetBounds().top, 120);
  EXPECT_EQ(progress.GetBounds().width, 343);
  int clicks = 0;
  auto& button = form->Add(platform::MakeControl("pb2", ControlKind::FlatButton, {}));
  button.OnClick([&] { ++clicks; });
  button.SetEnabled(false);
  // This click comes while the button is disabled, so only the second click counts.
  button.Click();
  button.SetEnabled(true);
  button.Click();
  EXPECT_EQ(clicks, 1) << "a disabled button takes no click";
  form->SetClientHeight(395);
  EXPECT_EQ(form->ClientHeight(), 395);
}

}  // namespace
