// The line store of the text tables against a plain list of lines: the same
// lines at every position through any mix of changes, deletions (counted
// positions) and renumbering.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/tables/TableLines.h"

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
        table.Compact();
        EXPECT_EQ(table.Slots(), table.Size());
      }
      if (step % 97 == 0) ExpectSame(table, lines);
    }
    ExpectSame(table, lines);
  }
}

// A line handed back to the table, as it is or as another line's text, is
// kept whole: the view of a line points into the table's own text, which
// the change itself rewrites.
TEST(TableLinesTest, ALineHandedBackIsKept) {
  struct Case {
    const char* name;
    bool separate;  // a line changed in the middle first: places and sizes per slot
    int from;       // the line whose text is handed back
    int to;         // the line it is written to; -1: added at the end
  };
  const Case cases[] = {
      {"the last line to itself", false, 2, 2},  {"a line to the last", false, 0, 2},
      {"the last line added again", false, 2, -1}, {"a middle line to itself", false, 1, 1},
      {"the last line to a middle one", false, 2, 1}, {"after a change: the last to itself", true, 2, 2},
      {"after a change: a line to the last", true, 0, 2}, {"after a change: the last added again", true, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = {"first line", "second line", "third line"};
    vr::TableLines table;
    table.Assign(Joined(lines));
    if (c.separate) {
      table.Set(1, "second, changed");
      lines[1] = "second, changed";
    }
    const std::string text = lines[static_cast<size_t>(c.from)];
    if (c.to < 0) {
      table.PushBack(table.At(c.from));
      lines.push_back(text);
    } else {
      table.Set(c.to, table.At(c.from));
      lines[static_cast<size_t>(c.to)] = text;
    }
    ExpectSame(table, lines);
  }
}

// Text that no line uses any more (lines changed or deleted) is given back
// once there is more than 64 KiB of it and it is most of the text: the lines
// are copied into a new text, each at its new place.
TEST(TableLinesTest, TextNoLineUsesIsGivenBack) {
  struct Case {
    const char* name;
    int lines;
    int changes;  // lines changed, one after another from the first, round the table
    int deleted;  // then deleted, every third line
  };
  const Case cases[] = {
      {"2,000 changes of a 1,000-line table", 1000, 2000, 0},
      {"every line changed once", 1000, 1000, 0},
      {"changes, then deletions", 1000, 1500, 300},
      {"deletions alone", 3000, 0, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    for (int i = 0; i < c.lines; ++i) lines.push_back("line " + std::to_string(i) + std::string(90, 'a' + i % 26));
    vr::TableLines table;
    table.Assign(Joined(lines));
    for (int i = 0; i < c.changes; ++i) {
      const auto at = static_cast<size_t>(i % c.lines);
      lines[at] = "changed " + std::to_string(i) + std::string(100, 'A' + i % 26);
      table.Set(static_cast<int>(at), lines[at]);
    }
    for (int i = 0; i < c.deleted; ++i) {
      const int at = (i * 3) % static_cast<int>(lines.size());
      table.Erase(at);
      lines.erase(lines.begin() + at);
    }
    ExpectSame(table, lines);
    // The table keeps its lines' bytes and, of the text no line uses, less
    // than 64 KiB or less than half of what it keeps.
    size_t used = 0;
    for (const std::string& line : lines) used += line.size();
    EXPECT_LE(table.TextBytes(), std::max(used + (64u << 10), 2 * used));
  }
}

// Deleting lines only marks their slots; once more than 64 are marked and
// they are more than half as many as the lines left, renumbering pays. Then
// the slots are renumbered, which Generation tells (a reader that keeps
// slot numbers must read them again), and every line is where it was.
TEST(TableLinesTest, RenumberingIsSignalledOnceHalfTheLinesAreDeleted) {
  struct Case {
    const char* name;
    int lines;
    int worthAfter;  // the deletion after which renumbering pays
  };
  const Case cases[] = {
      {"a large table: a third of its lines", 300, 101},  // 101 > 199 / 2
      {"a small table: more than 64 deletions", 120, 65},  // 65 > 55 / 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    for (int i = 0; i < c.lines; ++i) lines.push_back("line " + std::to_string(i));
    vr::TableLines table;
    table.Assign(Joined(lines));
    int deleted = 0;
    while (!table.WorthCompacting()) {
      ASSERT_LT(deleted, c.lines - 1);
      table.Erase(0);  // never the last line, which goes with its slot
      lines.erase(lines.begin());
      ++deleted;
    }
    EXPECT_EQ(deleted, c.worthAfter);
    const std::uint64_t before = table.Generation();
    EXPECT_EQ(table.Slots(), c.lines);
    table.Compact();
    EXPECT_NE(table.Generation(), before);
    EXPECT_EQ(table.Slots(), table.Size());
    EXPECT_FALSE(table.WorthCompacting());
    ExpectSame(table, lines);
  }
}
