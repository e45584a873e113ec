#pragma once
// System helpers of the shared core: the program's name and folder, path
// texts of the data, program starts and the pictures linked into the program.
#include <string>
#include <string_view>

#include "platform/host_picture.h"

namespace vr {

// The system's message for error number Codigo, then " (", Codigo, ")".
std::string MensagemErroSistema(int Codigo);

// Texto in upper case by the locale's rules, accented letters included.
std::string Maiusculas(std::string_view Texto);

// The running program's file name without folder, upper-cased.
std::string NomeExecutavel();
// NomeExecutavel up to its first "."; the whole name when it has none.
std::string NomeExecutavelSemExtensao();
// The folder of the running program with a trailing backslash. The folder
// itself is a host path ("/opt/zeb\"); what is joined to it keeps the
// system's form, and the path boundary turns the whole into a host path.
std::string DiretorioAplicacao();

// The normal form of a folder text: blanks and control characters trimmed,
// every run of backslashes made one, a leading backslash removed and one
// trailing backslash; the empty text stays empty. ("\sub\\x" gives "sub\x\".)
std::string NormalizarDiretorio(std::string_view Diretorio);

// Diretorio followed by Arquivo, keeping one pair of enclosing double quotes:
// a quote that ends Diretorio and one that starts Arquivo are dropped, and a
// result that holds a quote but does not start with one gets one in front.
std::string JuntarCaminhoArquivo(std::string_view Diretorio, std::string_view Arquivo);

// The full folder for a requirement's destination text:
//   "$\rest"  the Windows folder followed by rest;
//   "X:\..."  the folder itself;
//   "$CMD..." "cmd /c " followed by the rest (the prefix with its exact case);
//   other     below the program's folder (empty: the program's folder).
// The text is normalised first, so the result ends with a backslash.
std::string ResolverDiretorio(std::string_view Diretorio);

// Where an object of a requirement goes on the workstation:
// JuntarCaminhoArquivo(ResolverDiretorio(Diretorio), Objeto).
std::string MontarCaminhoDestino(std::string_view Diretorio, std::string_view Objeto);

// The address of an object on an update location: Base, Diretorio and Objeto
// joined. An FTP base (first three letters "FTP") gets a trailing backslash
// and every "/" of the whole becomes "\"; an HTTP base (first four letters
// "HTTP") gets a trailing "/" and every "\" becomes "/"; any other base is
// joined as it is, without a separator.
std::string MontarEndereco(std::string_view Base, std::string_view Diretorio, std::string_view Objeto);

// Starts the program file Arquivo (one pair of enclosing double quotes
// allowed) with the arguments of the parameter text Parametros, split by the
// Windows rules and passed without any shell. True when it started; otherwise
// UltimoErro holds message 30 with Arquivo and the system's reason, and the
// answer is False.
bool ExecutarArquivo(const std::string& Arquivo, const std::string& Parametros);

// The Windows folder (a host folder from the settings) with a trailing
// backslash.
std::string DiretorioWindows();

// True on the old Windows 9x line; never on this host.
bool EhWindows9x();

// Loads the picture linked into the program as the resource of type "JPEG"
// named Nome into Imagem. A missing or empty resource leaves Imagem as it is;
// bytes that are no valid JPEG picture raise platform::PictureError.
void CarregarImagemJPEGRecurso(std::string_view Nome, platform::Picture& Imagem);

}  // namespace vr
