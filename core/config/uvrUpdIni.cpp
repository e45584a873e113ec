/*
 * Reads the system's configuration through one IniFile and keeps each answer in a field of
 * answers_, so later calls do not touch the file. A text cache counts as unread while it is empty,
 * and an integer cache while it is -1. The logged getters write one line per call with passwords
 * hidden. RereadIfReplaced drops every answer when the file was replaced. Writes go through
 * Arquivo, whose object shares ini_'s parse, so the getters then read what was written. The
 * remaining helpers copy the configuration into log\, log its attributes and compare two copies.
 */
#include "core/config/uvrUpdIni.h"

#include <cerrno>
#include <cstdint>
#include <limits>

#include "core/text/TextLines.h"
#include "core/config/uvrUpdConfig.h"
#include "core/system/Exception.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/log/uvrUpdLog.h"
#include "core/system/uvrUpdUtil.h"
#include "core/system/HostPath.h"
#include "platform/host_datetime.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_replace.h"
#include "platform/host_file_status.h"
#include "platform/host_file_streams.h"
#include "platform/host_paths.h"
#include "platform/host_system.h"

namespace vr {

namespace {

// Section and key names of the configuration; IniFile compares them without regard to case, so
// these spellings match any case in the file.
constexpr std::string_view kVrUpdate = "VRUPDATE";
constexpr std::string_view kServerSectionName = "Servidor";
constexpr std::string_view kDataBaseName = "DataBaseName";
constexpr std::string_view kBalancerSectionName = "vrBalanceador";

// The same lines (CR LF, a lone CR and a lone LF end one), read one at a
// time: the copies are never split into one text per line.
bool SameLines(std::string_view a, std::string_view b) {
  TextLineCursor linhasA(a), linhasB(b);
  std::string_view linhaA, linhaB;
  for (;;) {
    const bool temA = linhasA.Next(linhaA);
    const bool temB = linhasB.Next(linhaB);
    // One text ran out of lines before the other, so their line counts differ.
    if (temA != temB) return false;
    if (!temA) return true;
    if (linhaA != linhaB) return false;
  }
}

}  // namespace

std::unique_ptr<TvrUpdIni> oUpdIni;

// When LidoAntes is given, IniFile may reuse its parse and skip a second read; the configuration
// is located once here and its path is kept in ini_.
TvrUpdIni::TvrUpdIni(const TvrUpdConfig& Config, TvrUpdLog* LogInicial, const IniFile* LidoAntes)
    : Log(LogInicial),
      config_(Config),
      ini_(LidoAntes != nullptr ? IniFile(Config.ArquivoConfiguracao(), *LidoAntes)
                                : IniFile(Config.ArquivoConfiguracao())) {}

void TvrUpdIni::LogarValor(std::string_view Getter, std::string_view Secao, std::string_view Chave,
                           std::string_view Valor) {
  // Without a log, neither the file name nor the masked value is built.
  if (Log == nullptr) return;
  // The name the file was opened under: asking the configuration again
  // would look the file up on the disk for every line logged.
  std::string item(platform::NamePart(ini_.Path()));
  // The line reads, for example, vrCFG.ini -> CdSistema (VRUPDATE,CdSistema): "12".
  item += " -> ";
  item += Getter;
  item += " (";
  item += Secao;
  item += ",";
  item += Chave;
  item += "): \"";
  // Server strings and URLs may carry a login: the line shows them as every
  // other text of the system does; the value used stays as read.
  item += HidePassword(std::string(Valor));
  item += "\"";
  Log->AdicionarItem(item);
}

std::string TvrUpdIni::ReadCachedText(std::string& Cache, std::string_view Secao, std::string_view Chave,
                                std::string_view Padrao) {
  // An empty answer is not kept: the next call reads the file again.
  if (Cache.empty()) Cache = ini_.ReadString(Secao, Chave, Padrao);
  return Cache;
}

std::string TvrUpdIni::ReadLoggedText(std::string& Cache, std::string_view Getter, std::string_view Secao,
                                      std::string_view Chave, std::string_view Padrao) {
  // The value is logged on every call, whether it came from the cache or from the file.
  const std::string valor = ReadCachedText(Cache, Secao, Chave, Padrao);
  LogarValor(Getter, Secao, Chave, valor);
  return valor;
}

std::string TvrUpdIni::ReadProtocol(std::string& Cache, std::string_view Secao) {
  if (Cache.empty()) {
    Cache = ini_.ReadString(Secao, "Protocolo");
    // TipoBanco is read only when Protocolo is absent or empty; when both are empty the cache
    // stays empty, and the next call reads both again.
    if (Cache.empty()) Cache = ini_.ReadString(Secao, "TipoBanco");
  }
  return Cache;
}

std::int32_t TvrUpdIni::ReadCachedInteger(std::int32_t& Cache, std::string_view Secao,
                                           std::string_view Chave, std::int32_t Padrao) {
  // A value of -1 in the file, or a default of -1, leaves the cache unread, so that key is read
  // again at every call.
  if (Cache == -1) Cache = ini_.ReadInteger(Secao, Chave, Padrao);
  return Cache;
}

bool TvrUpdIni::ReadYesNo(std::string& Cache, std::string_view Getter, std::string_view Chave) {
  const std::string valor = ReadLoggedText(Cache, Getter, kVrUpdate, Chave, "S");
  // One reading for every value, first call or cached: only "N" says no.
  return Maiusculas(valor) != "N";
}

std::string TvrUpdIni::ReadNumberedList(std::string& Cache, std::string_view Getter, std::string_view Chave) {
  if (Cache.empty()) {
    std::string lista;
    for (int n = 1; n <= kMaxBalancers; ++n) {
      const std::string valor = ini_.ReadString(kBalancerSectionName, std::string(Chave) + std::to_string(n));
      // The list stops at the first absent or empty number: with EnderecoIP1 and EnderecoIP2 set
      // and EnderecoIP3 missing, EnderecoIP4 is never read.
      if (valor.empty()) break;
      lista += valor;
      lista += ';';
    }
    // Drops the trailing separator, so two values give "a;b". An empty list leaves the cache
    // empty, and the next call reads the keys again.
    if (!lista.empty()) lista.pop_back();
    Cache = lista;
  }
  LogarValor(Getter, kBalancerSectionName, Chave, Cache);
  return Cache;
}

bool TvrUpdIni::TipoServidor() {
  // Any other content marks the answer as unread, so the default empty cache and an invalid value
  // read alike.
  if (answers_.tipoServidor != "REMOTO" && answers_.tipoServidor != "LOCAL") {
    const std::string valor = ini_.ReadString(kVrUpdate, "TipoServidor");
    const std::string tipo = Maiusculas(valor);
    // An invalid value throws and leaves the cache unset, so each later call reads the file and
    // throws again; "remoto" passes because it is upper-cased first.
    if (tipo != "REMOTO" && tipo != "LOCAL") {
      throw Exception(
          "Tipo de servidor (vrCFG.ini: Sessão VRUPDATE, Ident: TipoServidor) é inválido. Valor informado: \"" +
          valor + "\".");
    }
    answers_.tipoServidor = tipo;
  }
  LogarValor("TipoServidor", kVrUpdate, "TipoServidor", answers_.tipoServidor);
  return answers_.tipoServidor == "REMOTO";
}

std::string TvrUpdIni::LocalUpdate() {
  return ReadLoggedText(answers_.localUpdate, "LocalUpdate", kVrUpdate, "LocalUpdate");
}
std::string TvrUpdIni::CdSistema() { return ReadLoggedText(answers_.cdSistema, "CdSistema", kVrUpdate, "CdSistema"); }
bool TvrUpdIni::PodeAtualizar() { return ReadYesNo(answers_.podeAtualizar, "PodeAtualizar", "PodeAtualizar"); }
bool TvrUpdIni::UsaNomeComputador() {
  return ReadYesNo(answers_.usaNomeComputador, "UsaNomeComputador", "UsaNomeComputador");
}
std::string TvrUpdIni::AliasVrUpdate() { return ReadCachedText(answers_.aliasVrUpdate, kVrUpdate, "Alias"); }
std::string TvrUpdIni::ServerVrUpdate() { return ReadCachedText(answers_.serverVrUpdate, kVrUpdate, "Server"); }
std::string TvrUpdIni::ProtocoloVrUpdate() { return ReadProtocol(answers_.protocoloVrUpdate, kVrUpdate); }
std::int32_t TvrUpdIni::MaximoTentativasDownload() {
  return ReadCachedInteger(answers_.maximoTentativasDownload, kVrUpdate, "MaximoTentativasDownload", 1);
}
std::int32_t TvrUpdIni::TempoEsperaSegundosNovaTentativaDownload() {
  return ReadCachedInteger(answers_.tempoEsperaNovaTentativa, kVrUpdate, "TempoEsperaSegundosNovaTentativaDownload", 1);
}
std::string TvrUpdIni::EnderecoProxy() { return ReadCachedText(answers_.enderecoProxy, kVrUpdate, "EnderecoProxy"); }
std::int32_t TvrUpdIni::PortaProxy() { return ReadCachedInteger(answers_.portaProxy, kVrUpdate, "PortaProxy", 0); }

bool TvrUpdIni::UsaVr4() {
  if (answers_.usaVr4 != "VR3" && answers_.usaVr4 != "VR4") {
    // "VR3" when the DataBaseName section holds at least one key, otherwise "VR4"; unlike the
    // other getters this answer is not logged.
    answers_.usaVr4 = ini_.SectionExists(kDataBaseName) ? "VR3" : "VR4";
  }
  return answers_.usaVr4 == "VR4";
}
std::string TvrUpdIni::AliasVr3() { return ReadLoggedText(answers_.aliasVr3, "AliasVr3", kDataBaseName, "Alias"); }
std::string TvrUpdIni::EsquemaVr3() {
  return ReadLoggedText(answers_.esquemaVr3, "EsquemaVr3", kDataBaseName, "Esquema");
}

std::string TvrUpdIni::AliasSessaoServidorVr4() {
  return ReadLoggedText(answers_.aliasSessaoServidorVr4, "AliasSessaoServidorVr4", kServerSectionName, "Alias");
}
std::string TvrUpdIni::NomeServidorVr4() {
  return ReadLoggedText(answers_.nomeServidorVr4, "NomeServidorVr4", kServerSectionName, "nomeServidor");
}
std::string TvrUpdIni::GuidServidorVr4() {
  return ReadLoggedText(answers_.guidServidorVr4, "GuidServidorVr4", kServerSectionName, "GUIDServidor");
}
std::string TvrUpdIni::EnderecoIPVr4() {
  return ReadLoggedText(answers_.enderecoIPVr4, "EnderecoIPVr4", kServerSectionName, "enderecoIP");
}
std::string TvrUpdIni::EnderecoURLVr4() {
  return ReadLoggedText(answers_.enderecoURLVr4, "EnderecoURLVr4", kServerSectionName, "enderecoURL");
}
std::string TvrUpdIni::TipoConexaoVr4() {
  return ReadLoggedText(answers_.tipoConexaoVr4, "TipoConexaoVr4", kServerSectionName, "tipoconexao");
}
std::string TvrUpdIni::PodeBalancearVR4() {
  return ReadLoggedText(answers_.podeBalancearVR4, "PodeBalancearVR4", kServerSectionName, "PodeBalancear", "S");
}
std::int32_t TvrUpdIni::TimeoutConexaoBalanceador() {
  return ReadCachedInteger(answers_.timeoutConexaoBalanceador, kServerSectionName, "TimeoutConexaoBalanceador", 10);
}
std::int32_t TvrUpdIni::TimeoutConexaoServidorAplicacao() {
  return ReadCachedInteger(answers_.timeoutConexaoServidorAplicacao, kServerSectionName, "TimeoutConexaoServidorAplicacao", 60);
}

std::int32_t TvrUpdIni::TimeoutTesteRede() {
  constexpr std::int32_t kPadrao = 4000;
  if (answers_.timeoutTesteRede == -1) {
    std::int32_t segundos = 0;
    const std::int64_t milissegundos =
        ParseInteger(ini_.ReadString(kServerSectionName, "TimeoutTesteRede"), segundos) ? std::int64_t{segundos} * 1000 : kPadrao;
    // A number of seconds whose milliseconds do not fit is no valid time either.
    answers_.timeoutTesteRede = milissegundos < std::numeric_limits<std::int32_t>::min() ||
                                milissegundos > std::numeric_limits<std::int32_t>::max()
                            ? kPadrao
                            : static_cast<std::int32_t>(milissegundos);
  }
  return answers_.timeoutTesteRede;
}

std::string TvrUpdIni::SecaoDatabase(std::string_view Alias) {
  // An alias that trims to empty reads the section "Database"; any other alias is appended as
  // given: "Loja" reads "Database_Loja".
  return Trim(Alias).empty() ? std::string("Database") : "Database_" + std::string(Alias);
}
std::string TvrUpdIni::AliasVr4(std::string_view Alias) {
  // Each of these caches is one field for every alias: once filled, later calls return it whatever
  // Alias they pass, until RereadIfReplaced.
  return ReadLoggedText(answers_.aliasVr4, "AliasVr4", SecaoDatabase(Alias), "Alias");
}
std::string TvrUpdIni::EsquemaVr4(std::string_view Alias) {
  return ReadLoggedText(answers_.esquemaVr4, "EsquemaVr4", SecaoDatabase(Alias), "Esquema");
}
std::string TvrUpdIni::ServerDatabase(std::string_view Alias) {
  return ReadCachedText(answers_.serverDatabase, SecaoDatabase(Alias), "Server");
}
std::string TvrUpdIni::ProtocoloDatabase(std::string_view Alias) {
  return ReadProtocol(answers_.protocoloDatabase, SecaoDatabase(Alias));
}

std::string TvrUpdIni::GUIDVRBalanceadorVR4() {
  return ReadLoggedText(answers_.guidVRBalanceador, "GUIDVRBalanceadorVR4", kBalancerSectionName, "GUID");
}
std::string TvrUpdIni::EnderecoIPVRBalanceadorVR4() {
  return ReadNumberedList(answers_.enderecoIPVRBalanceador, "EnderecoIPVRBalanceadorVR4", "EnderecoIP");
}
std::string TvrUpdIni::EnderecoURLVRBalanceadorVR4() {
  return ReadNumberedList(answers_.enderecoURLVRBalanceador, "EnderecoURLVRBalanceadorVR4", "EnderecoURL");
}

bool TvrUpdIni::RereadIfReplaced() {
  // The caches are kept while the file is still the version that was parsed.
  if (!ini_.Refresh()) return false;
  // A fresh CachedAnswers replaces every cached answer together with the parse, so no getter keeps
  // a value of the old file.
  answers_ = CachedAnswers();
  return true;
}

void TvrUpdIni::Item(std::string_view Texto) {
  if (Log != nullptr) Log->AdicionarItem(Texto);
}

void TvrUpdIni::GravarConfiguracoesRPC(bool ControlarReconexao, bool ConsultarDispIDLocal) {
  Item("Escrevendo configurações de RPC no vrCFG.ini");
  const IniFile ini = Arquivo();
  // Each WriteString replaces the whole file: if the second one throws, the first key stays
  // written and the closing line is not logged.
  ini.WriteString("RPC", "ControlarReconexao", ControlarReconexao ? "1" : "0");
  ini.WriteString("RPC", "ConsultarDispIDLocal", ConsultarDispIDLocal ? "1" : "0");
  Item("Concluída configurações de RPC no vrCFG.ini");
}

// ReplaceWith also stores the new bytes as the parse, which ini_ shares when the path is the same.
void TvrUpdIni::RewriteFile(std::string_view Conteudo) { Arquivo().ReplaceWith(Conteudo); }

void TvrUpdIni::RewriteSection(std::string_view Secao, const std::vector<std::string>& Linhas) {
  Arquivo().ReplaceSection(Secao, Linhas);
}

IniFile TvrUpdIni::Arquivo() const {
  // The file the getters read, unless the configuration is now named
  // otherwise: what is written there is what they read next.
  const std::string arquivo = config_.ArquivoConfiguracao();
  // A copy of ini_ shares its parse, so its writes update what the getters read; under a new name,
  // a fresh IniFile is written, and ini_ does not see it.
  return arquivo == ini_.Path() ? ini_ : IniFile(arquivo);
}

std::string TvrUpdIni::CopyPath(const std::string& Nome) const {
  return std::string(platform::FolderPart(config_.ArquivoConfiguracao())) + "log\\" + Nome;
}

void TvrUpdIni::CriarCopiaArquivoINI(const std::string& Nome) {
  // Every failure, including path conversion, is logged and swallowed: a copy is never fatal to
  // the caller.
  try {
    const std::string arquivo = config_.ArquivoConfiguracao();
    const std::string copia = CopyPath(Nome);
    Item("Criando a cópia " + copia + " do arquivo " + arquivo);
    // The outcome is not looked at: a missing copy is reported by the
    // comparison that follows. A configuration past its bound is not read,
    // and this says why.
    std::string dados;
    platform::ReadFileInfo original;
    // Reads the bytes without following a link, up to kMaxConfigurationFile, and fills original
    // with the mode, owner, group and size used below.
    const int erro =
        platform::ReadFileNoFollow(HostPath(arquivo), dados, &original, kMaxConfigurationFile);
    if (erro == EFBIG) {
      throw Exception(ConfigurationTooLarge(arquivo, static_cast<std::uint64_t>(original.identity.size)));
    }
    // Any other read error leaves the copy unwritten, without a message.
    if (erro == 0) {
      // The copy lies in the log folder, which every user may write to, and
      // holds what the configuration holds (passwords too): it is no more
      // readable than the configuration itself.
      platform::ReplaceOptions opcoes;
      opcoes.sync = true;
      opcoes.role = platform::FileRole::ConfigurationCopy;
      opcoes.basis = platform::ModeBasis{true, original.mode, original.ownedByUser, false, original.group};
      platform::ReplaceResult resultado;
      // When the copy's name was a link, it is replaced rather than written through, and this is
      // logged.
      if (platform::ReplaceFileContents(HostPath(copia), dados, opcoes, &resultado) == 0 &&
          resultado.linkReplaced) {
        Item(ReplacedLinkText(copia));
      }
    }
  } catch (const std::exception& e) {
    Item(std::string("TvrUpdIni.CriarCopiaArquivoINI: ") + e.what());
  }
}

void TvrUpdIni::LogarAtributosArquivoINI() {
  const std::string arquivo = config_.ArquivoConfiguracao();
  if (FileExistsOnHost(arquivo)) {
    LogarAtributosArquivo(arquivo);
  } else {
    Item("O arquivo " + arquivo + " NÃO existe.");
  }
}

void TvrUpdIni::LogarAtributosArquivo(const std::string& Arquivo) {
  Item("Propriedades do arquivo " + Arquivo);
  try {
    platform::FileStatus estado;
    if (const int erro = platform::StatFile(HostPath(Arquivo), estado); erro != 0) {
      // A status that cannot be read ends the attribute lines here, and the catch below logs why.
      throw Exception("Não foi possível ler as propriedades do arquivo: " + MensagemErroSistema(erro));
    }
    // The age at the two-second precision of the file dates the system
    // reports, in the workstation's date and time forms.
    platform::CivilTime idade = platform::LocalFromUnix(estado.lastWriteUnix);
    // Rounds down to an even second: 10:15:37 is logged as 10:15:36.
    idade.second -= idade.second % 2;
    Item("FileAge: " + platform::DateTimeText(idade));
    // This host keeps no archive or system attribute: a file never has them.
    Item("ReadOnly: " + std::string(TextoSimNao[estado.readOnly]));
    Item("Archive: " + std::string(TextoSimNao[false]));
    Item("System: " + std::string(TextoSimNao[false]));
    Item("Hidden: " + std::string(TextoSimNao[estado.hidden]));
  } catch (const std::exception& e) {
    Item(std::string("TvrUpdIni.LogarAtributosArquivo: ") + e.what());
  }
}

void TvrUpdIni::VerificarArquivosBackup(const std::string& NomeAntes, const std::string& NomeDepois) {
  Item("Verificando os arquivos de backup...");
  const std::string copias[2] = {CopyPath(NomeAntes), CopyPath(NomeDepois)};
  std::string conteudos[2];
  for (int i = 0; i < 2; ++i) {
    // Both copies must exist before any is read; when one is missing, both are kept.
    if (!FileExistsOnHost(copias[i])) {
      Item("O arquivo de backup " + copias[i] + " não existe.");
      return;
    }
  }
  for (int i = 0; i < 2; ++i) {
    // The copies lie in log\, which every user may write: one larger than a
    // configuration is read is not read either, and is kept, as copies that
    // differ are (so is one that cannot be read).
    const int erro =
        platform::ReadFileNoFollow(HostPath(copias[i]), conteudos[i], nullptr, kMaxConfigurationFile);
    if (erro == EFBIG) {
      Item("O arquivo de backup " + copias[i] + " tem mais de " + std::to_string(kMaxConfigurationFile) +
           " bytes e não foi comparado.");
      return;
    }
    // An unreadable copy keeps both copies, like copies that differ, so they are compared again at
    // the next start.
    if (erro != 0) {
      Item("TvrUpdIni.VerificarArquivosBackup: Erro ao ler o arquivo de backup " + copias[i] + ": " +
           MensagemErroSistema(erro));
      return;
    }
  }
  // Only the lines are compared, not their endings: "a\r\nb" equals "a\nb".
  if (SameLines(conteudos[0], conteudos[1])) {
    Item("Os arquivos de backup são iguais e serão removidos.");
    // Best effort: a copy that stays is compared again at the next start.
    for (const std::string& copia : copias) (void)platform::RemoveFile(HostPath(copia));
  } else {
    Item("Os arquivos de backup são diferentes.");
  }
}

bool TvrZebIni::UsaGravacaoOffline() const {
  // A new IniFile parses zeb.ini at every call; only an exact upper-case "S" means yes, because
  // this value is not upper-cased.
  return IniFile(DiretorioAplicacao() + "zeb.ini").ReadString("NONET", "USAGRAVACAOOFFLINE") == "S";
}

void LogTransferSettings(TvrUpdIni& Ini, TvrUpdLog& Log) {
  Log.AdicionarItem("Carregando MaximoTentativasDownload do vrCFG.ini...");
  // Each getter fills its cache here, so this logging also fixes the values later calls return.
  Log.AdicionarItem("MaximoTentativasDownload: " + std::to_string(Ini.MaximoTentativasDownload()));
  Log.AdicionarItem("Carregando TempoEsperaSegundosNovaTentativaDownload do vrCFG.ini...");
  Log.AdicionarItem("TempoEsperaSegundosNovaTentativaDownload: " +
                    std::to_string(Ini.TempoEsperaSegundosNovaTentativaDownload()) + " segundos");
  Log.AdicionarItem("Carregando EnderecoProxy do vrCFG.ini...");
  // The proxy address may hold a login, so it is masked like the other logged values.
  Log.AdicionarItem("EnderecoProxy: " + HidePassword(Ini.EnderecoProxy()));
  Log.AdicionarItem("Carregando PortaProxy do vrCFG.ini...");
  Log.AdicionarItem("PortaProxy: " + std::to_string(Ini.PortaProxy()));
}

}  // namespace vr
