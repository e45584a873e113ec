// The loader's run: TvrUpdLoader.Execute and the steps it calls, apart from
// the database steps (uvrUpdLoader.cpp).
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appserver/uvrUpdConexaoVr4.h"
#include "core/tables/HandedOverLists.h"
#include "core/config/IniFile.h"
#include "core/text/TextLines.h"
#include "core/text/uvrFuncoes.h"
#include "core/system/uvrFuncoesAPI.h"
#include "core/config/uvrUpdConfig.h"
#include "core/system/uvrUpdConstante.h"
#include "core/system/uvrUpdEsperaChamador.h"
#include "core/log/uvrUpdException.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/config/uvrUpdIni.h"
#include "core/system/uvrUpdUtil.h"
#include "core/decision/uvrUpdVerificacao.h"
#include "loader/uvrUpdLoader.h"
#include "loader/uvrUpdLoaderStatus.h"
#include "platform/host_datetime.h"
#include "platform/host_forms.h"
#include "platform/host_processes.h"
#include "platform/host_session.h"
#include "platform/host_system.h"

namespace vr {

namespace {

// The executor's main window, whose presence means an update is running.
constexpr const char* kExecutorWindowClass = "TfvrUpdExecStatus";

// Compared after Maiusculas, so "/check", "/Check" and "/CHECK" all match.
bool IsCheckArgument(const std::string& Argumento) { return Maiusculas(Argumento) == "/CHECK"; }

}  // namespace

// Only a "/check" in the first position is dropped: the arguments /check, a, /CHECK give a blank
// and quoted a, then a blank and quoted /CHECK. No arguments give an empty string; otherwise the
// text starts with a blank, so callers can append it directly.
std::string TvrUpdLoader::PassedOnArguments() {
  const std::vector<std::string>& argumentos = platform::CommandLineParameters();
  std::string texto;
  for (std::size_t i = 0; i < argumentos.size(); ++i) {
    if (i == 0 && IsCheckArgument(argumentos[i])) continue;
    // Quoted so that the started program gets each argument exactly as the
    // loader got it, also one holding a double quote or ending in "\".
    texto += " " + platform::QuoteWindowsArgument(argumentos[i]);
  }
  return texto;
}

void TvrUpdLoader::Execute(bool VerificarCRC) {
  Log.Adicionar("INICIO - Execute...");
  Log.Adicionar("Verificando se o vrLoader já esta executando (TfvrUpdLoaderStatus)...");
  // A second loader is recognised by the status window class alone; in that case nothing is
  // started and only the log entries are written.
  if (platform::WindowClassExists(TfvrUpdLoaderStatus::kWindowClass)) {
    Log.AdicionarItem("O vrLoader já está executando. O sistema não será carregado.");
  } else {
    Log.AdicionarItem("O vrLoader não está executando. Executando o carregamento do sistema...");
    // Built before the window and the run, so the handler below can still read the offline setting
    // after a failure.
    const TvrZebIni zebIni;
    // The window goes at the end of the run, also when an error escapes the
    // error handler.
    const auto janela = std::make_unique<TfvrUpdLoaderStatus>();
    StatusForm = janela.get();
    // Declared after janela, so it is destroyed first: StatusForm becomes null before the window
    // is freed, and the member never points at a freed window.
    struct StatusFormReleaser {
      TfvrUpdLoaderStatus*& statusFormRef;
      ~StatusFormReleaser() { statusFormRef = nullptr; }
    } semJanela{StatusForm};

    StatusForm->AtualizeTarefa("Carregando o sistema");
    StatusForm->AtualizeVersao("Versão do loader: " + Versao);
    StatusForm->Show();
    // Lets the window appear and paint before the steps below start.
    platform::ProcessWaitingMessages();
    try {
      // Only std::exception and types derived from it are caught here; anything else leaves
      // Execute, with the window still released by the guards above.
      RunLoaderSteps(VerificarCRC);
    } catch (const std::exception& erro) {
      bool offline = false;
      try {
        offline = zebIni.UsaGravacaoOffline();
      } catch (const std::exception& recusa) {
        // A "zeb.ini" that cannot be read allows no offline recording; its
        // refusal goes into the run log, beside the error of the run, which
        // is the one shown.
        Log.AdicionarErro(recusa.what());
      }
      HandleRunError(erro, offline);
    }
  }
  Log.Adicionar("FIM - Execute");
}

// Every step reports its task to the window before it begins, so the window shows where the run
// stopped when an error leaves it.
void TvrUpdLoader::RunLoaderSteps(bool VerificarCRC) {
  StatusForm->AtualizeTarefa("Lendo a configuração da estação");
  AdicioneConfiguracaoEstacaoNoLog();
  StatusForm->AtualizeTarefa("Carregando as configurações do vrCFG.ini");
  CarregueConfiguracoesDoINI();
  StatusForm->AtualizeTarefa("Verificando as configurações do sistema");
  Log.AdicionarItem("Verificando se pode atualizar a estação...");
  // A station that may not update starts the client at once: no system code check, no requirements
  // and no wait for a running client.
  if (!PodeAtualizar) {
    Log.AdicionarItem("Não pode atualizar a estação");
    StatusForm->AtualizeTarefa("Executando o sistema");
    ExecuteSistema();
    return;
  }
  Log.AdicionarItem("Pode atualizar a estação");
  Log.AdicionarItem("Verificando as configurações do Loader...");
  // A negative code, for example "-5" in the configuration, stops the run here, before any
  // connection.
  if (CdSistema < 0) {
    throw TvrUpdException(
        "O código do sistema está vazio. Verifique se ele foi configurado no arquivo vrCfg.ini", Log);
  }
  Log.AdicionarItem("Sistema=" + std::to_string(CdSistema));
  Log.AdicionarItem("Sistema genérico=" + std::to_string(CdSistemaGenerico));
  Log.AdicionarItem("Local update=" + std::to_string(CdLocalUpdate));
  Log.AdicionarItem("Configurações do Loader OK");
  Log.AdicionarItem("Verificando o tipo de conexão (Local ou Remota)...");

  std::string requisitos;
  bool versionada = false;
  // In either branch each of the two calls opens its own connection, so a remote run contacts the
  // server, and its balancers, twice, and a local run opens the database three times counting the
  // RPC step.
  if (oUpdIni->TipoServidor()) {
    Log.AdicionarItem("Conexão remota. Pegado os dados de requisitos do S.A. VR4...");
    StatusForm->AtualizeTarefa("Buscando os requisitos do servidor de aplicação");
    PegueDadosRequisitosServidor(requisitos);
    versionada = TestarSeAtualizacaoVersionadaServidor();
    Log.AdicionarItem("Dados obtidos com sucesso.");
  } else {
    Log.AdicionarItem("Conexão local. Pegando os dados de requisitos do banco de dados...");
    StatusForm->AtualizeTarefa("Buscando os requisitos do banco de dados");
    PegueDadosRequisitosBanco(requisitos);
    versionada = TestarSeAtualizacaoVersionadaBanco();
    // Only the local mode writes the RPC settings into the configuration file.
    ConsulteParametrosRPC();
    Log.AdicionarItem("Dados pegos com sucesso.");
  }

  Log.AdicionarItem("Verificando a consistência dos requisitos...");
  // Either mode can end with empty text without raising an error of its own; it is refused here,
  // before the client is waited for.
  if (requisitos.empty()) {
    throw TvrUpdException(
        "Os dados necessários para verificar se o sistema está atualizado estão vazios. Causa: Desconhecida. "
        "Sistema: \"" +
            std::to_string(CdSistema) + "\".",
        Log);
  }
  Log.AdicionarItem("Requisitos OK");

  const std::string cliente = PegueCaminhoSistema();
  Log.Adicionar("Aguardando o encerramento da aplicação \"" + cliente + "\"...");
  {
    // The waiter lives only in this block, so its status callback, which writes to StatusForm,
    // cannot be called once the wait is over.
    TvrUpdEsperaChamador espera(cliente);
    espera.Reticencias = false;
    espera.OnStatus = [this](const std::string& Texto) { StatusForm->AtualizeTarefa(Texto); };
    espera.Aguardar();
  }
  Log.Adicionar("Aplicação encerrada");

  StatusForm->AtualizeTarefa("Verificando se o sistema está atualizado");
  Log.AdicionarItem("Criando oUpdVerificacao...");
  // Lives to the end of the run (its destruction is logged after the start
  // of the executor or the client), or until an error leaves the run.
  TvrUpdVerificacao verificacao(Log, LogAuxiliar, CdSistema, oUpdIni.get());
  // Must be set before the decision runs, which uses the same drives_ that was logged with the
  // station settings.
  verificacao.DataDrives = &drives_;
  Log.AdicionarItem("oUpdVerificacao criado com sucesso...");
  Log.AdicionarItem("Verificando a necessidade de atualização...");
  if (VerificarCRC) Log.AdicionarItem("(Verificação com checagem de integridade via CRC)");
  // The requirement text, the CRC choice and the versioned flag together decide whether the
  // executor or the client starts.
  const bool atualizar = verificacao.VerifiqueNecessidadeAtualizacao(requisitos, VerificarCRC, versionada);

  std::string exibicao;
  // Shown in the window only: each argument unquoted with a trailing blank, "/check" included; the
  // started program receives PassedOnArguments instead.
  for (const std::string& argumento : platform::CommandLineParameters()) exibicao += argumento + " ";
  if (atualizar) {
    Log.AdicionarItem("O Sistema deve ser atualizado. Atualizando o sistema...");
    StatusForm->AtualizeTarefa("Executando a atualização do sistema");
    StatusForm->AtualizeTarefa("Parâmetros recebidos pelo vrLoader: " + exibicao);
    // The versioned flag is passed on, so the executor receives "-v".
    ExecuteAtualizacao(versionada);
  } else {
    Log.AdicionarItem("O sistema já está atualizado.");
    StatusForm->AtualizeTarefa("Executando o sistema");
    StatusForm->AtualizeTarefa("Parâmetros recebidos pelo vrLoader: " + exibicao);
    ExecuteSistema();
  }
}

// For every error, the window shows the full log text, a message box shows the error unless the
// event loop is ending, and the window then stays up as a modal window.
void TvrUpdLoader::HandleRunError(const std::exception& Erro, bool UsaGravacaoOffline) {
  const std::string texto = "Houve um erro durante o carregamento do sistema. " + std::string(Erro.what());
  // A TvrUpdException has logged itself when it was raised.
  if (dynamic_cast<const TvrUpdException*>(&Erro) == nullptr) Log.AdicionarErro(texto);
  StatusForm->ExibaDetalhesErro(Log.Texto());
  // Checked before the offline choice: an unavailable local update shows its own text and never
  // starts the offline program, even when offline recording is allowed.
  if (dynamic_cast<const EvrLocalUpdateIndisponivel*>(&Erro) != nullptr) {
    StatusForm->AtualizeTarefa(Erro.what());
  } else if (UsaGravacaoOffline) {
    // On success ExecuteNoNet ends the event loop; a failed start raises out of this handler, past
    // the message box and the modal window.
    ExecuteNoNet();
  } else {
    StatusForm->AtualizeTarefa("Erro ao carregar o sistema.\rFavor entrar em contato com o administrador do sistema.");
  }
  // Once the offline program runs the loader is ending: the box and the
  // modal window close at once, without waiting for the user.
  if (!platform::EventLoopEnding()) {
    platform::CurrentDialogs().Message(platform::MessageKind::Error, NomeExecutavelSemExtensao(), texto);
  }
  // Hidden and then shown modally, so the window comes back as a modal one and this handler
  // returns only once it is closed.
  StatusForm->Hide();
  StatusForm->ShowModal();
}

void TvrUpdLoader::AdicioneConfiguracaoEstacaoNoLog() {
  Log.Adicionar("INICIO - AdicioneConfiguracaoEstacaoNoLog...");
  Log.AdicionarItem("Verificando identificação da máquina local... ");
  Log.AdicionarItem(" - IP : " + IPLocal());
  Log.AdicionarItem(" - Nome do computador : " + NomeCompletoComputador());
  Log.AdicionarItem("Verificando nome do usuário");
  Log.AdicionarItem(" - Usuário logado : " + UsuarioRede());
  Log.AdicionarItem("Verificando configurações regionais");
  Log.AdicionarItem(" - Configuracao de data : " + platform::ShortDateFormat());
  Log.AdicionarItem(" - Configuracao de hora : " + platform::ShortTimeFormat());
  Log.AdicionarItem("Verificando as pastas das unidades");
  // drives_ is also handed to the verification later as DataDrives.
  drives_.LogSettings(Log);
  Log.Adicionar("FIM - AdicioneConfiguracaoEstacaoNoLog");
}

void TvrUpdLoader::CarregueConfiguracoesDoINI() {
  Log.Adicionar("INICIO - CarregueConfiguracoesDoINI...");
  const std::string arquivo = oUpdConfig->ArquivoConfiguracao();
  // The configuration file must exist before any value is read from it.
  if (!FileExistsOnHost(arquivo)) throw TvrUpdException("O arquivo \"" + arquivo + "\" não existe.", Log);

  Log.AdicionarItem("Carregando local update do vrCFG.ini...");
  const std::string local = oUpdIni->LocalUpdate();
  // A blank or whitespace-only value keeps CdLocalUpdate at its current value, -1 unless set
  // earlier. For example, " 12 " becomes 12, while the log shows the untrimmed text.
  if (!Trim(local).empty()) {
    if (!ParseInteger(Trim(local), CdLocalUpdate)) {
      throw TvrUpdException(
          "Local de update é inválido. Esperado um número inteiro. Valor informado: \"" + local + "\".", Log);
    }
    Log.AdicionarItem("Novo local update: " + local);
  } else {
    Log.AdicionarItem("Nenhum local update setado no vrCFG.ini. Usando local update default.");
  }

  Log.AdicionarItem("Carregando CdSistema do vrCFG.ini...");
  const std::string sistema = oUpdIni->CdSistema();
  // Unlike the local update, a blank code is not skipped: it goes to ParseInteger as well, and a
  // refusal raises with the raw text.
  if (!ParseInteger(Trim(sistema), CdSistema)) {
    throw TvrUpdException("CdSistema é inválido. Esperado um número inteiro. Valor informado: \"" + sistema + "\".",
                          Log);
  }
  // Read last, after both codes are parsed, so even a station that may not update needs an
  // existing file, a valid local update and a valid system code.
  PodeAtualizar = oUpdIni->PodeAtualizar();

  // Only logged here: the transfer routines read these again themselves.
  LogTransferSettings(*oUpdIni, Log);
  Log.Adicionar("FIM - CarregueConfiguracoesDoINI");
}

// The application server and its balancers as "vrCFG.ini" names them.
struct TvrUpdLoader::ServerSettings {
  std::string name;
  std::string guid;
  std::string socketAddress;
  std::string url;
  // The connection kind, upper-cased.
  std::string kind;
  std::string balancerGuid;
  // The ";"-joined addresses and URLs of the balancers.
  std::string balancerAddresses;
  std::string balancerUrls;
  bool mayBalance = false;
};

// Conectado is left as the caller set it when Conexao is null; otherwise it returns true only
// after a connection succeeded, because the direct path raises on failure.
void TvrUpdLoader::ConfigurarConexaoServidorVr4(TvrUpdConexaoVr4* Conexao, bool& Conectado) {
  Log.Adicionar("INICIO - ConfigurarConexaoServidorVr4...");
  if (Conexao == nullptr) {
    Log.AdicionarItem("Objeto de conexão com servidor não foi criado...");
    return;
  }
  const ServerSettings settings = ReadServerSettings();
  Conectado = false;
  // The balancers are asked only when a balancer GUID is configured and balancing is allowed.
  if (!settings.balancerGuid.empty() && settings.mayBalance) {
    const std::optional<PeerString> balanced = AskTheBalancers(settings);
    // No answer, or a balanced server that gave no requirements, falls back to the direct
    // connection with the same settings; an answer without a server has already raised.
    if (balanced && ConnectToTheBalancedServer(*Conexao, settings, *balanced)) {
      Conectado = true;
      Log.Adicionar("FIM - ConfigurarConexaoServidorVr4");
      return;
    }
  }
  ConnectDirectly(*Conexao, settings);
  Conectado = true;
  Log.Adicionar("FIM - ConfigurarConexaoServidorVr4");
}

TvrUpdLoader::ServerSettings TvrUpdLoader::ReadServerSettings() {
  Log.AdicionarItem("Pegando informações do vrCFG.ini...");
  ServerSettings settings;
  settings.name = oUpdIni->NomeServidorVr4();
  settings.guid = oUpdIni->GuidServidorVr4();
  settings.socketAddress = oUpdIni->EnderecoIPVr4();
  settings.url = oUpdIni->EnderecoURLVr4();
  settings.kind = Maiusculas(oUpdIni->TipoConexaoVr4());
  settings.balancerGuid = oUpdIni->GUIDVRBalanceadorVR4();
  settings.balancerAddresses = oUpdIni->EnderecoIPVRBalanceadorVR4();
  settings.balancerUrls = oUpdIni->EnderecoURLVRBalanceadorVR4();
  Log.AdicionarItem("Informações pegas do vrCFG.ini com sucesso");
  // True only for "S" in either case: "s" gives true, and "SIM" gives false.
  settings.mayBalance = Maiusculas(oUpdIni->PodeBalancearVR4()) == "S";
  return settings;
}

std::optional<PeerString> TvrUpdLoader::AskTheBalancers(const ServerSettings& Settings) {
  bool encontrou = false, tempoEsgotado = false;
  PeerString resultado;
  {
    // The balancer connection lives only in this block; its result is moved out before the
    // connection is destroyed.
    TvrUpdConexaoVRBalanceador balanceador;
    balanceador.GUIDServidor = Settings.balancerGuid;
    balanceador.SetTipoConexao(Settings.kind);
    balanceador.TimeoutTesteRedeMs = oUpdIni->TimeoutTesteRede();
    balanceador.TimeoutSegundos = oUpdIni->TimeoutConexaoBalanceador();
    balanceador.StatusForm = StatusForm;
    balanceador.CdSistema = oUpdIni->CdSistema();
    // The address list, the URL list and the time limit go to AskBalancersInTurn; tempoEsgotado
    // reports whether the limit was reached and is only logged below.
    encontrou = AskBalancersInTurn(balanceador, Settings.balancerAddresses, Settings.balancerUrls,
                                       std::chrono::seconds(kBalancerTimeLimitSeconds), tempoEsgotado);
    resultado = std::move(balanceador.Resultado);
  }
  if (tempoEsgotado) {
    Log.AdicionarItem("Os balanceadores não responderam em " + std::to_string(kBalancerTimeLimitSeconds) +
                      " segundos: usando o servidor de aplicação do vrCFG.ini.");
  }
  // Running out of time does not raise: with no answer the caller connects directly, whereas an
  // answer with empty text raises instead of falling back.
  if (!encontrou) return std::nullopt;
  if (resultado.empty()) {
    throw TvrUpdException(
        "Erro ao acessar o servidor de aplicação. Causa: Não existe nenhum servidor de aplicação disponível.", Log);
  }
  return resultado;
}

// Fills the shared fields first, then replaces the server's GUID, socket address, URL and name
// with fields 3, 4, 5 and 1 of the ";"-separated answer.
bool TvrUpdLoader::ConnectToTheBalancedServer(TvrUpdConexaoVr4& Conexao, const ServerSettings& Settings,
                                              const PeerString& Balanced) {
  FillCommonFields(Conexao, Settings);
  // The answer's fields name the server: what the connection needs to
  // reach it, and its name.
  Conexao.GUIDServidor = Balanced.Field(";", 3).ForConnection();
  Conexao.EnderecoSocket = Balanced.Field(";", 4).ForConnection();
  Conexao.URL = Balanced.Field(";", 5).ForConnection();
  Conexao.NomeServidor = Balanced.Field(";", 1);
  // Connects and disconnects at once; success means the connection brought requirements. Errors
  // recorded on the connection are not checked here, so a failing balanced server leads to the
  // direct path.
  Conexao.Conectar();
  Conexao.Desconectar();
  return !Conexao.Requisitos.empty();
}

void TvrUpdLoader::ConnectDirectly(TvrUpdConexaoVr4& Conexao, const ServerSettings& Settings) {
  FillCommonFields(Conexao, Settings);
  Conexao.GUIDServidor = Settings.guid;
  Conexao.EnderecoSocket = Settings.socketAddress;
  Conexao.URL = Settings.url;
  Conexao.NomeServidor = PeerString(Settings.name);
  Conexao.Conectar();
  Conexao.Desconectar();
  // Checked in this order: not found, then time-out, then reported errors; the first that holds
  // raises.
  if (!Conexao.ServidorEncontrado()) {
    // A user name and password in the URL are not shown.
    std::string endereco;
    // SOCKET shows the socket address, plus the URL when one is set; HTTP shows only the URL; any
    // other kind leaves the parentheses empty.
    if (Settings.kind == "SOCKET") {
      endereco = Settings.url.empty() ? Settings.socketAddress
                                      : Settings.socketAddress + " ou " + WithoutCredentials(Settings.url);
    } else if (Settings.kind == "HTTP") {
      endereco = WithoutCredentials(Settings.url);
    }
    throw TvrUpdException("\r\nO computador do servidor de aplicação (" + endereco +
                              ") não foi encontrado na rede. Os motivos possíveis são:\r\n\r\n"
                              "  1) O seu computador está desconectado da rede. \r\n"
                              "  2) O computador do servidor de aplicação está desligado ou desconectado da rede.\r\n"
                              "  3) A rede está com problemas.\r\n\r\n"
                              "Por favor, contate o seu suporte de rede.",
                          Log);
  }
  if (Conexao.EstourouTempo()) {
    // The message reports the configured time-out of the application server, not a measured time.
    throw TvrUpdException("Erro ao acessar o servidor de aplicação. Causa: TimeOut. Tempo: " +
                              std::to_string(oUpdIni->TimeoutConexaoServidorAplicacao()) + " segundos.",
                          Log);
  }
  if (!Conexao.Erros.empty()) {
    throw TvrUpdException("Erro ao acessar o servidor de aplicação. Mensagem de erro: \"" + Conexao.Erros + "\".",
                          Log);
  }
}

// Shared by the balanced and direct paths; both use the application server's time-out, not the
// balancer's.
void TvrUpdLoader::FillCommonFields(TvrUpdConexaoVr4& Conexao, const ServerSettings& Settings) {
  Conexao.CdSistema = CdSistema;
  Conexao.CdSistemaGenerico = CdSistemaGenerico;
  Conexao.CdLocalUpdate = CdLocalUpdate;
  Conexao.Log = &Log;
  Conexao.SetTipoConexao(Settings.kind);
  Conexao.TimeoutTesteRedeMs = oUpdIni->TimeoutTesteRede();
  Conexao.TimeoutSegundos = oUpdIni->TimeoutConexaoServidorAplicacao();
  Conexao.StatusForm = StatusForm;
  Conexao.PodeBalancear = Settings.mayBalance;
}

void TvrUpdLoader::PegueDadosRequisitosServidor(std::string& Requisitos) {
  // Emptied first; it takes the connection's requirement text only when a connection is reported.
  Requisitos.clear();
  TvrUpdConexaoVr4 conexao;
  bool conectado = false;
  ConfigurarConexaoServidorVr4(&conexao, conectado);
  if (conectado) Requisitos = conexao.Requisitos;
}

bool TvrUpdLoader::TestarSeAtualizacaoVersionadaServidor() {
  TvrUpdConexaoVr4 conexao;
  bool conectado = false;
  ConfigurarConexaoServidorVr4(&conexao, conectado);
  // Uses a connection separate from the requirement step's; the flag is false when no connection
  // was reported.
  return conectado && conexao.AtualizacaoVersionada;
}

void TvrUpdLoader::ConsulteParametrosRPC() {
  Log.AdicionarItem("Consultar parâmetros RPC");
  bool controlarReconexao = false, consultarDispIDLocal = false;
  // The values are written even when reading them failed, in which case both are false; a copy of
  // the file is made before and after the write, and both names go to VerificarArquivosBackup.
  ConsulteParametrosRPCBanco(controlarReconexao, consultarDispIDLocal);
  oUpdIni->LogarAtributosArquivoINI();
  oUpdIni->CriarCopiaArquivoINI("vrCFG-antes-RPC.ini");
  oUpdIni->GravarConfiguracoesRPC(controlarReconexao, consultarDispIDLocal);
  oUpdIni->CriarCopiaArquivoINI("vrCFG-depois-RPC.ini");
  oUpdIni->VerificarArquivosBackup("vrCFG-antes-RPC.ini", "vrCFG-depois-RPC.ini");
}

std::string TvrUpdLoader::PegueCaminhoSistema() {
  // Used both as the client that is started and as the executor's first argument.
  return DiretorioAplicacao() + NomeExecutavelSemExtensao() + "APP.exe";
}

void TvrUpdLoader::ExecuteAtualizacao(bool Versionada) {
  Log.Adicionar("INICIO - ExecuteAtualizacao...");
  Log.AdicionarItem("Verificando se já não existe uma atualização em andamento...");
  // Refused while an executor window exists, before anything is started.
  if (platform::WindowClassExists(kExecutorWindowClass)) {
    throw TvrUpdException(
        "Não foi possível executar a atualização pois o sistema detectou que já existe uma atualização em "
        "andamento.",
        Log);
  }
  Log.AdicionarItem("Nenhuma atualização em andamento");
  const std::string programa = oUpdConfig->CaminhoExecutor();
  // For example, a versioned update with the arguments /check and x gives the quoted client path,
  // "-v" and the quoted x.
  std::string parametros = platform::QuoteWindowsArgument(PegueCaminhoSistema());
  if (Versionada) parametros += " \"-v\"";
  parametros += PassedOnArguments();
  Log.AdicionarItem("Executando : \"" + programa + "\" - Params : \"" + parametros + "\"");
  // The executor takes the lists only with the digests of what this run
  // wrote, handed to it alone.
  std::vector<std::string> repassados;
  // Only a non-empty entry is handed over; otherwise the executor gets an empty list.
  if (std::string listas = HandedOverListsEntry(); !listas.empty()) repassados.push_back(std::move(listas));
  // On a false return, UltimoErro holds the cause shown in the message.
  if (!ExecutarArquivo(programa, parametros, repassados)) {
    throw TvrUpdException(
        "Não foi possível executar a atualização pois ocorreu um erro ao executar o vrExec. Causa: \"" + UltimoErro +
            "\".",
        Log);
  }
  Log.AdicionarItem("Execução OK");
  Log.Adicionar("FIM - ExecuteAtualizacao");
}

void TvrUpdLoader::ExecuteSistema() {
  const std::string programa = PegueCaminhoSistema();
  Log.AdicionarItem("Executando o sistema de: \"" + programa + "\"");
  // "vrUpdate" always comes first, ahead of the passed-on arguments.
  if (!ExecutarArquivo(programa, "\"vrUpdate\"" + PassedOnArguments())) {
    throw TvrUpdException("Não foi possível executar o sistema. Causa: \"" + UltimoErro + "\".", Log);
  }
  Log.AdicionarItem("Execução OK");
}

void TvrUpdLoader::ExecuteNoNet() {
  // The offline program gets only "vrUpdate" and none of the loader's arguments; its path is the
  // loader's folder plus a fixed name.
  if (!ExecutarArquivo(DiretorioAplicacao() + "ZEBQM5NONETapp.exe", "\"vrUpdate\"")) {
    throw TvrUpdException("Não foi possível executar o noNet. Causa: \"" + UltimoErro + "\".", Log);
  }
  Log.AdicionarItem("Executou noNet");
  // Reached only after a successful start, so a failed start leaves the event loop running and
  // raises to the caller of the error handler.
  platform::EndEventLoop();
}

}  // namespace vr
