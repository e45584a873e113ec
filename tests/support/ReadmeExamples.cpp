/*
 * Finds an example block in the README by its marker line, strips its indentation, and substitutes
 * texts in it for the tests.
 */
#include "support/ReadmeExamples.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/TempDir.h"

namespace vrtest {

std::string ReadmeText() { return ReadFile(std::string(VRUPDATE_TEST_SOURCE_DIR) + "/../README.md"); }

std::string ReadmeExample(const std::string& name) {
  const std::vector<std::string> lines = TextLines(ReadmeText());
  const std::string marker = "<!-- example: " + name + " -->";
  size_t i = 0;
  while (i < lines.size() && lines[i] != marker) ++i;
  if (i == lines.size()) {
    ADD_FAILURE() << "the README has no example " << name;
    return "";
  }
  ++i;
  while (i < lines.size() && lines[i].empty()) ++i;
  // The block: indented lines, and blank lines followed by more of them.
  std::string block;
  // Blank lines wait here and join the block only when another indented line follows, so trailing
  // blanks are dropped.
  std::string blanks;
  for (; i < lines.size(); ++i) {
    if (lines[i].empty()) {
      blanks += "\n";
    } else if (lines[i].rfind("    ", 0) == 0) {
      block += blanks + lines[i].substr(4) + "\n";
      blanks.clear();
    } else {
      break;
    }
  }
  EXPECT_FALSE(block.empty()) << "the example " << name << " has no indented block";
  return block;
}

std::string Substitute(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "\"" << from << "\" is not in:\n" << text;
  while (at != std::string::npos) {
    text.replace(at, from.size(), to);
    // The search resumes after the inserted text, so replacing "a" by "aa" in "a" gives "aa" and
    // ends.
    at = text.find(from, at + to.size());
  }
  return text;
}

}  // namespace vrtest
