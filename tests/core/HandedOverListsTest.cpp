// The digests of the lists the loader hands to the executor: what a program
// saved, what it hands over, and how the executor takes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "core/tables/HandedOverLists.h"
#include "support/HandedOverLists.h"
#include "support/TempDir.h"

namespace {

// Any path reads back as it was written, whatever characters it holds;
// lines that are not of the form are left out.
TEST(HandedOverListsTest, ValueReadsBackAndBadLinesAreLeftOut) {
  const std::string a(64, 'a');
  const std::string b = vr::Sha256Hex("abc");
  EXPECT_EQ(b, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::map<std::string, std::string> digests = {
      {"/srv/zeb/log/vrVerify.lcm", a},
      {"/srv/100%/log/vrExec.req", b},
      {"/srv/two\nlines:and%0A/x", b},
  };
  EXPECT_EQ(vr::ParseHandedOverLists(vr::FormatHandedOverLists(digests)), digests);

  const struct {
    const char* what;
    std::string line;
  } bad[] = {
      {"short digest", std::string(63, 'a') + ":/x"},
      {"upper-case digest", std::string(64, 'A') + ":/x"},
      {"no path", a + ":"},
      {"no colon", a + "/x"},
      {"bad escape", a + ":/x%41"},
  };
  for (const auto& row : bad) {
    EXPECT_TRUE(vr::ParseHandedOverLists(row.line).empty()) << row.what;
    EXPECT_EQ(vr::ParseHandedOverLists(row.line + "\n" + a + ":/ok"),
              (std::map<std::string, std::string>{{"/ok", a}}))
        << row.what;
  }
}

// A list is taken only with the bytes saved last under its path; the
// executor takes the digests the loader handed it and removes the setting,
// so that the client it starts never inherits it.
TEST(HandedOverListsTest, TakenOnlyAsSavedAndHandedOverOnce) {
  vr::ForgetHandedOverLists();
  EXPECT_EQ(vr::HandedOverListsEntry(), "");
  EXPECT_FALSE(vr::IsHandedOverList("/srv/zeb/log/vrVerify.lcm", ""));
  vr::RegisterHandedOverList("/srv/zeb/log/vrVerify.lcm", "1;a\r\n");
  vr::RegisterHandedOverList("/srv/zeb/log/vrVerify.lcm", "1;b\r\n");
  EXPECT_TRUE(vr::IsHandedOverList("/srv/zeb/log/vrVerify.lcm", "1;b\r\n"));
  EXPECT_FALSE(vr::IsHandedOverList("/srv/zeb/log/vrVerify.lcm", "1;a\r\n"));
  EXPECT_FALSE(vr::IsHandedOverList("/srv/zeb/log/vrExec.req", "1;b\r\n"));
  EXPECT_TRUE(vr::HasHandedOverList("/srv/zeb/log/vrVerify.lcm"));
  EXPECT_FALSE(vr::HasHandedOverList("/srv/zeb/log/vrExec.req")) << "as in an executor started by hand";

  // What the loader hands over is what an independent reckoning gives.
  vrtest::TempDir dir;
  vrtest::WriteFile(dir.File("log/vrExec.req"), "");
  vr::ForgetHandedOverLists();
  vr::RegisterHandedOverList(dir.File("log/vrExec.req"), "2;c\r\n");
  const std::string entry = vr::HandedOverListsEntry();
  EXPECT_EQ(entry, vrtest::HandedOverListsVariable({{dir.File("log/vrExec.req"), "2;c\r\n"}}));

  vr::ForgetHandedOverLists();
  ASSERT_EQ(::setenv("VRUPDATE_HANDED_OVER_LISTS", entry.substr(entry.find('=') + 1).c_str(), 1), 0);
  vr::TakeHandedOverLists();
  EXPECT_EQ(std::getenv("VRUPDATE_HANDED_OVER_LISTS"), nullptr);
  EXPECT_TRUE(vr::IsHandedOverList(dir.File("log/vrExec.req"), "2;c\r\n"));
  vr::ForgetHandedOverLists();
}

}  // namespace
