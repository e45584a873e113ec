#pragma once
// Text of the system's original platform: 8-bit Windows-1252, the Western
// Windows code page, in which update files, configuration files and servers
// there write names and messages. Inside the programs, and in every file they
// write, text is UTF-8; 8-bit text is converted where it enters.
#include <cstddef>
#include <string>
#include <string_view>

namespace vr {

// Every byte as its Windows-1252 character, in UTF-8. The five codes the code
// page leaves free (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control
// characters of the same numbers, as Windows converts them.
std::string Utf8FromWindows1252(std::string_view Bytes);

// Texto unchanged when it is valid UTF-8 (ASCII included), otherwise read as
// Windows-1252: for sources that may send either.
std::string Utf8FromUtf8OrWindows1252(std::string_view Texto);

bool IsValidUtf8(std::string_view Texto);

// The Windows-1252 code of a character, or -1 when the code page has none.
int Windows1252Code(char32_t Character);

// UTF-8 text in Windows-1252; false (Bytes unchanged) when it is not valid
// UTF-8 or holds a character the code page has no code for.
bool Windows1252FromUtf8(std::string_view Texto, std::string& Bytes);

}  // namespace vr
