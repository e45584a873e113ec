// The new version of an installed program, put in its place by each of the
// three ways the executor installs a file (an update file, a transfer, a ZIP
// archive) while the system call that gives it its bits, or its date, fails
// on it: none of them reports a program left without the bits it needs to
// run; a date that cannot be set is only told.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>

#include "builders/UpdateFileBuilder.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/log/uvrUpdLog.h"
#include "core/system/uvrUpdConstante.h"
#include "core/system/uvrUpdUtil.h"
#include "exec/ZipArchive.h"
#include "exec/uvrUpdZipUtil.h"
#include "peers/PeerProcess.h"
#include "platform/host_temporary.h"
#include "support/TempDir.h"
#include "updatefile/DoUpdate.h"
#include "updatefile/FaultyFiles.h"
#include "updatefile/UpdateGlobals.h"

namespace {

using vrtest::ReadFile;
using vrtest::WriteFile;

const std::string kOld = "#!/bin/sh\necho old version\n";
const std::string kNew = "#!/bin/sh\necho new version\n";

unsigned Mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777u : 0u;
}

// What a way of installing answered: whether it reports the new version
// installed, and what it told.
struct Answer {
  bool installed = false;
  std::string told;
};

class NewVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(Program(), kOld);
    ASSERT_EQ(::chmod(Program().c_str(), 0755), 0);
  }
  void TearDown() override {
    vr::BaseDir = savedBaseDir_;
    platform::RemoveRunTemporaryFolder();
  }
  std::string Program() const { return c_.File("app/prog"); }

 public:
  // The ways, each putting kNew in the place of the program.

  // An update file that patches the program.
  Answer ByUpdateFile() {
    vrtest::UpdateFileBuilder update;
    update.Patch("prog", kOld, kNew);
    update.WriteTo(c_.File("app/changes.upd"));
    vr::BaseDir = "C:\\app\\";
    vr::ApplyUpdateFile("C:\\app\\changes.upd");
    Answer answer;
    answer.installed = !vr::ChangedFiles.empty();
    for (const std::string& message : vr::UpdateMessages) answer.told += message;
    return answer;
  }

  // A download from an update location.
  Answer ByTransfer() {
    WriteFile(site_.File("prog"), kNew);
    http_ = std::make_unique<vrtest::PeerProcess>(std::vector<std::string>{
        vrtest::kPython, vrtest::PeerScript("http_peer.py"), "--root", site_.Path()});
    vr::TvrUpdLog log;
    Answer answer;
    answer.installed = vr::CopiarArquivo(http_->BaseUrl() + "/prog", "C:\\app\\prog", "", "", true, &log);
    answer.told = vr::UltimoErro;
    return answer;
  }

  // A ZIP archive that holds the new version.
  Answer ByZipArchive() {
    vrtest::MakeZip(c_.File("update/p.zip"), {{"prog", kNew}});
    vr::TvrUpdLog log;
    Answer answer;
    try {
      answer.installed = vr::TUpdZipUtil::CopieEDescompacte("C:\\update\\p.zip", "C:\\app\\p.zip", "", "", log);
    } catch (const std::exception& e) {
      answer.told = e.what();
    }
    answer.told += log.Texto();
    return answer;
  }

 protected:
  vrtest::TempDir c_;
  vrtest::TempDir temp_;
  vrtest::TempDir site_;
  vrtest::ScopedEnv drive_{"VRUPDATE_DRIVE_C", c_.Path()};
  vrtest::ScopedEnv tempVar_{"TEMP", temp_.Path()};
  std::unique_ptr<vrtest::PeerProcess> http_;
  std::string savedBaseDir_ = vr::BaseDir;
};

TEST_F(NewVersionTest, NoWayReportsAProgramLeftWithoutItsBits) {
  using Way = Answer (NewVersionTest::*)();
  const std::string denied = vr::MensagemErroSistema(EPERM);
  const struct {
    const char* what;
    Way install;
    // The name the new version has until it takes the program's.
    const char* newVersionFile;
    const char* failingCall;
    bool installed;
    // A text the way tells (empty: nothing in particular).
    std::string told;
  } rows[] = {
      {"update file, bits", &NewVersionTest::ByUpdateFile, ".tmp", "fchmod", false,
       "Cannot give file\r\n   C:\\app\\prog\r\nthe access rights of its old version:\r\n" + denied},
      {"update file, date", &NewVersionTest::ByUpdateFile, ".tmp", "futimens", true,
       "Cannot set the date of file\r\n   C:\\app\\prog\r\n" + denied},
      {"transfer, bits", &NewVersionTest::ByTransfer, "/app/prog", "fchmod", false,
       "\" para \"C:\\app\\prog\". Mensagem de erro: " + denied},
      {"ZIP archive, bits", &NewVersionTest::ByZipArchive, ".tmp", "fchmod", false,
       "não foi possível ajustar as permissões de \"" + c_.File("app/prog") + "\": " + denied},
      {"ZIP archive, date", &NewVersionTest::ByZipArchive, ".tmp", "futimens", true,
       "Não foi possível ajustar a data de \"" + c_.File("app/prog") + "\": " + denied},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    WriteFile(Program(), kOld);
    ASSERT_EQ(::chmod(Program().c_str(), 0755), 0);
    Answer answer;
    {
      vrtest::FaultyFiles files;
      files.Fail(row.failingCall, row.newVersionFile, EPERM);
      answer = (this->*row.install)();
      http_.reset();
    }
    EXPECT_EQ(answer.installed, row.installed) << answer.told;
    EXPECT_NE(answer.told.find(row.told), std::string::npos) << answer.told;
    EXPECT_EQ(ReadFile(Program()), row.installed ? kNew : kOld);
    EXPECT_EQ(Mode(Program()), 0755u) << "the program, old or new, runs";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(c_.File("app"))) {
      const std::string name = entry.path().filename().string();
      if (name != "prog" && name != "changes.upd") left.push_back(name);
    }
    EXPECT_EQ(left, std::vector<std::string>{}) << "nothing is left beside the program";
  }
}

}  // namespace
