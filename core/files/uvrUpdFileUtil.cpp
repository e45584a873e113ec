/*
 * Holds the transfer unit's globals with their start-up values, sorts server strings by prefix,
 * and wraps host-file chores for the update engine: creating a file's folder, clearing read-only,
 * reading status, size and time, and computing a file's CRC-32. Path texts reach the host through
 * HostPath, whose three-argument form also reports a missing name and the status it saw;
 * FileStatusOf builds on it and feeds FileExistsOnHost and ObterInfoArquivo. The routines that
 * write UltimoErro hold SecaoCriticaArquivos while they do. Every CRC is read through ReadFileCrc,
 * whose open error number RegularFileCrc sorts into not-the-file and failure.
 */
#include "core/files/uvrUpdFileUtil.h"

#include <cerrno>
#include <iostream>
#include <memory>
#include <mutex>

#include "core/files/Common.h"
#include "core/text/DateTimeText.h"
#include "core/text/TextLines.h"
#include "core/system/uvrUpdConstante.h"
#include "core/system/Exception.h"
#include "core/system/uvrUpdTranslator.h"
#include "core/system/uvrUpdUtil.h"
#include "core/system/HostPath.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_open.h"
#include "platform/host_file_status.h"
#include "platform/host_file_streams.h"
#include "platform/host_paths.h"
#include "platform/host_system.h"

namespace vr {

bool UsarProxy = true;
bool UsarLocalUpdatePrincipal = true;
bool UsarLocalUpdateAlternativo = true;
bool UsarLocalUpdateTerceiro = true;
IProgressBar* BarraProgressoTotal = nullptr;
IProgressBar* BarraProgressoItem = nullptr;
ILabel* LabelTarefa = nullptr;
ILabel* LabelTaxaTransferencia = nullptr;
IControl* ControleExtraTransferencia = nullptr;
TransferHandler* HandlerTransferenciaAtual = nullptr;
FtpClient* ClienteFTPAtual = nullptr;
std::int32_t TempoLimiteTransferencia = 60000;
bool PermitirSSL2 = true;
std::int32_t ContadorEventosProgresso = 0;
std::string HttpsTrustedAuthorities;

std::string UnreadFileText(const std::string& Arquivo, const std::string& Motivo) {
  return "O arquivo \"" + Arquivo + "\" não foi lido: " + Motivo + ".";
}

std::string TooLargeReason(std::uint64_t Tamanho, std::uint64_t Limite) {
  return "tem " + std::to_string(Tamanho) + " bytes, mais que o limite de " + std::to_string(Limite) + " bytes";
}

// Puts the transfer state back to its start-up values: no current client or handler, no error
// text, counter zero, a timeout of 60000 ms and every Usar/Permitir flag set. The lent control
// pointers and HttpsTrustedAuthorities keep whatever they hold.
void StartTransferGlobals() {
  ClienteFTPAtual = nullptr;
  HandlerTransferenciaAtual = nullptr;
  UltimoErro.clear();
  ContadorEventosProgresso = 0;
  TempoLimiteTransferencia = 60000;
  UsarProxy = true;
  UsarLocalUpdatePrincipal = true;
  PermitirSSL2 = true;
  UsarLocalUpdateAlternativo = true;
  UsarLocalUpdateTerceiro = true;
}

// The passive prefix must be tested on its own: "FTPPASSIVO:" has "P" where "FTP:" has ":", so the
// plain test alone would not match it.
bool EhFTP(std::string_view Texto) { return StartsWithUpperCase(Texto, "FTP:") || IsPassiveFtp(Texto); }
bool IsPassiveFtp(std::string_view Texto) { return StartsWithUpperCase(Texto, "FTPPASSIVO:"); }
bool EhHTTP(std::string_view Texto) { return StartsWithUpperCase(Texto, "HTTP:"); }
bool EhHTTPS(std::string_view Texto) { return StartsWithUpperCase(Texto, "HTTPS:"); }
bool EhKVS(std::string_view Texto) { return StartsWithUpperCase(Texto, "KVS:"); }

bool CriarDiretorioArquivo(const std::string& Arquivo) {
  platform::ReentrantGuard guarda(SecaoCriticaArquivos());
  // While an earlier step's error text is pending, nothing is done and the answer is True, so that
  // text stays.
  if (!UltimoErro.empty()) return true;
  const std::string pasta(platform::FolderPart(Arquivo));
  if (pasta.empty()) return true;
  const std::string pastaHost = HostPath(pasta);
  platform::FileStatus estado;
  // An existing folder needs nothing; a file of that name falls through to CreateFolders, whose
  // error is then reported.
  if (platform::StatFile(pastaHost, estado) == 0 && estado.isDirectory) return true;
  if (const int erro = platform::CreateFolders(pastaHost); erro != 0) {
    std::string semBarra = pasta;
    // Only one trailing separator is dropped from the name in the message, so "C:\app\" is
    // reported as "C:\app"; a lone "\" stays as it is.
    if (semBarra.size() > 1 && (semBarra.back() == '\\' || semBarra.back() == '/')) semBarra.pop_back();
    UltimoErro = Traduzir(14, semBarra, MensagemErroSistema(erro));
    return false;
  }
  return true;
}

bool RemoverSomenteLeitura(const std::string& Arquivo) {
  platform::ReentrantGuard guarda(SecaoCriticaArquivos());
  // Cleared first, so a True answer always leaves UltimoErro empty.
  UltimoErro.clear();
  // The look-up of the name gives the file's own status when it found it.
  bool ausente = false;
  platform::FileStatus estado;
  const std::string caminho = HostPath(Arquivo, ausente, estado);
  if (ausente) return true;
  // When the look-up kept no status, a no-follow stat takes it; a failed stat counts as nothing
  // there, and the answer is True.
  if (!estado.exists && platform::StatFileNoFollow(caminho, estado) != 0) return true;
  // A link has no attribute of its own, and what it points to is not ours.
  if (!estado.readOnly) return true;
  if (const int erro = platform::SetReadOnly(caminho, false); erro != 0) {
    UltimoErro = MensagemErroSistema(erro);
    return false;
  }
  return true;
}

bool EstaPreenchido(std::string_view Texto) { return !Texto.empty() && Texto != "0"; }

bool FileStatusOf(const std::string& Arquivo, platform::FileStatus& Estado, std::string& Host) {
  // A name the look-up did not find under any case is not there, and what
  // it saw is the file itself unless it is a link: no second look at either.
  bool ausente = false;
  Host = HostPath(Arquivo, ausente, Estado);
  if (ausente) {
    // Reset so the caller sees a default status for a missing name.
    Estado = platform::FileStatus{};
    return false;
  }
  if (Estado.exists && !Estado.isLink) return true;
  // A link, or a name the look-up kept no status for, is stat'ed, following the link; a link whose
  // target is gone therefore answers false.
  return platform::StatFile(Host, Estado) == 0;
}

bool FileExistsOnHost(const std::string& Arquivo) {
  platform::FileStatus estado;
  std::string host;
  return FileStatusOf(Arquivo, estado, host) && !estado.isDirectory;
}

bool NaoEhProprioExecutavel(const std::string& Arquivo) {
  const std::string proprio = Maiusculas(platform::ExecutablePath());
  // Both the text as given and its host path are compared, upper-cased, so either spelling of the
  // running program, in any case, is caught.
  return Maiusculas(Arquivo) != proprio && Maiusculas(HostPath(Arquivo)) != proprio;
}

void ObterInfoArquivo(const std::string& Arquivo, std::string& Tamanho, std::string& DataHora) {
  platform::ReentrantGuard guarda(SecaoCriticaArquivos());
  Tamanho.clear();
  DataHora.clear();
  // The empty name, or one of only spaces, leaves both texts empty without touching the file
  // system.
  if (Arquivo.find_first_not_of(' ') == std::string::npos) return;
  platform::FileStatus estado;
  std::string host;
  // Folders, devices and hidden files are treated as not found.
  if (!FileStatusOf(Arquivo, estado, host) || !estado.isRegular || estado.hidden) return;
  // The stored size as the system keeps it: a signed 32-bit number.
  Tamanho = std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(estado.size)));
  DataHora = DateTimeTextOf(platform::UtcFromUnix(estado.lastWriteUnix));
}

namespace {

// The CRC-32 of the regular file Arquivo, opened by the platform layer's
// one open; 0 or the error number of the open.
int ReadFileCrc(const std::string& Arquivo, std::uint32_t& CRC) {
  // The stream is owned here and closed when it leaves scope, also when CRC32Stream throws.
  std::unique_ptr<std::iostream> arquivo;
  if (const int erro = platform::OpenStream(HostPath(Arquivo), platform::OpenPolicy{}, arquivo); erro != 0) {
    return erro;
  }
  // CRC is written only after a successful open, so on an error the caller's value keeps what it
  // had.
  CRC = CRC32Stream(*arquivo);
  return 0;
}

[[noreturn]] void ThrowOpenError(const std::string& Arquivo, int Erro) {
  throw Exception("Não foi possível abrir o arquivo \"" + Arquivo + "\". " + MensagemErroSistema(Erro));
}

}  // namespace

std::optional<std::uint32_t> RegularFileCrc(const std::string& Arquivo) {
  std::uint32_t crc = 0;
  const int erro = ReadFileCrc(Arquivo, crc);
  // A link, a pipe, a socket (refused by the open itself), a folder or a
  // device, or nothing at all: not the file.
  if (erro == ELOOP || erro == EINVAL || erro == ENXIO || erro == EISDIR || erro == ENOENT || erro == ENOTDIR) {
    return std::nullopt;
  }
  // Any other open error, such as EACCES, is a real failure and throws with the system text.
  if (erro != 0) ThrowOpenError(Arquivo, erro);
  return crc;
}

std::uint32_t CalcularCRCArquivo(const std::string& Arquivo) {
  std::uint32_t crc = 0;
  // Unlike RegularFileCrc, every open error throws, a missing file included.
  if (const int erro = ReadFileCrc(Arquivo, crc); erro != 0) ThrowOpenError(Arquivo, erro);
  return crc;
}

// The bits are read as signed: 0xCBF43926 is 3421780262, above 0x7FFFFFFF, so it prints as
// 3421780262 - 4294967296 = -873187034.
std::string CrcText(std::uint32_t CRC) { return std::to_string(static_cast<std::int32_t>(CRC)); }

}  // namespace vr
