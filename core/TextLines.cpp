/*
 * Splits text into lines where CR LF, a lone CR or a lone LF ends each line, and rebuilds text
 * with CR LF breaks. DividirLinhas and ComQuebrasCRLF both walk TextLineCursor, so the two agree
 * on every line.
 */
#include "core/TextLines.h"

namespace vr {

std::vector<std::string> DividirLinhas(std::string_view texto) {
  std::vector<std::string> linhas;
  TextLineCursor cursor(texto);
  for (std::string_view linha; cursor.Next(linha);) linhas.emplace_back(linha);
  return linhas;
}

// Empty text, or a cursor past the last break, yields nothing. For example, "a\r\nb\r" gives "a",
// then "b", then false, with no empty line after the final CR.
bool TextLineCursor::Next(std::string_view& line) {
  if (at_ >= text_.size()) return false;
  const std::size_t end = text_.find_first_of("\r\n", at_);
  if (end == std::string_view::npos) {
    line = text_.substr(at_);
    at_ = text_.size();
    return true;
  }
  line = text_.substr(at_, end - at_);
  // A CR followed by an LF is one two-byte break. end + 1 is checked first, so a CR that is the
  // last byte is never read past.
  at_ = end + ((text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n') ? 2 : 1);
  return true;
}

std::string JuntarLinhasCRLF(const std::vector<std::string>& linhas) {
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

std::string ComQuebrasCRLF(std::string_view texto) {
  std::size_t tamanho = 0;
  TextLineCursor contagem(texto);
  // This first pass only measures, so the result is reserved once. For example, "a\nb" needs
  // (1+2)+(1+2) = 6 bytes.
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

std::string Aparar(std::string_view texto) {
  size_t inicio = 0;
  // The unsigned casts keep bytes 0x80 and up, such as UTF-8 continuation bytes, out of the trim.
  size_t fim = texto.size();
  while (inicio < fim && static_cast<unsigned char>(texto[inicio]) <= ' ') ++inicio;
  while (fim > inicio && static_cast<unsigned char>(texto[fim - 1]) <= ' ') --fim;
  return std::string(texto.substr(inicio, fim - inicio));
}

bool ComecaComMaiusculo(std::string_view texto, std::string_view prefixo) {
  if (texto.size() < prefixo.size()) return false;
  for (size_t i = 0; i < prefixo.size(); ++i) {
    char c = texto[i];
    // Only texto is folded, so a lower-case letter in prefixo never matches.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != prefixo[i]) return false;
  }
  return true;
}

}  // namespace vr
