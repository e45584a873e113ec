#pragma once
// System helpers of the shared core: the program's name and folder, path
// texts of the data and program starts. (The pictures linked into the
// program are loaded beside the windows that show them:
// core/windows/ResourcePictures.h.)
#include <string>
#include <string_view>
#include <vector>

#include "core/system/Exception.h"
#include "platform/host_picture.h"
namespace vr {

// The system's message for error number Codigo, then " (", Codigo, ")".
std::string MensagemErroSistema(int Codigo);

// Texto in upper case by the locale's rules, accented letters included.
std::string Maiusculas(std::string_view Texto);
// Maiusculas(Texto) == Maiusculo, without building the upper-cased text when
// Texto is plain ASCII.
bool EqualsIgnoringCase(std::string_view Texto, std::string_view Maiusculo);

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
// answer is False. The `NAME=value` entries of Repassados are settings for
// that program alone, added to the environment it inherits.
bool ExecutarArquivo(const std::string& Arquivo, const std::string& Parametros,
                     const std::vector<std::string>& Repassados = {});

// The Windows folder (a host folder from the settings) with a trailing
// backslash.
std::string DiretorioWindows();

// True on the old Windows 9x line; never on this host.
bool EhWindows9x();

// ---- Routines of the executor

// Show states of a started program.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

// Starts Programa and waits for its end; True when it could be started (it
// has then ended; its exit code is not looked at). A Programa with a blank
// that is not quoted is quoted whole; a quoted Programa is the program and
// the text after its closing quote replaces Parametros. The program runs in
// its own folder. A ".BAT" name is started without its extension (the file
// is then found with the extensions a program may have), "SLEEP4" names run
// hidden. "regsvr32" goes to the machine's library registration, and a
// Programa "cmd /c ..." to "/bin/sh -c" with the rest as its one argument;
// every other program is started by its argument vector, never through a
// shell. While it runs, the windows are repainted and take no input.
bool ExecutarEAguardar(std::string Programa, std::string Parametros, int Exibicao);

// Exit options of EncerrarWindows.
inline constexpr unsigned EWX_REBOOT = 2;
// Asks the machine to restart (the host's restart command); True when the
// request was accepted. False leaves the reason in UltimoErro: the command
// refused the restart (it ended with a code other than 0) or could not be
// run.
bool EncerrarWindows(unsigned Opcoes);

// Texto with every "%NAME%" of a set environment variable replaced by its
// value; names of unset variables stay as they are.
std::string ExpandirVariaveisAmbiente(std::string_view Texto);

// The run's private temporary folder with a trailing backslash: made with
// mkdtemp below "%TEMP%" (or TMPDIR, or /tmp), removed at the end of the run.
// Throws vr::Exception, naming the folder and the system's reason, when it
// cannot be made.
std::string DiretorioTemporario();

// True when one of the command-line parameters is exactly "-v".
bool ParametroVersao();

}  // namespace vr
