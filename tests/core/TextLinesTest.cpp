#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/text/TextLines.h"

using namespace vr;

namespace {

// Every kind of line break, alone and mixed, at the end of the text or not,
// read as lines (a last line without its break is a line) and as appended
// records (such a line is torn), and made CR LF.
TEST(TextLinesTest, LinesBreaksAndTornLastLines) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
    std::vector<std::string> breaks;  // the break that ended each line
    std::string torn;                 // the last line without its break
    std::string withCrLf;
  };
  const Case cases[] = {
      {"empty text", "", {}, {}, "", ""},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}, {"\r\n", "\r\n"}, "", "a\r\nb\r\n"},
      {"lone CR", "a\rb\r", {"a", "b"}, {"\r", "\r"}, "", "a\r\nb\r\n"},
      {"lone LF", "a\nb\n", {"a", "b"}, {"\n", "\n"}, "", "a\r\nb\r\n"},
      {"CR CR LF", "a\r\r\nb\r\n", {"a", "", "b"}, {"\r", "\r\n", "\r\n"}, "", "a\r\n\r\nb\r\n"},
      {"LF CR", "a\n\rb\n", {"a", "", "b"}, {"\n", "\r", "\n"}, "", "a\r\n\r\nb\r\n"},
      {"no final break", "a\r\nb", {"a", "b"}, {"\r\n", ""}, "b", "a\r\nb\r\n"},
      {"one line without a break", "abc", {"abc"}, {""}, "abc", "abc\r\n"},
      {"torn after a lone CR", "a\rb c", {"a", "b c"}, {"\r", ""}, "b c", "a\r\nb c\r\n"},
      {"only a break", "\r\n", {""}, {"\r\n"}, "", "\r\n"},
      {"empty lines", "\n\n\r", {"", "", ""}, {"\n", "\n", "\r"}, "", "\r\n\r\n\r\n"},
      {"blanks are no break", " \t;\f\v", {" \t;\f\v"}, {""}, " \t;\f\v", " \t;\f\v\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines, breaks;
    TextLineCursor cursor(c.text);
    for (std::string_view line; cursor.Next(line);) {
      lines.emplace_back(line);
      breaks.emplace_back(cursor.Break());
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(breaks, c.breaks);
    EXPECT_EQ(cursor.Position(), c.text.size());
    EXPECT_EQ(cursor.Torn(), "");  // a last line is a line here
    std::string_view after = "unchanged";
    EXPECT_FALSE(cursor.Next(after));
    EXPECT_EQ(after, "unchanged");

    // Read as appended records, a last line without its break is left out.
    std::vector<std::string> records;
    TextLineCursor appended(c.text, UnterminatedLastLine::IsTorn);
    for (std::string_view line; appended.Next(line);) records.emplace_back(line);
    std::vector<std::string> whole = c.lines;
    if (!c.torn.empty()) whole.pop_back();
    EXPECT_EQ(records, whole);
    EXPECT_EQ(appended.Torn(), c.torn);
    EXPECT_EQ(appended.Position(), c.text.size());

    EXPECT_EQ(SplitLines(c.text), c.lines);
    EXPECT_EQ(WithCrLfBreaks(c.text), c.withCrLf);
    EXPECT_EQ(JoinLinesCrLf(c.lines), c.withCrLf);
  }
}

// The trim of the system's values: blanks and every control character go
// from both ends, and only from there; DEL and the bytes of non-ASCII
// characters stay.
TEST(TextLinesTest, TrimmedTakesBlanksAndControlCharactersFromBothEnds) {
  const struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"valor", "valor"},
      {"  a b  ", "a b"},
      {"\t\r\n a\x01", "a"},
      {std::string("\0a\0", 3), "a"},
      {"\x1f" "a\tb\x1f", "a\tb"},
      {"\x7f" "a\x7f", "\x7f" "a\x7f"},
      {" \xC3\xA7\xC3\xA3o ", "\xC3\xA7\xC3\xA3o"},
      {"\xC2\xA0" "a\xC2\xA0", "\xC2\xA0" "a\xC2\xA0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trimmed(c.text), c.trimmed) << ::testing::PrintToString(c.text);
    EXPECT_EQ(Trim(c.text), c.trimmed) << ::testing::PrintToString(c.text);
  }
}

}  // namespace
