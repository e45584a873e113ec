/*
 * Deciphers the stored passwords: a UTF-8 text becomes one byte per character code, the key's
 * codes are subtracted from the first 20 of them modulo 256, and the result is padded to 20
 * blanks, reversed in five blocks of 4, trimmed and turned back into UTF-8. The key lives in one
 * function-local static, filled from the setting at its first use and replaced by
 * StartPasswordCipher or DefinirChave, so each deciphering uses the key set at that moment.
 */
#include "core/config/uvrUpdCriptografia.h"

#include <cstdint>

#include "core/text/TextLines.h"
#include "core/text/Windows1252.h"
#include "core/system/Exception.h"
#include "platform/host_settings.h"
#include "platform/host_text.h"

namespace vr {

namespace {

constexpr std::size_t kKeyLength = 20;

std::string PreparedKey(std::string_view Chave, std::string_view Descricao) {
  // A key shorter than 20 codes is padded with blanks, so SubtrairChave can always index 20 key
  // codes; a longer one keeps its extra codes, which are never used.
  return CompletarComEspacos(Windows1252CodesOfText(Chave, Descricao), kKeyLength);
}

// The key of the setting, ready for use.
std::string KeyFromSetting() {
  return PreparedKey(platform::Setting(kSettingPasswordKey, kDefaultPasswordKey),
                     "A chave de criptografia do ajuste " + std::string(kSettingPasswordKey));
}

std::string& CurrentKey() {
  // Set here as well, so nothing deciphers with an empty key even before the
  // start-up of the shared units.
  static std::string chave = KeyFromSetting();
  return chave;
}

}  // namespace

std::string Windows1252CodesOfText(std::string_view Texto, std::string_view Descricao) {
  std::string codigos;
  codigos.reserve(Texto.size());
  for (std::size_t i = 0; i < Texto.size();) {
    char32_t c = 0;
    // A length of 0 is taken as a byte sequence that is not UTF-8; otherwise the length steps past
    // the whole character.
    const std::size_t comprimento = platform::DecodeUtf8(Texto, i, c);
    if (comprimento == 0) {
      throw Exception(std::string(Descricao) + " não é um texto UTF-8 válido.");
    }
    i += comprimento;
    // Code points up to U+00FF, C1 controls included, are kept as their own code; only higher ones
    // go through the code page table.
    if (c > 0xFF) {
      const int codigo = Windows1252Code(c);
      if (codigo < 0) {
        throw Exception(std::string(Descricao) + " contém um caractere fora dos códigos 0 a 255.");
      }
      c = static_cast<char32_t>(codigo);
    }
    codigos += static_cast<char>(static_cast<unsigned char>(c));
  }
  return codigos;
}

std::string TextOfWindows1252Codes(std::string_view Codigos) { return Utf8FromWindows1252(Codigos); }

void StartPasswordCipher() { CurrentKey() = KeyFromSetting(); }

void DefinirChave(std::string_view Chave) { CurrentKey() = PreparedKey(Chave, "A chave de criptografia"); }

std::string CompletarComEspacos(std::string_view Texto, std::size_t Tamanho) {
  std::string resultado(Texto);
  if (resultado.size() < Tamanho) resultado.append(Tamanho - resultado.size(), ' ');
  return resultado;
}

std::string SubtrairChave(std::string_view Texto) {
  const std::string& chave = CurrentKey();
  std::string resultado(Texto.substr(0, kKeyLength));
  for (std::size_t i = 0; i < resultado.size(); ++i) {
    // The difference wraps modulo 256: a code 0x41 under a key code 0x61 gives -32, and -32 & 0xFF
    // gives 224.
    const int diferenca = static_cast<unsigned char>(resultado[i]) - static_cast<unsigned char>(chave[i]);
    resultado[i] = static_cast<char>(static_cast<unsigned char>(diferenca & 0xFF));
  }
  return resultado;
}

std::string InverterBlocos(std::string_view Texto) {
  const std::string completo = CompletarComEspacos(Texto, kKeyLength);
  std::string resultado(kKeyLength, ' ');
  // Each block of four is written backwards: "abcdefgh" padded to 20 begins "dcbahgfe", and the 12
  // padding blanks stay blanks.
  for (std::size_t bloco = 0; bloco < kKeyLength; bloco += 4) {
    for (std::size_t k = 0; k < 4; ++k) resultado[bloco + k] = completo[bloco + 3 - k];
  }
  return resultado;
}

std::string Descriptografar(std::string_view Texto) {
  // The empty text is returned before anything is decoded.
  if (Texto.empty()) return std::string();
  const std::string codigos = Windows1252CodesOfText(Texto, "A senha criptografada");
  // A shorter value deciphers its own characters; the missing positions are
  // the blanks that the block step pads with.
  return TextOfWindows1252Codes(Trim(InverterBlocos(SubtrairChave(codigos))));
}

}  // namespace vr
