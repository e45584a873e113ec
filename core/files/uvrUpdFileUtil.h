#pragma once
// Server strings, small file helpers and the globals of the transfer unit.
#include <chrono>
#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <string_view>

#include "core/system/uvrUpdControls.h"
#include "platform/host_file_status.h"

namespace vr {

class TvrUpdLog;
class FtpClient;  // the FTP client of one transfer (core/net/FtpClient.h)

// Progress state of one transfer, fed by the client's progress events into
// the controls a host window lends. Without a per-file bar
// (BarraProgressoItem) the handlers leave everything alone.
class TransferHandler {
 public:
  virtual ~TransferHandler() = default;
  bool Cancelado = false;       // a cancel was requested
  double TamanhoArquivo = 0;    // expected size in bytes; -1 when the listing gave none
  std::chrono::steady_clock::time_point Inicio;  // time of the first block
  double Taxa = 0;              // KB/s at the last event

 protected:
  // Cancelado, Inicio, the step counters and Taxa start afresh.
  void StartMeasure();
  // Sets the per-file bar's maximum (bytes) and the overall step.
  void SetMaximum(std::int64_t Maximo);
  // Rate, remaining time, bar positions, overall step (the progress step).
  void ProgressStep(std::int64_t Current);
  std::int64_t barMaximum_ = 0;
  std::int64_t bytesPerBarUnit_ = 1;  // bytes per bar unit, for files beyond the bar's range
};

class TFTPHandler : public TransferHandler {
 public:
  void AtualizarProgresso(std::int64_t Total, std::int64_t Current, bool& Cancel);

 private:
  bool transferStarted_ = false;
};

class THTTPHandler : public TransferHandler {
 public:
  void AtualizarProgresso(std::int64_t Total, std::int64_t Current, bool& Cancel);
};

// Kinds of server strings, by their first characters (compared upper-cased).
bool EhFTP(std::string_view Texto);         // "FTP:" or "FTPPASSIVO:"
bool IsPassiveFtp(std::string_view Texto);  // "FTPPASSIVO:"
bool EhHTTP(std::string_view Texto);        // "HTTP:"
bool EhHTTPS(std::string_view Texto);       // "HTTPS:"
bool EhKVS(std::string_view Texto);         // "KVS:"

// Globals of the transfer unit. The controls are lent by a host window.
extern bool UsarProxy;
extern bool UsarLocalUpdatePrincipal;
extern bool UsarLocalUpdateAlternativo;
extern bool UsarLocalUpdateTerceiro;
extern IProgressBar* BarraProgressoTotal;
extern IProgressBar* BarraProgressoItem;
extern ILabel* LabelTarefa;
extern ILabel* LabelTaxaTransferencia;
extern IControl* ControleExtraTransferencia;
// The handler of the transfer that runs now (nil between transfers); the
// executor's cancel sets its Cancelado.
extern TransferHandler* HandlerTransferenciaAtual;
extern FtpClient* ClienteFTPAtual;
extern std::int32_t TempoLimiteTransferencia;  // milliseconds
extern bool PermitirSSL2;
extern std::int32_t ContadorEventosProgresso;

// Certificate authorities (PEM file, host path) that HTTPS downloads trust
// in place of the host's store; empty: the host's store. Set by tests.
extern std::string HttpsTrustedAuthorities;

// The start-up values of the transfer unit's globals.
void StartTransferGlobals();

// Creates the folder of Arquivo with its parents. Does nothing and answers
// True while UltimoErro holds a text; on failure leaves message 14 in
// UltimoErro and answers False. Runs under SecaoCriticaArquivos.
[[nodiscard]] bool CriarDiretorioArquivo(const std::string& Arquivo);

// Clears UltimoErro, then the read-only attribute of an existing file; on
// failure leaves the system text in UltimoErro and answers False.
[[nodiscard]] bool RemoverSomenteLeitura(const std::string& Arquivo);

// Deletes the file Arquivo under SecaoCriticaArquivos after clearing its
// read-only attribute; True also when it does not exist. False leaves message
// 11 or 10 in UltimoErro.
[[nodiscard]] bool ExcluirArquivo(const std::string& Arquivo);

// True when Texto is neither empty nor "0" (a CRC value was given).
bool EstaPreenchido(std::string_view Texto);

// True when the path text Arquivo names an existing file (not a folder).
bool FileExistsOnHost(const std::string& Arquivo);
// The status of what Arquivo names as stat gives it (a link followed), taken
// from the look-up of the name when that saw the file itself; false when
// nothing is there. Host receives the host path.
bool FileStatusOf(const std::string& Arquivo, platform::FileStatus& Estado, std::string& Host);

// "O arquivo "<Arquivo>" não foi lido: <Motivo>.": a file a program refuses
// to read (too large, another user's, a link...).
std::string UnreadFileText(const std::string& Arquivo, const std::string& Motivo);
// The reason for a file of Tamanho bytes refused for being past Limite:
// "tem <Tamanho> bytes, mais que o limite de <Limite> bytes".
std::string TooLargeReason(std::uint64_t Tamanho, std::uint64_t Limite);

// True when Arquivo is not the running program (compared upper-cased).
bool NaoEhProprioExecutavel(const std::string& Arquivo);

// Size (signed 32-bit decimal) and last-write time ("DD/MM/YYYY HH:MM:SS",
// UTC as stored) of a file; both empty when it is not found (hidden files and
// folders are not found).
void ObterInfoArquivo(const std::string& Arquivo, std::string& Tamanho, std::string& DataHora);

// CRC-32 of the whole regular file Arquivo, opened without following a link
// and without waiting on a pipe; std::nullopt when what stands at the name
// is not a regular file (a link, a pipe, a socket, a folder, a device) or
// nothing at all: never the required file. Throws vr::Exception when it cannot be read.
std::optional<std::uint32_t> RegularFileCrc(const std::string& Arquivo);
// The same, throwing vr::Exception also when Arquivo is not a regular file.
std::uint32_t CalcularCRCArquivo(const std::string& Arquivo);

// The signed decimal text of a CRC value ("-873187034" for 0xCBF43926).
std::string CrcText(std::uint32_t CRC);

// ---- FTP and HTTP(S) transfers

// Downloads (Origem an FTP server string) or uploads (Destino one) a file,
// in passive mode when either names "FTPPASSIVO:". False leaves the reason in
// UltimoErro; the only exception let out is the one of a file missing from
// the server's listing (message 17), whose text is also in UltimoErro. A
// failed download leaves no partial file behind.
[[nodiscard]] bool TransferirFTP(const std::string& Origem, const std::string& Destino, const std::string& Usuario,
                                 const std::string& Senha);

// Downloads URL (HTTP or HTTPS) into Destino. True when the server answered
// 200 with the whole body; every failure is an exception ("Acesso negado ao "
// + URL, "Erro de HTTP: " + status + " no download do " + URL, or the
// client's own text), and Destino is then removed.
[[nodiscard]] bool BaixarHTTP(const std::string& URL, const std::string& Destino, const std::string& Usuario,
                              const std::string& Senha);

// "ftp:" + the URL without its scheme ("https://" or "http://"), with
// backslashes for "/".
std::string ConverterDestinoHTTPParaFTP(const std::string& Destino);

// The text with the password of every address in it ("scheme://user:password@")
// shown as "***", whatever characters the password holds: it runs from the
// first ":" after "://" to the last "@" before the next address. Every text
// that carries a server string to a log or a message passes through it.
std::string HidePassword(const std::string& Texto);

// The user, trimmed and lower-cased, is empty, "convidado", "anonymous" or
// "guest".
bool EhUsuarioAnonimo(const std::string& Usuario);

// Shows or hides the lent transfer controls; nothing without a per-file bar.
void MostrarControlesTransferencia(bool Visivel);

// Texto without its first four characters.
std::string RemoverPrefixoFTP(const std::string& Texto);

// Backslashes become "/", and "/" ends a text that is not empty.
std::string ParaBarrasURL(const std::string& Pasta);

// Nome as the current folder's name listing spells it (ASCII case ignored);
// raises vr::Exception with message 17 when it is not listed.
std::string ObterNomeListadoFTP(FtpClient& Cliente, const std::string& Nome);

// One line of a long listing, Unix ("-rw-r--r-- 1 o g 1234 Jan 01 12:00 x")
// or DOS ("01-15-24  10:30AM  1234 x", "<DIR>" for folders): whether it is
// a plain file, its size (-1 unknown) and its name. False for other lines and
// for sizes that are not a plain number of at most 18 digits.
bool ParseFtpListingLine(const std::string& Linha, bool& ArquivoComum, std::int64_t& Tamanho, std::string& Nome);

// Size of the plain file Nome (case ignored) in the current folder's long
// listing; -1 when it is not there.
std::int64_t ObterTamanhoArquivoFTP(FtpClient& Cliente, const std::string& Nome);

// ---- The transfer routine

// The control number of an object the history does not record.
inline constexpr std::int32_t kNotInstalled = -999;

// One place a file may be fetched from: its server string, and whether it
// may be used.
struct FileOrigin {
  std::string OriginAddress;
  bool Available = false;
};

// Fetches the file named by the server string Origem into the local path
// Destino (or, with a local Origem and an FTP or HTTP(S) Destino, uploads it
// by FTP). With FazerBackup the old Destino is moved aside to NomeBackup
// first, put back when the transfer fails in any way, and deleted after a
// success. FTP and HTTP(S) transfers are tried "MaximoTentativasDownload"
// times, "TempoEsperaSegundosNovaTentativaDownload" seconds apart. Never
// throws: False leaves the reason (possibly empty) in UltimoErro. Log may be
// nil (the distribution service's steps then write to a log of their own).
// Outras are the other locations of the file (the second and the third),
// which only the distribution service uses, itself, those available; when
// the service fails, the first of them is marked unavailable. Versao is the
// installed control number, or kNotInstalled. CRCRequerido, when filled
// (not empty, not "0"), is the CRC the required version has: a file that a
// patch of the service made must have it before it replaces the installed
// one, or the transfer fails and the installed file stays.
[[nodiscard]] bool CopiarArquivo(const std::string& Origem, const std::string& Destino, const std::string& Usuario,
                                 const std::string& Senha, bool FazerBackup, TvrUpdLog* Log,
                                 std::span<FileOrigin> Outras, std::int32_t Versao,
                                 const std::string& CRCRequerido = "");
// The same without other locations.
[[nodiscard]] bool CopiarArquivo(const std::string& Origem, const std::string& Destino, const std::string& Usuario,
                                 const std::string& Senha, bool FazerBackup, TvrUpdLog* Log,
                                 std::int32_t Versao = kNotInstalled, const std::string& CRCRequerido = "");

// Folder part of D + "\_" + its name: the old file while a transfer runs.
std::string NomeBackup(const std::string& D);
// Folder part of D + "\PATCH_" + its name: a downloaded patch.
std::string NomePatch(const std::string& D);

// Moves D aside to NomeBackup(D), deleting an older backup first and creating
// D's folder; True at once for FTP and HTTP(S) destinations. False leaves
// message 10 or 13 in UltimoErro; a destination without a folder raises.
[[nodiscard]] bool CriarBackup(const std::string& D);
// Deletes what the transfer left at D and moves the backup back; True at
// once for FTP destinations. On success UltimoErro keeps the transfer's
// reason; on failure it holds message 10 or 13.
[[nodiscard]] bool RestaurarBackup(const std::string& D);
// Deletes NomeBackup(D); True at once for FTP destinations. False leaves
// message 10 in UltimoErro.
[[nodiscard]] bool ApagarBackup(const std::string& D);

// Event sink of one distribution-service download: log items, the per-file
// bar, and the task label's countdown while the service prepares the file.
class TKVSHandler {
 public:
  TKVSHandler(TvrUpdLog* ALog, IProgressBar* ABarra) : Log(ALog), Barra(ABarra) {}
  TvrUpdLog* Log;
  IProgressBar* Barra;
  std::string TextoTarefa;  // the task label's caption when the download began

  void DownloadIniciado(std::int64_t Size);
  void Progresso(std::int64_t Position);
  void DownloadFinalizado();
  void Aguardando(std::int32_t Remaining);
  void Registrar(const std::string& Msg);

 private:
  std::int64_t bytesPerBarUnit_ = 1;  // bytes per bar unit, for files beyond the bar's range
};

// Fetches Origem ("KVS://host[:port]/path/NAME_VERSION") from the
// distribution service, offering Servidor2 and Servidor3 (when not empty) as
// further hosts, into Destino: the whole file, or, when the installed
// version Versao is known and the old file waits under its backup name
// (bArqTemporarioExiste), a patch from it (EhPatch tells which came). The
// reasons of a failure go to Log; exceptions of the client reach the caller.
[[nodiscard]] bool BaixarKVS(const std::string& Origem, const std::string& Servidor2, const std::string& Servidor3,
                             const std::string& Destino, const std::string& Usuario, const std::string& Senha,
                             std::int32_t Versao, bool bArqTemporarioExiste, TvrUpdLog& Log, bool& EhPatch);

// Name and version of the last path segment of a server string
// ("KVS://srv/arquivos/DOZIDO_120" gives "DOZIDO" and "120"), split at its
// last "_"; without one the name is empty and the version the whole segment.
void SepararNomeVersao(const std::string& S, std::string& Nome, std::string& Versao);

// Copies a local or network file to Destino (creating its folder, clearing
// the source's read-only attribute, replacing an existing Destino). False
// leaves message 14, the system text, or message 12 in UltimoErro.
[[nodiscard]] bool CopiarArquivoLocal(const std::string& Origem, const std::string& Destino);

// True when ClienteFTPAtual's folder lists Nome; otherwise raises vr::Exception
// with message 17 + " FTP: " + the server's address.
bool VerificarArquivoNoServidorFTP(const std::string& Nome);

}  // namespace vr
