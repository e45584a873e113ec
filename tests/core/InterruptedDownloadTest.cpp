// A download killed at any moment (kill -9 of a real child process that
// fetches from the HTTP and FTP peers), then run again: the installed file is
// the original or the whole new file, never part of one, and the original is
// never lost. CI kills a few transfers of each kind;
// VRUPDATE_FULL_KILL_SWEEP=1 kills sixty of each and prints the figures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <thread>

#include "peers/PeerProcess.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Bytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

struct Figures {
  int kills = 0;
  int midTransfer = 0;       // a partial file was being written when the kill came
  int partialAfterKill = 0;  // the installed name held part of a file right after the kill
  int partialAfterRun = 0;   // ... after the next run
  int originalLost = 0;      // the next run failed and the installed file was not back
  int leftovers = 0;         // backup or partial file left after the next run
};

class InterruptedDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vrtest::WriteFile(dir_.File("site/new.bin"), kNew);
    vrtest::WriteFile(dir_.File("ftp/new.bin"), kNew);
    vrtest::WriteFile(dir_.File("prog/vrCFG.ini"),
                      "[VRUPDATE]\r\nMaximoTentativasDownload=1\r\nTempoEsperaSegundosNovaTentativaDownload=0\r\n");
    http_ = std::make_unique<vrtest::PeerProcess>(
        std::vector<std::string>{vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", dir_.File("site")});
    ftp_ = std::make_unique<vrtest::PeerProcess>(std::vector<std::string>{
        vrtest::kPython, vrtest::PeerScript("ftp_peer.py"), "--root", dir_.File("ftp"), "--user", "user", "--password",
        "secret", "--drip", "30"});
  }

  std::string Installed() const { return dir_.File("inst/DOZIDO.exe"); }
  std::string Backup() const { return dir_.File("inst/_DOZIDO.exe"); }
  std::string Partial() const { return Installed() + ".vrpart"; }

  std::vector<std::string> Arguments(const std::string& origin) const {
    return {dir_.File("prog"), origin, Installed(), "user", "secret"};
  }
  int Fetch(const std::string& origin) const {
    std::vector<std::string> argv{VRUPDATE_TRANSFER_CHILD};
    for (const std::string& a : Arguments(origin)) argv.push_back(a);
    return vrtest::RunToEnd(argv);
  }
  void Install() const {
    fs::remove_all(dir_.File("inst"));
    vrtest::WriteFile(Installed(), kOriginal);
  }
  // Bytes of the new file have arrived, under whatever name they are written.
  bool Begun() const {
    for (const std::string& name : {Partial(), Installed()}) {
      std::error_code ec;
      const auto size = fs::file_size(name, ec);
      if (!ec && size > 0 && size != kOriginal.size()) return true;
    }
    return false;
  }
  bool WholeOrOriginal() const {
    if (!fs::exists(Installed())) return true;
    const std::string content = vrtest::ReadFile(Installed());
    return content == kOriginal || content == kNew;
  }
  // Part of the new file has arrived, not all of it.
  bool InTransfer() const {
    std::error_code ec;
    const auto size = fs::file_size(Partial(), ec);
    return (!ec && size > 0 && size < kNew.size()) || !WholeOrOriginal();
  }

  // Kills `rounds` fetches from `slow` and runs each again, in turns from
  // `fast` (it succeeds) and from `missing` (it fails).
  Figures Sweep(const std::string& slow, const std::string& fast, const std::string& missing, int rounds) {
    Install();
    const auto started = Clock::now();
    EXPECT_EQ(Fetch(slow), 0);
    const auto whole = Clock::now() - started;
    EXPECT_EQ(vrtest::ReadFile(Installed()), kNew);

    std::mt19937 rng(11);
    Figures f;
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      Install();
      {
        vrtest::ChildProcess child(VRUPDATE_TRANSFER_CHILD, Arguments(slow));
        // The child is paused whenever its files are looked at, so what is
        // seen is what the kill finds.
        bool paused = false;
        switch (round % 3) {
          case 0:  // any moment of the run
            std::this_thread::sleep_for(std::uniform_real_distribution<double>(0, 1)(rng) * whole);
            paused = child.Pause();
            break;
          case 1: {  // a moment once the transfer has begun
            const auto limit = Clock::now() + std::chrono::seconds(60);
            while (Clock::now() < limit && !Begun()) {
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            std::this_thread::sleep_for(std::uniform_real_distribution<double>(0, 0.6)(rng) * whole);
            paused = child.Pause();
            break;
          }
          default: {  // as soon as part of the file has arrived
            const auto limit = Clock::now() + std::chrono::seconds(60);
            while ((paused = child.Pause()) && !InTransfer() && Clock::now() < limit) {
              child.Resume();
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            break;
          }
        }
        if (paused && InTransfer()) ++f.midTransfer;
        child.Stop();  // kill -9
      }
      ++f.kills;
      if (!WholeOrOriginal()) ++f.partialAfterKill;
      // A run killed after it installed the whole new file has replaced the
      // original for good.
      const bool replaced = fs::exists(Installed()) && vrtest::ReadFile(Installed()) == kNew;

      const bool succeeds = round % 4 < 2;
      EXPECT_EQ(Fetch(succeeds ? fast : missing), succeeds ? 0 : 1);
      if (!WholeOrOriginal()) ++f.partialAfterRun;
      const bool installed = fs::exists(Installed());
      if (!succeeds && (!installed || vrtest::ReadFile(Installed()) != (replaced ? kNew : kOriginal))) {
        ++f.originalLost;
      }
      if (succeeds) {
        EXPECT_TRUE(installed && vrtest::ReadFile(Installed()) == kNew);
      }
      if (fs::exists(Backup()) || fs::exists(Partial())) ++f.leftovers;
    }
    EXPECT_EQ(f.partialAfterKill, 0);
    EXPECT_EQ(f.partialAfterRun, 0);
    EXPECT_EQ(f.originalLost, 0);
    EXPECT_EQ(f.leftovers, 0);
    EXPECT_GT(f.midTransfer, 0) << "no kill came in the middle of a transfer";
    return f;
  }

  static bool Full() {
    const char* value = std::getenv("VRUPDATE_FULL_KILL_SWEEP");
    return value != nullptr && std::string(value) == "1";
  }
  static void Print(const std::string& what, const Figures& f) {
    std::cout << what << ": " << f.kills << " kills, " << f.midTransfer << " in the middle of the transfer, "
              << f.partialAfterKill << " partial files installed after the kill, " << f.partialAfterRun
              << " after the next run, " << f.originalLost << " originals lost, " << f.leftovers
              << " runs leaving a backup or partial file\n";
  }

  const std::string kOriginal = Bytes(70000, 1);
  const std::string kNew = Bytes(1 << 20, 2);
  vrtest::TempDir dir_;
  std::unique_ptr<vrtest::PeerProcess> http_, ftp_;
};

TEST_F(InterruptedDownloadTest, Http) {
  const std::string base = http_->BaseUrl();
  const Figures f = Sweep(base + "/new.bin?drip=30", base + "/new.bin", base + "/missing.bin", Full() ? 60 : 8);
  if (Full()) Print("HTTP", f);
}

TEST_F(InterruptedDownloadTest, Ftp) {
  const std::string base = "FTP:127.0.0.1:" + std::to_string(ftp_->Port()) + "\\";
  // The server sends every file slowly: the runs after the kills take their
  // half second too.
  const Figures f = Sweep(base + "new.bin", base + "new.bin", base + "missing.bin", Full() ? 60 : 8);
  if (Full()) Print("FTP", f);
}

}  // namespace
