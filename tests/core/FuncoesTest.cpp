#include <gtest/gtest.h>

#include "core/text/uvrFuncoes.h"

using namespace vr;

namespace {

TEST(TokenTest, GetTokenAndContarTokens) {
  struct Case {
    const char* text;
    const char* separator;
    int n;
    const char* token;
  };
  const Case tokens[] = {
      {"a;b;;d", ";", 1, "a"},   {"a;b;;d", ";", 3, ""},     {"a;b;;d", ";", 4, "d"},
      {"a;b;;d", ";", 5, ""},    {"a;b", ";", 3, ""},        {"a", ";", 1, "a"},
      {"a", ";", 2, ""},         {"a;b", "", 1, ""},         {"a;b", ";", 0, ""},
      {"a;b", ";", -1, ""},      {"", ";", 1, ""},           {"a;", ";", 2, ""},
      {";a", ";", 1, ""},        {"x::y::z", "::", 2, "y"},  {"x::y::z", "::", 3, "z"},
      {"x:y", "::", 1, "x:y"},   {"1.2.3.4", ".", 4, "4"},
  };
  for (const Case& c : tokens) {
    EXPECT_EQ(GetToken(c.text, c.separator, c.n), c.token) << c.text << " " << c.separator << " " << c.n;
  }
  struct Count {
    const char* text;
    const char* separator;
    int count;
  };
  const Count counts[] = {
      {"", ";", 1}, {"a;b;", ";", 3}, {"a", ";", 1}, {"a;b", "", 0}, {";;", ";", 3}, {"x::y::z", "::", 3},
  };
  for (const Count& c : counts) {
    EXPECT_EQ(ContarTokens(c.text, c.separator), c.count) << c.text << " " << c.separator;
  }
}

}  // namespace
