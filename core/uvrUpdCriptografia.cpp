/*
 * Deciphers stored passwords. The text becomes one byte per character: Latin-1, with the Windows
 * characters of codes 128 to 159 mapped back to those codes. Each of the first 20 bytes has the
 * matching key byte subtracted modulo 256, every group of 4 is reversed, and the trimmed result
 * goes back to UTF-8. The key lives in one static string, read from the setting on first use,
 * reloaded by IniciarCriptografia and replaced by DefinirChave; Descriptografar uses whichever is
 * current.
 */
#include "core/uvrUpdCriptografia.h"

#include <array>
#include <cstdint>

#include "core/TextLines.h"
#include "core/uvrUpdException.h"
#include "platform/host_settings.h"

namespace vr {

namespace {

constexpr std::size_t kTamanho = 20;

// The characters of the Western Windows code page at codes 128 to 159; the
// five codes it leaves free stand for the control characters U+0081, U+008D,
// U+008F, U+0090 and U+009D.
constexpr std::array<char32_t, 32> kCodigos128a159 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Converts the key to bytes and pads it with spaces to at least 20, so SubtrairChave has a key
// byte for every position. A longer key keeps its extra bytes, but only the first 20 are read.
std::string ChavePronta(std::string_view Chave, std::string_view Descricao) {
  return CompletarComEspacos(CodigosDeTexto(Chave, Descricao), kTamanho);
}

// The key of the setting, ready for use.
std::string ChaveDoAjuste() {
  return ChavePronta(platform::Setting(kSettingChaveSenhas, kChaveSenhasPadrao),
                     "A chave de criptografia do ajuste " + std::string(kSettingChaveSenhas));
}

std::string& ChaveAtual() {
  // Set here as well, so nothing deciphers with an empty key even before the
  // start-up of the shared units.
  static std::string chave = ChaveDoAjuste();
  return chave;
}

// The code point of a valid UTF-8 sequence at Texto[i] and its length, or
// length 0 when none starts there.
char32_t LerUTF8(std::string_view Texto, std::size_t i, std::size_t& comprimento) {
  comprimento = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(Texto[k]); };
  const unsigned char primeiro = byte(i);
  std::size_t extras;
  char32_t valor;
  char32_t minimo;
  if (primeiro >= 0xC0 && primeiro < 0xE0) {
    extras = 1, valor = primeiro & 0x1F, minimo = 0x80;
  } else if (primeiro >= 0xE0 && primeiro < 0xF0) {
    extras = 2, valor = primeiro & 0x0F, minimo = 0x800;
  } else if (primeiro >= 0xF0 && primeiro < 0xF5) {
    extras = 3, valor = primeiro & 0x07, minimo = 0x10000;
  } else {
    return 0;
  }
  // The last continuation byte sits at i + extras, so that index must be below the size.
  if (i + extras >= Texto.size()) return 0;
  for (std::size_t k = 1; k <= extras; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    valor = (valor << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, values above U+10FFFF and surrogates give length 0. For example, C0 80 decodes
  // to 0, which is below the minimum of 0x80.
  if (valor < minimo || valor > 0x10FFFF || (valor >= 0xD800 && valor <= 0xDFFF)) return 0;
  comprimento = extras + 1;
  return valor;
}

// Writes at most three bytes, enough for every byte value up to 0xFF and every table entry, the
// only values TextoDeCodigos passes.
void AcrescentarUTF8(std::string& saida, char32_t c) {
  if (c < 0x80) {
    saida += static_cast<char>(c);
  } else if (c < 0x800) {
    saida += static_cast<char>(0xC0 | (c >> 6));
    saida += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    saida += static_cast<char>(0xE0 | (c >> 12));
    saida += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    saida += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string CodigosDeTexto(std::string_view Texto, std::string_view Descricao) {
  std::string codigos;
  codigos.reserve(Texto.size());
  for (std::size_t i = 0; i < Texto.size();) {
    std::size_t comprimento = 1;
    char32_t c = static_cast<unsigned char>(Texto[i]);
    // Bytes below 0x80 pass unchanged; any other byte must start a valid UTF-8 sequence, or the
    // whole text is rejected.
    if (c >= 0x80) c = LerUTF8(Texto, i, comprimento);
    if (comprimento == 0) {
      throw Exception(std::string(Descricao) + " não é um texto UTF-8 válido.");
    }
    i += comprimento;
    // Code points up to 0xFF keep their value as the byte. Above that, only a table entry is
    // accepted: U+20AC is entry 0 and becomes byte 0x80.
    if (c > 0xFF) {
      std::size_t codigo = 0;
      while (codigo < kCodigos128a159.size() && kCodigos128a159[codigo] != c) ++codigo;
      if (codigo == kCodigos128a159.size()) {
        throw Exception(std::string(Descricao) + " contém um caractere fora dos códigos 0 a 255.");
      }
      c = static_cast<char32_t>(0x80 + codigo);
    }
    codigos += static_cast<char>(static_cast<unsigned char>(c));
  }
  return codigos;
}

std::string TextoDeCodigos(std::string_view Codigos) {
  std::string texto;
  texto.reserve(Codigos.size() * 2);
  for (const char caractere : Codigos) {
    const unsigned char codigo = static_cast<unsigned char>(caractere);
    // Reverses CodigosDeTexto: bytes 0x80 to 0x9F become their table character, and every other
    // byte is read as its Latin-1 code point.
    AcrescentarUTF8(texto, codigo >= 0x80 && codigo < 0xA0 ? kCodigos128a159[codigo - 0x80] : codigo);
  }
  return texto;
}

void IniciarCriptografia() { ChaveAtual() = ChaveDoAjuste(); }

void DefinirChave(std::string_view Chave) { ChaveAtual() = ChavePronta(Chave, "A chave de criptografia"); }

std::string CompletarComEspacos(std::string_view Texto, std::size_t Tamanho) {
  std::string resultado(Texto);
  if (resultado.size() < Tamanho) resultado.append(Tamanho - resultado.size(), ' ');
  return resultado;
}

std::string SubtrairChave(std::string_view Texto) {
  const std::string& chave = ChaveAtual();
  std::string resultado(Texto.substr(0, kTamanho));
  for (std::size_t i = 0; i < resultado.size(); ++i) {
    // Subtracts modulo 256: byte 0x41 with key byte 0x42 gives -1, stored as 0xFF.
    const int diferenca = static_cast<unsigned char>(resultado[i]) - static_cast<unsigned char>(chave[i]);
    resultado[i] = static_cast<char>(static_cast<unsigned char>(diferenca & 0xFF));
  }
  return resultado;
}

std::string InverterBlocos(std::string_view Texto) {
  const std::string completo = CompletarComEspacos(Texto, kTamanho);
  std::string resultado(kTamanho, ' ');
  // The 20 positions form five blocks of four, each reversed: "ABCDEFGH" padded becomes "DCBAHGFE"
  // followed by twelve blanks.
  for (std::size_t bloco = 0; bloco < kTamanho; bloco += 4) {
    for (std::size_t k = 0; k < 4; ++k) resultado[bloco + k] = completo[bloco + 3 - k];
  }
  return resultado;
}

std::string Descriptografar(std::string_view Texto) {
  // An empty value gives an empty result without converting the text or reading the key.
  if (Texto.empty()) return std::string();
  const std::string codigos = CodigosDeTexto(Texto, "A senha criptografada");
  // A shorter value deciphers its own characters; the missing positions are
  // the blanks that the block step pads with.
  return TextoDeCodigos(Aparar(InverterBlocos(SubtrairChave(codigos))));
}

}  // namespace vr
