#pragma once
// Splitting texts into lines the way the system's files are read: CR LF, a
// lone CR and a lone LF each end a line; a break at the very end adds no
// empty line; the empty text has no lines.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vr {

std::vector<std::string> DividirLinhas(std::string_view texto);

// The same lines read one at a time, as views into the text: a text whose
// lines are not all wanted (a peer's, which may hold millions of them) is
// never copied line by line.
class TextLineCursor {
 public:
  explicit TextLineCursor(std::string_view text) : text_(text) {}
  // The next line into `line`; false after the last one.
  bool Next(std::string_view& line);
  // Where the next line starts: the bytes read so far.
  std::size_t Position() const { return at_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The lines joined, each followed by CR LF.
std::string JuntarLinhasCRLF(const std::vector<std::string>& linhas);
// The lines of `texto`, each followed by CR LF, made one line at a time
// (JuntarLinhasCRLF(DividirLinhas(texto)) without a copy of each line).
std::string ComQuebrasCRLF(std::string_view texto);

// Text without leading and trailing blanks and control characters.
std::string Aparar(std::string_view texto);

// True when texto starts with prefixo, which is written in upper case; the
// letters a to z of texto count as their upper-case forms.
bool ComecaComMaiusculo(std::string_view texto, std::string_view prefixo);

}  // namespace vr
