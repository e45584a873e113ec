/*
 * Tests drive the transfer progress display through fake bars and labels lent to shared globals,
 * then check what the HTTP and FTP handlers' progress calls do to the per-file bar, the overall
 * bar and the rate label. The fixture resets the shared counters in SetUp and clears every lent
 * pointer in TearDown, so no test keeps pointing at controls that belong to an earlier fixture.
 * The last test runs a real download from a local peer and cancels it from inside the rate label's
 * change callback.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "core/system/uvrUpdConstante.h"
#include "core/system/uvrUpdControls.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/system/uvrUpdTranslator.h"
#include "peers/PeerProcess.h"
#include "platform/host_system.h"
#include "support/TempDir.h"

using namespace vr;

namespace {

// Each override only stores its argument in a public field, so a test can read back what the code
// did. StepForward adds to advanced instead of moving position, so advanced counts the steps taken
// on the overall bar.
class FakeBar : public IProgressBar {
 public:
  void SetControlVisible(bool v) override { visible = v; }
  int BarMaximum() const override { return max; }
  void SetBarMaximum(int m) override { max = m; }
  int BarPosition() const override { return position; }
  void SetBarPosition(int p) override { position = p; }
  void StepForward(int steps) override { advanced += steps; }
  int Tag() const override { return tag; }
  void SetBarTag(int t) override { tag = t; }
  bool visible = false;
  int max = 0, position = 0, advanced = 0, tag = 0;
};

// The caption starts as "old", so a test can tell a label that was never written. onChange runs
// after each caption is set, giving a test a hook at the moment the display updates.
class FakeLabel : public ILabel {
 public:
  void SetControlVisible(bool v) override { visible = v; }
  std::string LabelCaption() const override { return text; }
  void SetLabelCaption(const std::string& t) override {
    text = t;
    if (onChange) onChange();
  }
  bool visible = false;
  std::string text = "old";
  std::function<void()> onChange;
};

class TransferDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartTransferGlobals();
    // Four items make one file worth 1000 / 4 = 250 steps of the overall bar, which the HTTP test
    // expects.
    TotalItens = 4;
    PassoProgressoTotal = AvancoProgresso = BaseProgresso = 0;
  }
  // The globals point at this fixture's members, which are destroyed with it.
  void TearDown() override {
    BarraProgressoItem = BarraProgressoTotal = nullptr;
    LabelTarefa = LabelTaxaTransferencia = nullptr;
    ControleExtraTransferencia = nullptr;
    TotalItens = 0;
  }
  void Lend() {
    BarraProgressoItem = &item_;
    BarraProgressoTotal = &total_;
    LabelTarefa = &task_;
    LabelTaxaTransferencia = &rate_;
    ControleExtraTransferencia = &extra_;
  }
  FakeBar item_, total_, extra_;
  FakeLabel task_, rate_;
};

// No per-file bar is lent. Even with Cancelado set, no call reports a cancel, writes the rate
// caption or steps the overall bar.
TEST_F(TransferDisplayTest, WithoutPerFileBarNothingIsTouched) {
  BarraProgressoTotal = &total_;
  LabelTaxaTransferencia = &rate_;
  MostrarControlesTransferencia(true);
  THTTPHandler http;
  TFTPHandler ftp;
  bool cancel = false;
  http.Cancelado = ftp.Cancelado = true;
  http.AtualizarProgresso(0, 0, cancel);
  http.AtualizarProgresso(1000, 500, cancel);
  ftp.AtualizarProgresso(1000000, 10, cancel);
  ftp.AtualizarProgresso(1000000, 600000, cancel);
  EXPECT_FALSE(cancel);
  EXPECT_EQ(rate_.text, "old");
  EXPECT_FALSE(rate_.visible);
  EXPECT_EQ(total_.advanced, 0);
}

TEST_F(TransferDisplayTest, ShowAndHideTheLentControls) {
  Lend();
  MostrarControlesTransferencia(true);
  EXPECT_TRUE(item_.visible && task_.visible && rate_.visible && extra_.visible);
  // Showing the controls clears the rate caption; hiding them leaves it as it is.
  EXPECT_EQ(rate_.text, "");
  rate_.text = "kept";
  MostrarControlesTransferencia(false);
  EXPECT_FALSE(item_.visible || task_.visible || rate_.visible || extra_.visible);
  EXPECT_EQ(rate_.text, "kept");
}

TEST_F(TransferDisplayTest, HttpProgressRateAndOverallSteps) {
  Lend();
  THTTPHandler handler;
  bool cancel = false;
  // A call with a total of zero sets the item tag to 1. The next call, which has a size, sets it
  // back to 0.
  handler.AtualizarProgresso(0, 0, cancel);
  EXPECT_EQ(item_.tag, 1);
  // Two seconds into the transfer. The handler reads the real clock, so the
  // time the call itself takes (long on a loaded machine) adds to them: the
  // test bounds it, and the figures must follow from a time in that span.
  const auto before = std::chrono::steady_clock::now();
  handler.Inicio = before - std::chrono::seconds(2);
  handler.AtualizarProgresso(1000000, 300000, cancel);
  const double longest = 2.0 + std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  EXPECT_EQ(item_.tag, 0);
  EXPECT_EQ(item_.max, 1000000);
  // 1000000 bytes over the 250 steps that one of four files gets gives 4000 bytes per step; 300000
  // / 4000 = 75 steps follow.
  EXPECT_EQ(PassoProgressoTotal, 4000);  // 1000000 / (1000 / 4)
  EXPECT_EQ(item_.position, 300000);
  EXPECT_EQ(total_.advanced, 75);
  // 300000 bytes in 2 s: about 146 KB/s, 4 s left for the other 700000.
  const std::string prefix = "Taxa de transf.: ";
  ASSERT_TRUE(rate_.text.starts_with(prefix)) << rate_.text;
  const double shown = std::stod(rate_.text.substr(prefix.size()));
  // At least 2 s have passed, so the rate is at most 300000 / 1024 / 2 ≈ 146.48. The lower bound
  // uses the longest elapsed time instead.
  EXPECT_LE(shown, 146.49) << rate_.text;
  EXPECT_GE(shown, 300000 / 1024.0 / longest - 0.01) << rate_.text;
  bool remainingShown = false;
  // The remaining time is 700000 bytes at the measured rate: 4.67 s at exactly 2 s, more if the
  // call ran longer. Each whole second in that span is tried in the space-padded h:m:s form.
  for (int left = 4; left <= static_cast<int>(700000.0 * longest / 300000.0); ++left) {
    char text[32];
    std::snprintf(text, sizeof text, "%2d:%2d:%2d", left / 3600, (left / 60) % 60, left % 60);
    remainingShown = remainingShown || rate_.text.ends_with(" KB/s; " + Traduzir(28, std::string(text)));
  }
  EXPECT_TRUE(remainingShown) << rate_.text;
  handler.AtualizarProgresso(1000000, 1000000, cancel);
  EXPECT_EQ(total_.advanced, 250);  // 1000 / TotalItens over the whole file
  EXPECT_FALSE(cancel);
  // Setting Cancelado on the handler is reported through the cancel argument of the next call.
  handler.Cancelado = true;
  handler.AtualizarProgresso(1000000, 1000000, cancel);
  EXPECT_TRUE(cancel);
}

TEST_F(TransferDisplayTest, FtpFirstBlockMiddleAndEnd) {
  Lend();
  TFTPHandler handler;
  handler.TamanhoArquivo = -1;  // the listing gave no size
  handler.Cancelado = true;
  bool cancel = false;
  // The first block clears Cancelado even though it was set before.
  handler.AtualizarProgresso(0, 1000, cancel);
  EXPECT_FALSE(handler.Cancelado);  // reset by the first block
  EXPECT_EQ(item_.max, 500000);
  handler.AtualizarProgresso(2000000, 1000000, cancel);
  EXPECT_EQ(item_.position, 1000000);
  EXPECT_NE(rate_.text, "old");
  // When the whole file is done, the rate caption is cleared, the bar goes back to 0 and the
  // stored size becomes 0.
  handler.AtualizarProgresso(2000000, 2000000, cancel);
  EXPECT_EQ(rate_.text, "");
  EXPECT_EQ(item_.position, 0);
  EXPECT_EQ(handler.TamanhoArquivo, 0);
}

TEST_F(TransferDisplayTest, FilesBeyondTheBarsRange) {
  Lend();
  THTTPHandler handler;
  bool cancel = false;
  handler.AtualizarProgresso(0, 0, cancel);
  // 5 GiB is beyond int. The bar's maximum must stay within int, and the position must keep the
  // one-half ratio.
  const std::int64_t size = 5LL * 1024 * 1024 * 1024;
  handler.AtualizarProgresso(size, size / 2, cancel);
  EXPECT_GT(item_.max, 0);
  EXPECT_LE(item_.max, INT_MAX);
  EXPECT_NEAR(static_cast<double>(item_.position) / item_.max, 0.5, 0.001);
}

TEST_F(TransferDisplayTest, CancelStopsARunningDownload) {
  vrtest::TempDir dir;
  vrtest::WriteFile(dir.File("site/a.zip"), std::string(64000, 'a'));
  vrtest::PeerProcess server({vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", dir.File("site")});
  platform::OverrideExecutablePath(dir.File("vrExec.exe"));
  std::filesystem::create_directories(dir.File("local"));
  Lend();
  // The user presses the executor's cancel while the window handles its events.
  rate_.onChange = [] {
    if (HandlerTransferenciaAtual != nullptr) HandlerTransferenciaAtual->Cancelado = true;
  };
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/a.zip?drip=50";
  try {
    (void)BaixarHTTP(url, dir.File("local/a.zip"), "", "");  // raises
    ADD_FAILURE() << "not cancelled";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Transferência cancelada.");
  }
  // A cancelled download leaves no local file and clears the current handler.
  EXPECT_FALSE(vrtest::FileExists(dir.File("local/a.zip")));
  EXPECT_EQ(HandlerTransferenciaAtual, nullptr);
  platform::OverrideExecutablePath("");
}

}  // namespace
