#pragma once
// The 20-character text cipher of the stored passwords (update locations and
// the database login). The system only deciphers.
//
// The cipher works on character codes 0 to 255, while texts are UTF-8 inside
// the programs. A text becomes codes character by character: code points up
// to U+00FF are their own code; the characters that the Western Windows code
// page puts at 128 to 159 (the euro sign, curly quotes, dashes, ...) are those
// codes too, so values that went through a Windows text conversion still
// decipher. Any other character, and bytes that are not UTF-8, cannot be
// enciphered text (8-bit bytes would be ambiguous: some pairs of them are
// valid UTF-8). Deciphered codes become UTF-8 the same way back, 128 to 159
// as the Windows characters.
#include <cstddef>
#include <string>
#include <string_view>

namespace vr {

// The setting that holds the key, and the key it holds by default.
inline constexpr std::string_view kSettingPasswordKey = "VRUPDATE_PASSWORD_KEY";
inline constexpr std::string_view kDefaultPasswordKey = "r7bnw2xqkedh5mzsoc9p";

// The unit's start-up: the key from the setting (its default when unset).
void StartPasswordCipher();

// The deciphered password of Texto; the empty text for the empty text.
// Throws vr::Exception for a text that is not UTF-8 or has characters
// outside the 256 codes; the message never holds the value.
std::string Descriptografar(std::string_view Texto);

// Stores Chave (UTF-8) as the key, padded with blanks to 20 characters.
void DefinirChave(std::string_view Chave);

// The steps of Descriptografar, on texts of character codes (one byte per
// code, see Windows1252CodesOfText):
// code i of Texto minus code i of the key, modulo 256, for the first 20.
std::string SubtrairChave(std::string_view Texto);
// Texto padded to 20 with blanks, each of its five blocks of 4 reversed.
std::string InverterBlocos(std::string_view Texto);
// Texto followed by blanks up to Tamanho characters; a longer one unchanged.
std::string CompletarComEspacos(std::string_view Texto, std::size_t Tamanho);

// UTF-8 text to character codes and back (the mapping above). Windows1252CodesOfText
// throws vr::Exception naming Descricao for a text that is not UTF-8 or has a
// character outside the codes.
std::string Windows1252CodesOfText(std::string_view Texto, std::string_view Descricao);
std::string TextOfWindows1252Codes(std::string_view Codigos);

}  // namespace vr
