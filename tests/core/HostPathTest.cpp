// The host path the core asks for: the host layer's mapping, and a text that
// names no file raised with the system's text for it.
#include <gtest/gtest.h>

#include <string>

#include "core/system/HostPath.h"
#include "support/TempDir.h"

namespace {

TEST(CoreHostPathTest, ATextThatNamesNoFileIsRaisedWithTheSystemsText) {
  vrtest::TempDir c;
  vrtest::ScopedEnv drive("VRUPDATE_DRIVE_C", c.Path());
  const struct {
    std::string text;
    std::string host;     // empty: refused
    std::string message;  // of the refusal
  } rows[] = {
      {"\"C:\\zeb\\my app.dll\"", c.Path() + "/zeb/my app.dll", ""},
      {"C:\\zeb\\\"my app.dll\"", "", "Invalid argument (22): \"C:\\zeb\\\"my app.dll\"\""},
      {"\"\"C:\\zeb\\a.dll\"\"", "", "Invalid argument (22): \"\"\"C:\\zeb\\a.dll\"\"\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    try {
      bool missing = false;
      platform::FileStatus seen;
      EXPECT_EQ(vr::HostPath(row.text), row.host);
      EXPECT_EQ(vr::HostPath(row.text, missing, seen), row.host);
      EXPECT_TRUE(missing);
      EXPECT_TRUE(row.message.empty());
    } catch (const vr::InvalidPathName& e) {
      EXPECT_EQ(e.what(), row.message);
    }
  }
}

}  // namespace
