// The line store of the text tables against a plain list of lines: the same
// lines at every position through any mix of changes, deletions (counted
// positions) and renumbering.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/TableLines.h"

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

void ExpectSame(const vr::TableLines& table, const std::vector<std::string>& lines) {
  ASSERT_EQ(table.Size(), static_cast<int>(lines.size()));
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(table.At(static_cast<int>(i)), lines[i]) << "position " << i;
    const int slot = table.SlotAt(static_cast<int>(i));
    ASSERT_TRUE(table.SlotLive(slot));
    ASSERT_EQ(table.PositionOfSlot(slot), static_cast<int>(i));
  }
  std::string text;
  table.AppendCRLF(text);
  ASSERT_EQ(text, Joined(lines));
}

}  // namespace

TEST(TableLinesTest, LinesOfATextAsTheFilesAreRead) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
    bool crlfOnly;  // AppendCRLF gives the text back
  };
  const Case cases[] = {
      {"", {}, true},
      {"a\r\nb\r\n", {"a", "b"}, true},
      {"a\r\nb", {"a", "b"}, false},
      {"a\nb\rc\r\n", {"a", "b", "c"}, false},
      {"\r\n\r\n", {"", ""}, true},
      {"\n\n\n", {"", "", ""}, false},
      {"a\r\r\nb", {"a", "", "b"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    vr::TableLines table;
    EXPECT_EQ(table.Assign(c.text), c.crlfOnly);
    ExpectSame(table, c.lines);
  }
}

TEST(TableLinesTest, AnyMixOfChangesKeepsEveryLineInPlace) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) lines.push_back("line " + std::to_string(i));
    vr::TableLines table;
    table.Assign(Joined(lines));
    int counter = 0;
    for (int step = 0; step < 3000; ++step) {
      const unsigned what = gen() % 10;
      const std::string line = "new " + std::to_string(++counter) + std::string(gen() % 40, 'x');
      if (what < 3 || lines.empty()) {
        table.PushBack(line);
        lines.push_back(line);
      } else if (what < 6) {
        const int at = static_cast<int>(gen() % lines.size());
        table.Erase(at);
        lines.erase(lines.begin() + at);
      } else if (what < 8) {
        const int at = static_cast<int>(gen() % lines.size());
        table.Set(at, line);
        lines[static_cast<size_t>(at)] = line;
      } else if (what < 9) {
        table.PopBack();
        lines.pop_back();
      } else if (table.WorthCompacting()) {
        int slots = table.Slots();
        table.Compact(slots);
        EXPECT_EQ(slots, table.Size());
      }
      if (step % 97 == 0) ExpectSame(table, lines);
    }
    ExpectSame(table, lines);
  }
}
