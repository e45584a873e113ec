/*
 * Path and name helpers shared by the programs. They upper-case and compare texts, derive the
 * running program's name and folder, and normalise folder texts. They resolve a destination folder
 * by its prefix, join a folder and a file keeping one pair of quotes, build FTP or HTTP addresses,
 * and start a program without waiting for it. ResolverDiretorio feeds MontarCaminhoDestino through
 * JuntarCaminhoArquivo. ExecutarArquivo reports a failure through UltimoErro rather than by
 * exception.
 */
#include "core/system/uvrUpdUtil.h"

#include <algorithm>

#include "core/text/TextLines.h"
#include "core/system/uvrUpdConstante.h"
#include "core/system/uvrUpdTranslator.h"
#include "platform/host_paths.h"
#include "platform/host_processes.h"
#include "platform/host_system.h"
#include "platform/host_text.h"

namespace vr {

std::string MensagemErroSistema(int Codigo) {
  return platform::SystemErrorText(Codigo) + " (" + std::to_string(Codigo) + ")";
}

std::string Maiusculas(std::string_view Texto) { return platform::UpperCase(Texto); }

bool EqualsIgnoringCase(std::string_view Texto, std::string_view Maiusculo) {
  // Maiusculas turns each ASCII character into one byte in place, so the
  // first difference within plain ASCII is a difference of the whole.
  for (size_t k = 0; k < Texto.size(); ++k) {
    const char c = Texto[k];
    // From the first byte at or above 0x80 the byte-by-byte path cannot judge, so the whole text
    // is upper-cased and compared instead.
    if (static_cast<unsigned char>(c) >= 0x80) return Maiusculas(Texto) == Maiusculo;
    // A Maiusculo shorter than what has been read so far, or a differing ASCII letter, settles it:
    // "abc" against "AB" fails at k=2.
    if (k >= Maiusculo.size() || platform::AsciiUpper(c) != Maiusculo[k]) return false;
  }
  // Every byte of Texto matched, but a longer Maiusculo such as "ABCD" for "abc" still differs.
  return Texto.size() == Maiusculo.size();
}

std::string NomeExecutavel() {
  const std::string caminho = platform::ExecutablePath();
  const auto barra = caminho.find_last_of("/\\");
  // Both slash kinds count as separators: "C:\app\vrupd.exe" gives "VRUPD.EXE".
  return Maiusculas(barra == std::string::npos ? caminho : caminho.substr(barra + 1));
}

std::string NomeExecutavelSemExtensao() {
  const std::string nome = NomeExecutavel();
  // The cut is at the first dot, not the last: "VR.UPD.EXE" gives "VR".
  return nome.substr(0, nome.find('.'));
}

std::string DiretorioAplicacao() {
  const std::string pasta = platform::ExecutableFolder();
  // A root "/" gets no backslash; any other folder gets "\" appended even though it is a host
  // path.
  return pasta == "/" ? pasta : pasta + "\\";
}

std::string NormalizarDiretorio(std::string_view Diretorio) {
  const std::string_view aparado = Trimmed(Diretorio);
  std::string resultado;
  resultado.reserve(aparado.size() + 1);
  for (const char c : aparado) {
    // A backslash right after another is skipped, so "a\\\b" becomes "a\b".
    if (c == '\\' && !resultado.empty() && resultado.back() == '\\') continue;
    resultado += c;
  }
  // Runs are already collapsed, so removing one leading backslash leaves none at the front.
  if (!resultado.empty() && resultado.front() == '\\') resultado.erase(0, 1);
  // The empty text stays empty, and a lone "\" also ends up empty, because it was removed as a
  // leading backslash.
  if (!resultado.empty() && resultado.back() != '\\') resultado += '\\';
  return resultado;
}

std::string JuntarCaminhoArquivo(std::string_view Diretorio, std::string_view Arquivo) {
  // Quotes at the seam are dropped: `"C:\a\"` with `"x.exe"` gives `"C:\a\x.exe"`.
  if (!Diretorio.empty() && Diretorio.back() == '"') Diretorio.remove_suffix(1);
  if (!Arquivo.empty() && Arquivo.front() == '"') Arquivo.remove_prefix(1);
  std::string resultado = std::string(Diretorio) + std::string(Arquivo);
  if (!resultado.empty() && resultado.front() != '"' && resultado.find('"') != std::string::npos) {
    resultado.insert(0, 1, '"');
  }
  return resultado;
}

std::string ResolverDiretorio(std::string_view Diretorio) {
  const std::string d = NormalizarDiretorio(Diretorio);
  // "$\system32" is normalised to "$\system32\" and gives the Windows folder followed by
  // "system32\".
  if (d.starts_with("$\\")) return DiretorioWindows() + d.substr(2);
  // A drive form, with ":\" at index 1 as in "D:\dados\", is kept as normalised.
  if (d.find(":\\") == 1) return d;
  // Only the exact upper-case "$CMD" matches here; the rest after those four letters follows the
  // interpreter's prefix as it stands.
  if (d.starts_with("$CMD")) return (EhWindows9x() ? "command /c " : "cmd /c ") + d.substr(4);
  // Any other text, the empty one included, is taken below the program's folder.
  return DiretorioAplicacao() + d;
}

std::string MontarCaminhoDestino(std::string_view Diretorio, std::string_view Objeto) {
  return JuntarCaminhoArquivo(ResolverDiretorio(Diretorio), Objeto);
}

std::string MontarEndereco(std::string_view Base, std::string_view Diretorio, std::string_view Objeto) {
  std::string endereco(Base);
  char separador = '\0';
  char substituto = '\0';
  // The replacement below runs over the whole address, Base included, so every separator ends up
  // as the one for its scheme.
  if (StartsWithUpperCase(Base, "FTP")) {
    if (endereco.empty() || endereco.back() != '\\') endereco += '\\';
    separador = '/';
    substituto = '\\';
  } else if (StartsWithUpperCase(Base, "HTTP")) {
    if (endereco.empty() || endereco.back() != '/') endereco += '/';
    separador = '\\';
    substituto = '/';
  }
  endereco.append(Diretorio);
  endereco.append(Objeto);
  // A base of neither kind keeps the separators it was given.
  if (separador != '\0') std::replace(endereco.begin(), endereco.end(), separador, substituto);
  return endereco;
}

bool ExecutarArquivo(const std::string& Arquivo, const std::string& Parametros,
                     const std::vector<std::string>& Repassados) {
  std::string_view arquivo = Arquivo;
  // The shell of the original platform takes a program name in quotes, as
  // JuntarCaminhoArquivo builds it for names with blanks.
  if (arquivo.size() >= 2 && arquivo.front() == '"' && arquivo.back() == '"') {
    arquivo = arquivo.substr(1, arquivo.size() - 2);
  }
  // A text that names no file (a double quote left inside it) fails the start
  // as a missing file does: with message 30, never with an exception.
  std::string caminho;
  // A name that cannot become a host path yields an error code here, which goes into the same
  // message as a start error.
  int erro = platform::ToHostPath(arquivo, caminho);
  if (erro == 0) erro = platform::StartProgram(caminho, platform::SplitWindowsArguments(Parametros), Repassados);
  if (erro == 0) return true;
  // Message 30 gets the name as given, quotes included, and the system's text with its number.
  UltimoErro = Traduzir(30, Arquivo, MensagemErroSistema(erro));
  return false;
}

// Normalised so that it ends with one backslash, ready for ResolverDiretorio to append the rest of
// a "$\" text.
std::string DiretorioWindows() { return NormalizarDiretorio(platform::WindowsFolder()); }

// Since this always returns false, ResolverDiretorio always picks "cmd /c ".
bool EhWindows9x() { return false; }

}  // namespace vr
