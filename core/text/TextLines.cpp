/*
 * Splits texts into lines with one cursor shared by every reader, rebuilds them with CR LF breaks,
 * and trims them. TextLineCursor::Next hands out views into the caller's text, so that text must
 * outlive the cursor and every view it gave.
 */
#include "core/text/TextLines.h"

#include "platform/host_text.h"

namespace vr {

std::vector<std::string> SplitLines(std::string_view texto) {
  std::vector<std::string> linhas;
  TextLineCursor cursor(texto);
  for (std::string_view linha; cursor.Next(linha);) linhas.emplace_back(linha);
  return linhas;
}

bool TextLineCursor::Next(std::string_view& line) {
  if (at_ >= text_.size()) return false;
  std::size_t end = at_;
  while (end < text_.size() && text_[end] != '\r' && text_[end] != '\n') ++end;
  // No break before the end: with IsTorn the rest goes to Torn and Next answers false, so a text
  // of a, LF, b yields only "a", and Torn is "b".
  if (end == text_.size()) {
    if (last_ == UnterminatedLastLine::IsTorn) {
      torn_ = text_.substr(at_);
      at_ = text_.size();
      return false;
    }
    line = text_.substr(at_);
    break_ = std::string_view();
    at_ = text_.size();
    return true;
  }
  line = text_.substr(at_, end - at_);
  // A CR followed by LF is one break. Because at_ moves past it, a break at the very end leaves
  // at_ at the size, and the next call answers false with no empty line.
  const bool crlf = text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n';
  break_ = text_.substr(end, crlf ? 2 : 1);
  at_ = end + break_.size();
  return true;
}

std::string JoinLinesCrLf(const std::vector<std::string>& linhas) {
  size_t total = 0;
  for (const auto& l : linhas) total += l.size() + 2;
  std::string texto;
  texto.reserve(total);
  for (const auto& l : linhas) {
    texto += l;
    texto += "\r\n";
  }
  return texto;
}

// A first pass only sums the sizes so that the reserve is exact: "a", CR, "b" gives 6 bytes,
// "a\r\nb\r\n".
std::string WithCrLfBreaks(std::string_view texto) {
  std::size_t tamanho = 0;
  TextLineCursor contagem(texto);
  for (std::string_view linha; contagem.Next(linha);) tamanho += linha.size() + 2;
  std::string resultado;
  resultado.reserve(tamanho);
  TextLineCursor linhas(texto);
  for (std::string_view linha; linhas.Next(linha);) {
    resultado += linha;
    resultado += "\r\n";
  }
  return resultado;
}

std::string_view Trimmed(std::string_view texto) {
  while (!texto.empty() && static_cast<unsigned char>(texto.front()) <= ' ') texto.remove_prefix(1);
  while (!texto.empty() && static_cast<unsigned char>(texto.back()) <= ' ') texto.remove_suffix(1);
  return texto;
}

std::string Trim(std::string_view texto) { return std::string(Trimmed(texto)); }

bool StartsWithUpperCase(std::string_view texto, std::string_view prefixo) {
  if (texto.size() < prefixo.size()) return false;
  for (size_t i = 0; i < prefixo.size(); ++i) {
    if (platform::AsciiUpper(texto[i]) != prefixo[i]) return false;
  }
  return true;
}

}  // namespace vr
