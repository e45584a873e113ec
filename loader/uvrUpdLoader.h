#pragma once
// The loader's main object: the whole run of the loader, from the refusal of
// a second loader to the start of the executor or of the client program.
// It shows the status window, logs the workstation, reads the
// configuration, gets the requirement text from the client database (LOCAL)
// or from the application server (REMOTO), waits until the client program
// has ended, runs the update decision and starts the executor when work
// remains, the client otherwise. Every failure ends in one error handler that
// shows it and, when the client allows offline recording, starts the
// client's offline program. The run log goes on top of "log\vrVerify.log"
// when the object is destroyed.
//
// The database steps open their own connection each, log in with the
// loader's login, then with the login that the database keeps in
// "esegConexao", and close it again in every case.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "core/config/DriveFolders.h"
#include "core/log/uvrUpdClasseBasica.h"
#include "core/log/uvrUpdLog.h"
#include "core/text/PeerText.h"

namespace vr {

class TvrDatabase;
class TvrQuery;
class TvrUpdConexaoVr4;
class TfvrUpdLoaderStatus;

// The settings that hold the loader's first database login, and their
// defaults. Neither value is ever logged.
inline constexpr const char* kSettingDatabaseUser = "VRUPDATE_DATABASE_USER";
inline constexpr const char* kDefaultDatabaseUser = "gziypeyg";
inline constexpr const char* kSettingDatabasePassword = "VRUPDATE_DATABASE_PASSWORD";
inline constexpr const char* kDefaultDatabasePassword = "quivertm";

// The loader's logs, made before its base class takes them.
struct LoaderLogs {
  TvrUpdLog ExecutionLog;
  TvrUpdLog AuxiliaryRunLog;
};

class TvrUpdLoader : private LoaderLogs, public TvrUpdClasseBasica {
 public:
  // The run log and the auxiliary log, the system code -1; the loader's own
  // program file chooses the record layouts; the configuration getters log
  // into the run log from now on; the log folder is made when missing.
  TvrUpdLoader();
  // Saves the run log on top of "log\vrVerify.log".
  ~TvrUpdLoader() override;

  // The first login of each database connection (the main block sets it).
  std::string Usuario;
  std::string Senha;
  // The file version of the loader's program file ("4.0.8.7").
  std::string Versao;
  bool PodeAtualizar = true;
  std::int32_t CdSistemaGenerico = -1;
  // -1: the system's default update location.
  std::int32_t CdLocalUpdate = -1;
  // The status window while Execute runs.
  TfvrUpdLoaderStatus* StatusForm = nullptr;

  // The whole run. Errors of the run are shown and end it; only a failed
  // start of the offline program, raised from within the error handler,
  // reaches the caller.
  void Execute(bool VerificarCRC);

  void AdicioneConfiguracaoEstacaoNoLog();
  // The local-update code, the system code and PodeAtualizar; logs the
  // download settings.
  void CarregueConfiguracoesDoINI();
  // Fills and runs Conexao, through the balancer when one is configured and
  // balancing is allowed; Conectado tells whether it answered. Failures of
  // the direct connection raise TvrUpdException.
  void ConfigurarConexaoServidorVr4(TvrUpdConexaoVr4* Conexao, bool& Conectado);
  void PegueDadosRequisitosServidor(std::string& Requisitos);
  bool TestarSeAtualizacaoVersionadaServidor();
  // LOCAL mode: the two remote-call settings of the database into [RPC] of
  // the configuration file, with copies of the file before and after.
  void ConsulteParametrosRPC();
  // The client program: the loader's folder + its name up to the first "."
  // + "APP.exe".
  std::string PegueCaminhoSistema();
  // Starts the executor with the client's path ("-v" when versioned) and the
  // passed-on arguments; refused while an executor window exists.
  void ExecuteAtualizacao(bool Versionada);
  // Starts the client with "vrUpdate" and the passed-on arguments.
  void ExecuteSistema();
  // Starts the client's offline program with "vrUpdate" and asks the
  // program to end.
  void ExecuteNoNet();

  // Reads the database settings of "vrCFG.ini" (VR3 or VR4 layout), sets
  // Database up and connects it: first with Usuario and Senha, then with the
  // login of "esegConexao" when that table has a row. Missing settings raise
  // TvrUpdException before any connection; a failed connection, login query,
  // decipher or second login raises message 66.
  void ConfigurarConexaoComBanco(TvrDatabase* Database);
  // The requirement text in the layout of the loader's generation; message
  // 67 when the readers report an error.
  void PegueDadosRequisitosBanco(std::string& Requisitos);
  bool TestarSeAtualizacaoVersionadaBanco();
  // Both False when anything fails (nothing is raised); a value read before
  // a failure stays.
  void ConsulteParametrosRPCBanco(bool& ControlarReconexao, bool& ConsultarDispIDLocal);
  // The key of "ruziConfigServidor" is "TRUE" in any letter case; a missing
  // key is False. Query is connected.
  bool LeiaParametroServidor(TvrQuery& Query, const std::string& Chave);
  // The table qualified with the configured schema.
  std::string NomeTabelaComEsquema(const std::string& Tabela);

 private:
  struct ServerSettings;
  struct DatabaseSettings;

  // The steps of ConfigurarConexaoServidorVr4: the settings of the server
  // and its balancers; the balancers' answer, when one answered (an answer
  // that names no server raises TvrUpdException); the balanced server, true
  // when it gave requirements; the server of the settings, whose failures
  // raise TvrUpdException; and the fields both connections share.
  ServerSettings ReadServerSettings();
  std::optional<PeerString> AskTheBalancers(const ServerSettings& Settings);
  bool ConnectToTheBalancedServer(TvrUpdConexaoVr4& Conexao, const ServerSettings& Settings,
                                  const PeerString& Balanced);
  void ConnectDirectly(TvrUpdConexaoVr4& Conexao, const ServerSettings& Settings);
  void FillCommonFields(TvrUpdConexaoVr4& Conexao, const ServerSettings& Settings);

  // The steps of ConfigurarConexaoComBanco: the settings of either layout,
  // checked before any connection; the database set up with the first
  // login; connected, then with the login of "esegConexao".
  DatabaseSettings ReadVr3DatabaseSettings();
  DatabaseSettings ReadVr4DatabaseSettings();
  void CheckDatabaseSettings(const DatabaseSettings& Settings);
  void SetUpDatabase(TvrDatabase& Database, const DatabaseSettings& Settings);
  void ConnectWithTheStoredLogin(TvrDatabase& Database, TvrQuery& Query, const DatabaseSettings& Settings);

  // The schema of the layout in force.
  std::string Esquema();
  // The error handler of Execute.
  void HandleRunError(const std::exception& Erro, bool UsaGravacaoOffline);
  // The run between the window's appearance and the start of a program.
  void RunLoaderSteps(bool VerificarCRC);
  // The command-line arguments for the started program: each one quoted,
  // after a blank; a first "/check" (any case) is left out.
  static std::string PassedOnArguments();

  // The drives and the network root named in the run log.
  DriveFolders drives_;
};

}  // namespace vr
