#pragma once
// Server strings, small file helpers and the globals of the transfer unit.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/uvrUpdControles.h"

namespace vr {

class TFTPHandler;  // the transfer display's FTP handler
class ClienteFTP;   // the FTP client of one transfer

// Kinds of server strings, by their first characters (compared upper-cased).
bool EhFTP(std::string_view Texto);         // "FTP:" or "FTPPASSIVO:"
bool EhFTPPassivo(std::string_view Texto);  // "FTPPASSIVO:"
bool EhHTTP(std::string_view Texto);        // "HTTP:"
bool EhHTTPS(std::string_view Texto);       // "HTTPS:"
bool EhKVS(std::string_view Texto);         // "KVS:"

// Globals of the transfer unit. The controls are lent by a host window.
extern bool UsarProxy;
extern bool UsarLocalUpdatePrincipal;
extern bool UsarLocalUpdateAlternativo;
extern bool UsarLocalUpdateTerceiro;
extern IBarraProgresso* BarraProgressoTotal;
extern IBarraProgresso* BarraProgressoItem;
extern IRotulo* LabelTarefa;
extern IRotulo* LabelTaxaTransferencia;
extern IControle* ControleExtraTransferencia;
extern TFTPHandler* HandlerTransferenciaAtual;
extern ClienteFTP* ClienteFTPAtual;
extern std::int32_t TempoLimiteTransferencia;  // milliseconds
extern bool PermitirSSL2;
extern std::int32_t ContadorEventosProgresso;

// The start-up values of the transfer unit's globals.
void IniciarGlobaisTransferencia();

// Creates the folder of Arquivo with its parents. Does nothing and answers
// True while UltimoErro holds a text; on failure leaves message 14 in
// UltimoErro and answers False. Runs under SecaoCriticaArquivos.
bool CriarDiretorioArquivo(const std::string& Arquivo);

// Clears UltimoErro, then the read-only attribute of an existing file; on
// failure leaves the system text in UltimoErro and answers False.
bool RemoverSomenteLeitura(const std::string& Arquivo);

// True when Texto is neither empty nor "0" (a CRC value was given).
bool EstaPreenchido(std::string_view Texto);

// True when the path text Arquivo names an existing file (not a folder).
bool ArquivoExiste(const std::string& Arquivo);

// True when Arquivo is not the running program (compared upper-cased).
bool NaoEhProprioExecutavel(const std::string& Arquivo);

// Size (signed 32-bit decimal) and last-write time ("DD/MM/YYYY HH:MM:SS",
// UTC as stored) of a file; both empty when it is not found (hidden files and
// folders are not found).
void ObterInfoArquivo(const std::string& Arquivo, std::string& Tamanho, std::string& DataHora);

// CRC-32 of the whole file; throws vr::Exception when it cannot be opened.
std::uint32_t CalcularCRCArquivo(const std::string& Arquivo);

// The signed decimal text of a CRC value ("-873187034" for 0xCBF43926).
std::string TextoCRC(std::uint32_t CRC);

}  // namespace vr
