// The host's message box on the virtual display of this test program
// (1024 x 768, a usual screen): what a user sees of an error.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "peers/PeerProcess.h"
#include "platform/host_forms.h"
#include "platform/host_processes.h"
#include "support/TempDir.h"
#include "support/WindowCapture.h"
#include "support/XvfbDisplay.h"

namespace {

// More than a blank window.
bool Painted(const platform::Snapshot& s) { return s.DistinctColors() > 2; }

struct BoxCase {
  const char* name;
  const char* title;
  std::string text;
};

class MessageBoxOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override { platform::UseDialogs(&platform::HostDialogs()); }
  void TearDown() override { platform::UseDialogs(previous_); }
  platform::Dialogs* previous_ = &platform::CurrentDialogs();
  vrtest::TempDir session_;
  vrtest::ScopedEnv folder_{"VRUPDATE_SESSION_DIR", session_.File("s")};
};

// The box shows the error icon and its text wrapped to at most 60% of the
// screen's width, lies on the screen whole, and its one button, at the
// bottom in the middle, closes it.
TEST_F(MessageBoxOnDisplay, AnErrorBoxWrapsItsTextStaysOnTheScreenAndItsButtonClosesIt) {
  std::string log;
  for (int i = 1; i <= 300; ++i) {
    log += "12/03/2024 10:00:00 : linha " + std::to_string(i) + " do registro da execução\r\n";
  }
  const BoxCase cases[] = {
      {"database", "ZEB",
       "Houve um erro durante o carregamento do sistema. Erro ao conectar com o banco de dados. "
       "[unixODBC][Driver Manager]Data source name not found and no default driver specified (SQLSTATE IM002)."},
      {"not-found", "ZEB",
       "Houve um erro durante o carregamento do sistema. \r\nO computador do servidor de aplicação "
       "(127.0.0.1:1 ou http://127.0.0.1:1/vr) não foi encontrado na rede. Os motivos possíveis são:\r\n\r\n"
       "  1) O seu computador está desconectado da rede. \r\n  2) O computador do servidor de aplicação está "
       "desligado ou desconectado da rede.\r\n  3) A rede está com problemas.\r\n\r\nPor favor, contate o seu "
       "suporte de rede."},
      {"parameters", "vrExec",
       "Número de parâmetros inválido : (0) \n\rParâmetros utilizados : \"\"\n\r\n\rO vrExec deve receber somente "
       "um parâmetro que é o caminho completo do aplicativo a ser executado após a atualização.\n\rEx.: vrExec "
       "c:\\zeb\\zeb.exe"},
      {"taller-than-the-screen", "vrExec", log},
  };
  const std::string display = vrtest::XvfbEnvironment::Display()->Name();
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Timers of a form that is never shown act while the box waits.
    platform::FormDesign layout;
    layout.windowClass = "TestBoxTimers";
    layout.clientWidth = 10;
    layout.clientHeight = 10;
    auto timers = platform::CreateForm(layout);
    platform::Bounds box, screen;
    platform::Snapshot shot;
    bool seen = false, forced = false;
    std::atomic<bool> clicked{false};
    std::thread clicker;
    platform::Timer* act = nullptr;
    act = &timers->AddTimer(50, [&] {
      act->SetEnabled(false);
      // Until the box is mapped and painted: this program sends and paints
      // it between the looks.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      do {
        platform::ProcessWaitingMessages();
        seen = vrtest::WindowOnScreen(display, platform::kMessageBoxClass, box, screen, 200) &&
               vrtest::CaptureWindowOfClass(display, platform::kMessageBoxClass, shot, Painted, 200) &&
               Painted(shot);
      } while (!seen && std::chrono::steady_clock::now() < until);
      if (!seen) return;
      // The OK button, at the bottom in the middle, as a person presses it;
      // the helper waits for the box to go, which this program's loop does.
      clicker = std::thread([&, x = box.width / 2, y = box.height - 24] {
        clicked = vrtest::RunToEnd({"/usr/bin/env", "DISPLAY=" + display, VRUPDATE_CLICK_WINDOW,
                                    platform::kMessageBoxClass, std::to_string(x), std::to_string(y), "30000",
                                     "until-gone"}) == 0;
      });
    });
    act->SetEnabled(true);
    // Should the button not close the box, the end of the program does.
    platform::Timer* limit = nullptr;
    limit = &timers->AddTimer(60000, [&] {
      limit->SetEnabled(false);
      forced = true;
      platform::EndEventLoop();
    });
    limit->SetEnabled(true);

    platform::HostDialogs().Message(platform::MessageKind::Error, c.title, c.text);
    if (forced) platform::RunEventLoop();  // ends at once and lets later loops run
    platform::ProcessWaitingMessages();  // the box's going reaches the display
    if (clicker.joinable()) clicker.join();
    ASSERT_TRUE(seen) << "no message box appeared";
    vrtest::KeepScreenshot(shot, std::string("message-box-") + c.name);
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(forced) << "the button at the bottom in the middle did not close the box";
    EXPECT_EQ(screen.width, 1024);
    EXPECT_EQ(screen.height, 768);
    EXPECT_GE(box.left, 0);
    EXPECT_GE(box.top, 0);
    EXPECT_LE(box.left + box.width, screen.width) << "the right edge is off the screen";
    EXPECT_LE(box.top + box.height, screen.height) << "the bottom edge, with the button, is off the screen";
    EXPECT_LE(box.width, screen.width * 60 / 100) << "the text is wrapped";
    EXPECT_GT(box.height, 90) << "the wrapped lines make the box grow";
    EXPECT_GT(vrtest::RedPixels(shot, {0, 0, 60, 60}), 200) << "the error icon";
  }
}

}  // namespace
