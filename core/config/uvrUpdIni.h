#pragma once
// Cached, logged access to the keys of the configuration file, the write of
// the remote-call settings, the backup copies around that write, and the
// offline flag of the client application's "zeb.ini".
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/IniFile.h"

namespace vr {

class TvrUpdConfig;
class TvrUpdLog;

// The most balancers a program takes from [vrBalanceador]: the numbers 1
// to 32 of "EnderecoIP" and "EnderecoURL". The section an application server
// sends keeps no more than these either (every later start reads it).
inline constexpr int kMaxBalancers = 32;

class TvrUpdIni {
 public:
  // Texts of the attribute lines, indexed by the attribute.
  static constexpr std::array<std::string_view, 2> TextoSimNao = {"Não", "Sim"};

  // Opens the configuration file of Config as it is named now (which
  // restores a parked "_vrCFG.ini"). The file is parsed once, at the first
  // key read (or taken from LidoAntes, when that read the same file), and
  // every getter reads from that parse until RereadIfReplaced finds
  // another file there; the writes of this object give it the parse of what
  // they wrote. Config must outlive the object.
  explicit TvrUpdIni(const TvrUpdConfig& Config, TvrUpdLog* LogInicial = nullptr,
                     const IniFile* LidoAntes = nullptr);

  // The run log of the program, not owned. While it is empty the getters
  // write no value lines and the writers and checks below write nothing.
  TvrUpdLog* Log = nullptr;

  // [VRUPDATE]
  // True for "REMOTO", False for "LOCAL" (any case); anything else throws
  // vr::Exception with the text of the invalid value.
  bool TipoServidor();
  std::string LocalUpdate();
  std::string CdSistema();
  // False only for "N" in any case.
  bool PodeAtualizar();
  bool UsaNomeComputador();
  std::string AliasVrUpdate();
  std::string ServerVrUpdate();
  std::string ProtocoloVrUpdate();  // "Protocolo", else "TipoBanco"
  std::int32_t MaximoTentativasDownload();
  std::int32_t TempoEsperaSegundosNovaTentativaDownload();
  std::string EnderecoProxy();
  std::int32_t PortaProxy();

  // [DataBaseName]: the VR4 layout when the section holds no key.
  bool UsaVr4();
  std::string AliasVr3();
  std::string EsquemaVr3();

  // [Servidor]
  std::string AliasSessaoServidorVr4();
  std::string NomeServidorVr4();
  std::string GuidServidorVr4();
  std::string EnderecoIPVr4();
  std::string EnderecoURLVr4();
  std::string TipoConexaoVr4();
  std::string PodeBalancearVR4();
  std::int32_t TimeoutConexaoBalanceador();        // seconds
  std::int32_t TimeoutConexaoServidorAplicacao();  // seconds
  std::int32_t TimeoutTesteRede();                 // milliseconds

  // The database section of Alias: "Database" for a blank alias, otherwise
  // "Database_" + Alias. Its getters keep one answer each, whatever the alias.
  static std::string SecaoDatabase(std::string_view Alias);
  std::string AliasVr4(std::string_view Alias);
  std::string EsquemaVr4(std::string_view Alias);
  std::string ServerDatabase(std::string_view Alias);
  std::string ProtocoloDatabase(std::string_view Alias);  // "Protocolo", else "TipoBanco"

  // [vrBalanceador]
  std::string GUIDVRBalanceadorVR4();
  // "EnderecoIP1", "EnderecoIP2", ... up to the first empty one (at most
  // kMaxBalancers of them), joined with ";".
  std::string EnderecoIPVRBalanceadorVR4();
  std::string EnderecoURLVRBalanceadorVR4();

  // Writes [RPC] "ControlarReconexao" and "ConsultarDispIDLocal" as "1" or
  // "0"; a write error reaches the caller.
  void GravarConfiguracoesRPC(bool ControlarReconexao, bool ConsultarDispIDLocal);
  // Replaces the whole configuration file with Conteudo; the getters read
  // the new text from then on. A write error reaches the caller.
  void RewriteFile(std::string_view Conteudo);
  // Replaces the section Secao of the configuration file with Linhas (the
  // application server's balancer section, IniFile::ReplaceSection); the
  // getters read the new text from then on. An error reaches the caller.
  void RewriteSection(std::string_view Secao, const std::vector<std::string>& Linhas);
  // Copies the configuration file to the "log\" folder beside it under Nome.
  // Never throws; a failed copy shows in the later comparison.
  void CriarCopiaArquivoINI(const std::string& Nome);
  void LogarAtributosArquivoINI();
  // Logs the age and attributes of Arquivo. Never throws.
  void LogarAtributosArquivo(const std::string& Arquivo);
  // Compares two copies in the "log\" folder beside the configuration file
  // line by line and deletes both when they are equal.
  void VerificarArquivosBackup(const std::string& NomeAntes, const std::string& NomeDepois);

  // When the configuration file is no longer the one parsed (a run installed
  // another over it), the getters read the new file from now on. True when
  // they do. One look at the file's status.
  bool RereadIfReplaced();

 private:
  // An item of the run log, when there is one.
  void Item(std::string_view Texto);
  // The value line of a getter, when there is a log.
  void LogarValor(std::string_view Getter, std::string_view Secao, std::string_view Chave,
                  std::string_view Valor);
  std::string ReadCachedText(std::string& Cache, std::string_view Secao, std::string_view Chave,
                       std::string_view Padrao = {});
  std::string ReadLoggedText(std::string& Cache, std::string_view Getter, std::string_view Secao,
                             std::string_view Chave, std::string_view Padrao = {});
  std::string ReadProtocol(std::string& Cache, std::string_view Secao);
  std::int32_t ReadCachedInteger(std::int32_t& Cache, std::string_view Secao, std::string_view Chave,
                                  std::int32_t Padrao);
  bool ReadYesNo(std::string& Cache, std::string_view Getter, std::string_view Chave);
  std::string ReadNumberedList(std::string& Cache, std::string_view Getter, std::string_view Chave);
  // Folder of the configuration file + "log\" + Nome.
  std::string CopyPath(const std::string& Nome) const;
  // The configuration file to write (sharing the getters' parse).
  IniFile Arquivo() const;

  const TvrUpdConfig& config_;
  IniFile ini_;

  // The answers of the getters, kept until the file is parsed again.
  struct CachedAnswers {
    std::string tipoServidor, localUpdate, cdSistema, podeAtualizar, usaNomeComputador;
    std::string aliasVrUpdate, serverVrUpdate, protocoloVrUpdate, enderecoProxy;
    std::string usaVr4, aliasVr3, esquemaVr3;
    std::string aliasSessaoServidorVr4, nomeServidorVr4, guidServidorVr4, enderecoIPVr4, enderecoURLVr4,
        tipoConexaoVr4, podeBalancearVR4;
    std::string aliasVr4, esquemaVr4, serverDatabase, protocoloDatabase;
    std::string guidVRBalanceador, enderecoIPVRBalanceador, enderecoURLVRBalanceador;
    std::int32_t maximoTentativasDownload = -1, tempoEsperaNovaTentativa = -1, portaProxy = -1;
    std::int32_t timeoutConexaoBalanceador = -1, timeoutConexaoServidorAplicacao = -1, timeoutTesteRede = -1;
  };
  CachedAnswers answers_;
};

// Created by StartSharedUnits (core/SharedUnits.h) on oUpdConfig.
extern std::unique_ptr<TvrUpdIni> oUpdIni;

// Logs, as both programs do at their start, the download settings of Ini
// (tries, pause between tries, proxy address and port) as items of Log; the
// transfer routines read them again themselves.
void LogTransferSettings(TvrUpdIni& Ini, TvrUpdLog& Log);

// The client application's "zeb.ini" beside the program, opened at each question.
class TvrZebIni {
 public:
  // True only when [NONET] "USAGRAVACAOOFFLINE" is exactly "S". A file past
  // kMaxConfigurationFile throws vr::Exception, unread.
  bool UsaGravacaoOffline() const;
};

}  // namespace vr
