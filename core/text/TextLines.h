#pragma once
// Splitting texts into lines the way the system's files are read: CR LF, a
// lone CR and a lone LF each end a line; a break at the very end adds no
// empty line; the empty text has no lines.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vr {

// What a last line without its line break is.
enum class UnterminatedLastLine {
  // A line: the end of the text ends it. Every text and file the programs
  // read, written whole or by hand.
  IsALine,
  // No line: a file the programs only ever append whole lines to (the
  // history's file of new records), where only a stop in the middle of an
  // append leaves a line without its break, cut short.
  IsTorn,
};

std::vector<std::string> SplitLines(std::string_view texto);

// The lines of a text read one at a time, as views into the text: a text
// whose lines are not all wanted (a peer's, which may hold millions of them)
// is never copied line by line. The one rule of lines, for every reader.
class TextLineCursor {
 public:
  explicit TextLineCursor(std::string_view text,
                          UnterminatedLastLine last = UnterminatedLastLine::IsALine)
      : text_(text), last_(last) {}
  // The next line into `line`; false after the last one.
  bool Next(std::string_view& line);
  // The line break that ended the line Next gave last ("\r\n", "\r" or
  // "\n"); empty for a last line that the end of the text ended.
  std::string_view Break() const { return break_; }
  // With UnterminatedLastLine::IsTorn, once Next answered false: the last
  // line without its break, which Next left out; empty when there was none.
  std::string_view Torn() const { return torn_; }
  // Where the next line starts: the bytes read so far.
  std::size_t Position() const { return at_; }

 private:
  std::string_view text_;
  UnterminatedLastLine last_;
  std::size_t at_ = 0;
  std::string_view break_;
  std::string_view torn_;
};

// The lines joined, each followed by CR LF.
std::string JoinLinesCrLf(const std::vector<std::string>& linhas);
// The lines of `texto`, each followed by CR LF, made one line at a time
// (JoinLinesCrLf(SplitLines(texto)) without a copy of each line).
std::string WithCrLfBreaks(std::string_view texto);

// The text without leading and trailing blanks and control characters (every
// byte up to the blank): the trim of the system's values. (A configuration
// file's names and values lose only spaces and tabs: TrimBlanks.)
std::string_view Trimmed(std::string_view texto);
// Trimmed, as a text of its own.
std::string Trim(std::string_view texto);

// True when texto starts with prefixo, which is written in upper case; the
// letters a to z of texto count as their upper-case forms.
bool StartsWithUpperCase(std::string_view texto, std::string_view prefixo);

}  // namespace vr
