// The error box of a real vrLoader run on a usual screen (a virtual display
// of 1024 x 768), as the user meets it when the client database cannot be
// reached.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "loader_e2e/LoaderWorkstation.h"
#include "peers/PeerProcess.h"
#include "platform/host_forms.h"
#include "support/WindowCapture.h"
#include "support/XvfbDisplay.h"

namespace {

TEST(LoaderErrorBox, OnAUsualScreenTheBoxIsWholeAndItsOkButtonClosesIt) {
  vrtest::XvfbDisplay screenOf1024;
  const std::string display = screenOf1024.Name();
  vrtest::LoaderWorkstation w;
  w.Config({"[VRUPDATE]", "TipoServidor=LOCAL", "CdSistema=1", "[DataBaseName]", "Alias=semBanco"});
  ASSERT_GT(w.Start({}, display), 0);

  platform::Bounds box, screen;
  platform::Snapshot shot;
  // Until the box is painted: more than a blank window.
  const auto painted = [](const platform::Snapshot& s) { return s.DistinctColors() > 2; };
  const bool seen = vrtest::WindowOnScreen(display, platform::kMessageBoxClass, box, screen, 60000) &&
                    vrtest::CaptureWindowOfClass(display, platform::kMessageBoxClass, shot, painted) &&
                    painted(shot);
  EXPECT_TRUE(seen) << "no message box appeared";
  if (seen) {
    vrtest::KeepScreenshot(shot, "vrLoader_error_box_1024x768");
    EXPECT_EQ(screen.width, 1024);
    EXPECT_GE(box.left, 0);
    EXPECT_GE(box.top, 0);
    EXPECT_LE(box.left + box.width, screen.width) << "the right edge, with the cause, is off the screen";
    EXPECT_LE(box.top + box.height, screen.height) << "the bottom edge, with the button, is off the screen";
    EXPECT_LE(box.width, screen.width * 60 / 100) << "the text is wrapped";
    EXPECT_GT(vrtest::RedPixels(shot, {0, 0, 60, 60}), 200) << "the error icon";
    // The OK button, at the bottom in the middle, as a person presses it.
    EXPECT_EQ(vrtest::RunToEnd({"/usr/bin/env", "DISPLAY=" + display, VRUPDATE_CLICK_WINDOW,
                                platform::kMessageBoxClass, std::to_string(box.width / 2),
                                std::to_string(box.height - 24), "20000"}),
              0);
    EXPECT_TRUE(vrtest::WaitUntilWindowGone(display, platform::kMessageBoxClass)) << "the button closed the box";
  }
  // Then the status window shows the error until its close button is
  // pressed: pressed until the run has ended.
  std::atomic<bool> ended{false};
  std::thread closer([&] {
    for (int i = 0; i < 200 && !ended; ++i) {
      vrtest::RunToEnd({"/usr/bin/env", "DISPLAY=" + display, VRUPDATE_CLICK_WINDOW, "TfvrUpdLoaderStatus", "264",
                        "220", "1000"});
    }
  });
  const vrtest::LoaderRun run = w.Finish();
  ended = true;
  closer.join();
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_NE(w.LoaderLog().find("Erro ao conectar com o banco de dados."), std::string::npos) << w.LoaderLog();
}

}  // namespace
