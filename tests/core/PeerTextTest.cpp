// The one rule for texts of peers and of the database before a log line, the
// console or a message shows them.
#include <gtest/gtest.h>

#include <string>

#include "core/text/PeerText.h"

using namespace vr;

namespace {

// One row of the table: a name printed on failure, the raw text, the byte limit given to PeerText,
// and the exact text expected back.
struct PeerTextCase {
  const char* name;
  std::string text;
  std::size_t limit;
  std::string shown;
};

}  // namespace

// With a limit of 10, "abcdefg" plus a 4-byte character plus "z" is cut after byte 7, since byte
// 10 falls inside the character, so 4 + 1 = 5 bytes are reported as omitted. In "a CR LF pair cut
// in two", the limit of 4 keeps "abc\r", and its CR becomes a blank before the note's own blank.
TEST(PeerTextTest, ControlCharactersBecomeBlanksAndLongTextsAreCut) {
  // A text shaped like a log entry; every row expects it on the same line as "BAD", after one or
  // two blanks.
  const std::string forged = "03/02/2024 14:05:09 :  - Atualização OK";
  // "é" is 2 bytes, "€" 3, "𝄞" 4.
  const PeerTextCase rows[] = {
      {"plain", "530 Login incorrect.", kMaxPeerTextBytes, "530 Login incorrect."},
      {"empty", "", kMaxPeerTextBytes, ""},
      {"tab stays", "a\tb", kMaxPeerTextBytes, "a\tb"},
      {"CR LF is one break", "BAD\r\n" + forged, kMaxPeerTextBytes, "BAD " + forged},
      {"lone LF", "BAD\n" + forged, kMaxPeerTextBytes, "BAD " + forged},
      {"lone CR", "BAD\r" + forged, kMaxPeerTextBytes, "BAD " + forged},
      {"LF CR is two breaks", "BAD\n\r" + forged, kMaxPeerTextBytes, "BAD  " + forged},
      {"clear screen", "550 \x1b[2Jgone", kMaxPeerTextBytes, "550  [2Jgone"},
      {"window title", "x\x1b]0;pwned\x07y", kMaxPeerTextBytes, "x ]0;pwned y"},
      {"NUL and DEL", std::string("a\0b\x7f" "c", 5), kMaxPeerTextBytes, "a b c"},
      {"backspace, bell, vertical tab, form feed", "a\b\a\v\fb", kMaxPeerTextBytes, "a    b"},
      {"last of C0", "a\x1f" "b", kMaxPeerTextBytes, "a b"},
      {"accented letters stay", "Não há arquivo", kMaxPeerTextBytes, "Não há arquivo"},
      {"C1 range of UTF-8 stays", "a\xc2\x85" "b", kMaxPeerTextBytes, "a\xc2\x85" "b"},
      {"whole text: npos", std::string(5000, 'x') + "\n", std::string::npos, std::string(5000, 'x') + " "},
      {"exactly the limit", std::string(10, 'x'), 10, std::string(10, 'x')},
      {"one byte past the limit", std::string(11, 'x'), 10, std::string(10, 'x') + " [... mais 1 bytes omitidos]"},
      // The cut never falls inside a character: it goes back to its start.
      {"cut inside a 2-byte character", "abcdefghi\xc3\xa9z", 10, "abcdefghi [... mais 3 bytes omitidos]"},
      {"cut after a 2-byte character", "abcdefgh\xc3\xa9z", 10, "abcdefgh\xc3\xa9 [... mais 1 bytes omitidos]"},
      {"cut inside a 3-byte character (2nd byte)", "abcdefghi\xe2\x82\xac", 10,
       "abcdefghi [... mais 3 bytes omitidos]"},
      {"cut inside a 3-byte character (3rd byte)", "abcdefgh\xe2\x82\xac", 10,
       "abcdefgh [... mais 3 bytes omitidos]"},
      {"cut inside a 4-byte character", "abcdefg\xf0\x9d\x84\x9ez", 10, "abcdefg [... mais 5 bytes omitidos]"},
      {"control characters of the part left out are only counted", "abc\x1b[2J", 3,
       "abc [... mais 4 bytes omitidos]"},
      {"a CR LF pair cut in two", "abc\r\nd", 4, "abc  [... mais 2 bytes omitidos]"},
  };
  // Each row must give the same result through PeerText and through PeerString::Shown.
  for (const PeerTextCase& row : rows) {
    EXPECT_EQ(PeerText(row.text, row.limit), row.shown) << row.name;
    EXPECT_EQ(PeerString(row.text).Shown(row.limit), row.shown) << row.name;
    // Wrapping the text in a PeerString still compares equal to the raw bytes.
    EXPECT_TRUE(PeerString(row.text) == row.text) << row.name;
  }
}

// At the default limit, the note follows the first 2048 bytes.
TEST(PeerTextTest, DefaultLimitIs2048Bytes) {
  const std::string text(3000, 'y');
  // 3000 bytes minus the 2048 kept gives the 952 in the note.
  EXPECT_EQ(PeerText(text), std::string(2048, 'y') + " [... mais 952 bytes omitidos]");
  // A text of exactly 2048 bytes is returned unchanged, with no note.
  EXPECT_EQ(PeerText(std::string(2048, 'y')), std::string(2048, 'y'));
}
