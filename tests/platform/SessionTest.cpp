/*
 * These tests cover WindowClassMarker and the session folder named by VRUPDATE_SESSION_DIR. A
 * separate probe program checks that another process sees a class exactly while at least one
 * marker of it lives, including one that has been moved. SessionFolder creates a missing folder
 * with mode 0700. It answers an empty string for a folder open to others, a symbolic link or a
 * relative path, and a marker then holds nothing. Names that are not plain class names hold
 * nothing and leave the folder empty.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "peers/PeerProcess.h"
#include "platform/host_session.h"
#include "support/TempDir.h"

namespace {

using vrtest::RunToEnd;
using vrtest::ScopedEnv;
using vrtest::TempDir;

// Exit code of the probe run as another process: 0 a window of the class
// exists, 1 none does.
int ProbeFromAnotherProcess(const std::string& windowClass) { return RunToEnd({VRUPDATE_WINDOW_PROBE, windowClass}); }

TEST(WindowClassMarker, AnotherProcessSeesTheClassWhileAMarkerLives) {
  TempDir session;
  ScopedEnv folder("VRUPDATE_SESSION_DIR", session.File("s"));
  // Before any marker exists, the probe reports 1, so the later 0 is due to the marker.
  EXPECT_EQ(ProbeFromAnotherProcess("TfvrUpdExecStatus"), 1);
  {
    platform::WindowClassMarker first("TfvrUpdExecStatus");
    ASSERT_TRUE(first.Held());
    EXPECT_EQ(ProbeFromAnotherProcess("TfvrUpdExecStatus"), 0);
    EXPECT_EQ(ProbeFromAnotherProcess("TfvrUpdLoaderStatus"), 1) << "classes are told apart";
    EXPECT_TRUE(platform::WindowClassExists("TfvrUpdExecStatus"));
    {
      // A second marker of the same class also holds, and dropping it must not hide the class
      // while `first` lives.
      platform::WindowClassMarker second("TfvrUpdExecStatus");
      EXPECT_TRUE(second.Held());
    }
    EXPECT_EQ(ProbeFromAnotherProcess("TfvrUpdExecStatus"), 0) << "one marker still held";
    // A moved-from marker must not release the class, so the class stays visible through `moved`.
    platform::WindowClassMarker moved = std::move(first);
    EXPECT_EQ(ProbeFromAnotherProcess("TfvrUpdExecStatus"), 0);
  }
  // Once every marker of the class is gone, both another process and this one see no class.
  EXPECT_EQ(ProbeFromAnotherProcess("TfvrUpdExecStatus"), 1);
  EXPECT_FALSE(platform::WindowClassExists("TfvrUpdExecStatus"));
}

TEST(WindowClassMarker, SessionFolderIsPrivateAndRefusedWhenNotTrusted) {
  TempDir dir;
  {
    ScopedEnv folder("VRUPDATE_SESSION_DIR", dir.File("fresh"));
    ASSERT_EQ(platform::SessionFolder(), dir.File("fresh"));
    struct stat st{};
    ASSERT_EQ(::stat(dir.File("fresh").c_str(), &st), 0);
    // Only the permission bits are compared: owner read, write and search, and nothing for group
    // or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  {
    // A folder open to others could hold markers planted by another user.
    std::filesystem::create_directory(dir.File("open"));
    ::chmod(dir.File("open").c_str(), 0777);
    ScopedEnv folder("VRUPDATE_SESSION_DIR", dir.File("open"));
    // An empty answer is how SessionFolder refuses a folder.
    EXPECT_EQ(platform::SessionFolder(), "");
    platform::WindowClassMarker marker("TfvrUpdExecStatus");
    EXPECT_FALSE(marker.Held());
  }
  {
    std::filesystem::create_directory(dir.File("real"));
    ::chmod(dir.File("real").c_str(), 0700);
    std::filesystem::create_directory_symlink(dir.File("real"), dir.File("link"));
    ScopedEnv folder("VRUPDATE_SESSION_DIR", dir.File("link"));
    EXPECT_EQ(platform::SessionFolder(), "") << "a link is not followed";
  }
  {
    ScopedEnv folder("VRUPDATE_SESSION_DIR", "relative/folder");
    EXPECT_EQ(platform::SessionFolder(), "");
  }
}

TEST(WindowClassMarker, NamesThatAreNoPlainClassNamesHoldNothing) {
  TempDir session;
  ScopedEnv folder("VRUPDATE_SESSION_DIR", session.Path());
  ::chmod(session.Path().c_str(), 0700);
  for (const char* name : {"", "../TfvrUpdExecStatus", "a/b", ".hidden", "with blank"}) {
    platform::WindowClassMarker marker(name);
    EXPECT_FALSE(marker.Held()) << name;
    EXPECT_FALSE(platform::WindowClassExists(name)) << name;
  }
  // No bad name may leave anything behind in the session folder, not even a partial marker.
  EXPECT_TRUE(std::filesystem::is_empty(session.Path()));
}

}  // namespace
