#pragma once
// The loader's connection objects: the application server
// (TvrUpdConexaoVr4) and a balancer (TvrUpdConexaoVRBalanceador). Both reach
// their server the same way: reachability probes, a socket or HTTP(S)
// connection with one retry over HTTP, and the remote work on a worker
// thread under a time limit.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/uvrSCONNECT.h"
#include "core/text/PeerText.h"
#include "core/log/uvrUpdLog.h"

namespace vr {

// The loader window's task text, written before each attempt.
class TaskLabel {
 public:
  virtual ~TaskLabel() = default;
  // Shows the text and repaints it at once.
  virtual void ShowTask(const std::string& Texto) = 0;
};

// TCP connect test: False only when the connect times out; a refused
// connection or a name that does not resolve counts as an answer.
class TPing {
 public:
  static bool Testar(const std::string& Endereco, int TimeoutMs, int Porta);
};

// HTTPS GET on a thread of its own, polled every 500 ms up to TimeoutMs:
// status 200, 403 or 500 is reachable.
bool TestarURLHTTPS(const std::string& URL, int TimeoutMs);

// The threads of the attempts and probes that have not ended yet: a worker
// or probe that was given up may still run. Those that have ended are
// joined first, so that at 0 none of them is still on its way out (freeing
// its thread's state in the C library) while the process ends. A program
// that ends while one runs must end without tearing down its static objects
// and the libraries' state (the TLS library's above all) under that thread.
std::size_t ConnectionThreadsRunning();

// What an attempt asks of the host: the time, a wait until a moment, and
// the two network tests (TPing::Testar and TestarURLHTTPS). The programs
// never change it; a test swaps entries through an AttemptCallsOverride,
// which puts them back, to record what an attempt hands them and to answer
// in their place. Only the caller's thread uses it.
struct AttemptCalls {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::steady_clock::time_point)> sleepUntil;
  std::function<bool(const std::string& address, int timeoutMs, int port)> testTcp;
  std::function<bool(const std::string& url, int timeoutMs)> testHttps;
};
// The table in use: the host's own unless a test has swapped some.
const AttemptCalls& CurrentAttemptCalls();

class AttemptCallsOverride {
 public:
  AttemptCallsOverride();
  ~AttemptCallsOverride();
  AttemptCallsOverride(const AttemptCallsOverride&) = delete;
  AttemptCallsOverride& operator=(const AttemptCallsOverride&) = delete;

  AttemptCalls& Calls();

 private:
  AttemptCalls saved_;
};

// The parts of a server URL: probe URL, connection URL, host part (with its
// port suffix) and the port of the TCP fallback probe. A port suffix that
// is not a number raises vr::Exception.
struct ServerUrlParts {
  std::string urlScheme, hostPart, pathPart, probeUrl, connectionUrl;
  // The host of the TCP probe: the host part without user, password and port.
  std::string host;
  int tcpProbePort = 211;
};
ServerUrlParts SplitServerUrl(const std::string& URL);

// A URL without the user name and password it may carry: texts that reach
// the run log or the screen never show them.
std::string WithoutCredentials(const std::string& URL);

// The text of a connection that could not be opened, five lines: the
// server's name and GUID, its URL (without credentials) or socket address,
// and `Mensagem`. The name, GUID and address may come from a balancer's
// answer: each is shown as every peer's text is.
std::string ConnectionFailureText(const TStreamedConnection& Conexao, const std::string& Mensagem);

// The section of the configuration that the application server rewrites.
inline constexpr std::string_view kBalancerSection = "vrBalanceador";

// The lines of the [vrBalanceador] section a server sent, below its header,
// as the configuration keeps them: only the section's own keys (GUID,
// EnderecoIPn, EnderecoURLn with n from 1 to kMaxBalancers), each once,
// the values' control characters made blanks and the values no longer than
// a reader takes. No value when the server's text has 2 lines or fewer (the
// section is then left as it is).
std::optional<std::vector<std::string>> BalancerSectionLines(const std::string& Recebido);

// The configuration text as the server's section leaves it: its
// [vrBalanceador] section replaced by those lines, by the configuration
// reader's rule (WithSectionReplaced, core/config/IniFile.h). No value when
// the server's text has 2 lines or fewer.
std::optional<std::string> ReplaceBalancerSection(const std::string& Configuracao, const std::string& Recebido);

// What one attempt's worker shares with the caller (held by both).
class ConnectionAttempt;

// The part both objects share.
class ServerConnectionBase {
 public:
  explicit ServerConnectionBase(int timeoutSegundos);
  virtual ~ServerConnectionBase();
  ServerConnectionBase(const ServerConnectionBase&) = delete;
  ServerConnectionBase& operator=(const ServerConnectionBase&) = delete;

  std::string Erros;
  int TimeoutSegundos;
  int TimeoutTesteRedeMs = 4000;
  // How to reach the server: the bytes the connection uses. They may come
  // from a balancer's answer: a text that shows them passes them through
  // PeerText.
  std::string URL;
  std::string GUIDServidor;
  std::string EnderecoSocket;
  TaskLabel* StatusForm = nullptr;
  // When set, every wait of Conectar (network tests, the worker) ends by
  // this moment, and no attempt starts after it; an attempt cut so counts as
  // timed out.
  std::optional<std::chrono::steady_clock::time_point> Deadline;
  // The one test of whether the time is up: the moment Deadline has come. A
  // wait cut by Deadline ends when this holds, never before.
  bool DeadlinePassed() const;

  const std::string& TipoConexao() const { return tipoConexao_; }
  void SetTipoConexao(const std::string& Tipo);
  bool EstourouTempo() const { return estourouTempo_; }
  bool ServidorEncontrado() const { return servidorEncontrado_; }

  // One attempt with at most one retry over HTTP. Network and remote
  // failures end in Erros and the two flags; a port suffix that is not a
  // number and a URL the HTTP connection refuses raise.
  void Conectar();
  // The worker closes and releases its own connection when it ends; this
  // forgets the last attempt's.
  void Desconectar();
  void AdicionarErro(const std::string& Texto);
  // "App.cer" beside the program: its full path with the first ".exe"
  // replaced.
  static std::string CertificateFile();
  // The server object of the last attempt's connection while that is open;
  // Null without one, and while a worker that was given up still holds it
  // (only that worker may touch it then).
  Variant ObterAppServer() const;
  // For a connection whose URL holds "https" in any letter case:
  // InstalarCertificado of CertificateFile. Raises what that raises.
  static void VerificarCertificadoHTTPS(TWebConnection& Conexao);
  // The certificate file, trusted by this one connection (never by a store
  // of the system). Raises when the file is not there.
  static void InstalarCertificado(TWebConnection& Conexao, const std::string& Arquivo);

  // The remote work of one attempt, on the worker: reads only its own copy
  // of the inputs; each log line and result goes to the object when the
  // work makes it, under the attempt's lock while the caller still waits,
  // and nothing once the caller gave up.
  class RemoteWork {
   public:
    virtual ~RemoteWork() = default;
    virtual void RunWork(const Variant& Servidor, ConnectionAttempt& Controle) = 0;
  };

 protected:
  virtual std::shared_ptr<RemoteWork> MakeRemoteWork() = 0;

 private:
  void MakeAttempt(const std::string& tipo, const ServerUrlParts& partes);
  // The steps of an attempt.
  bool EndIfTimeIsUp();
  int NetworkTestMs() const;
  bool TestTcp(const std::string& endereco, int porta);
  std::shared_ptr<TStreamedConnection> ReachBySocket();
  std::shared_ptr<TStreamedConnection> ReachOverHttp(const ServerUrlParts& partes);
  void RunWorker(const std::shared_ptr<TStreamedConnection>& conexao);
  std::string tipoConexao_;
  bool estourouTempo_ = false;
  bool servidorEncontrado_ = true;
  std::shared_ptr<TStreamedConnection> attemptConnection_;
};

// The application server: login, RPC settings, the requirement text through
// a chain of ever older calls, the versioned flag, the balancer section.
class TvrUpdConexaoVr4 : public ServerConnectionBase {
 public:
  TvrUpdConexaoVr4();

  // The server's name, from the configuration or a balancer's answer.
  PeerString NomeServidor;
  TvrUpdLog* Log = nullptr;
  std::int32_t CdSistema = 0;
  std::int32_t CdSistemaGenerico = 0;
  std::int32_t CdLocalUpdate = 0;
  std::string Requisitos;
  bool AtualizacaoVersionada = false;
  bool PodeBalancear = true;

 protected:
  std::shared_ptr<RemoteWork> MakeRemoteWork() override;
};

// A balancer: one call, GetServidorParametros, whose answer names the
// application server ("name;id;GUID;host[:port];URL").
class TvrUpdConexaoVRBalanceador : public ServerConnectionBase {
 public:
  TvrUpdConexaoVRBalanceador();

  std::string LstServidoresJaTentados;
  // The balancer's answer, as it sent it.
  PeerString Resultado;
  std::string CdSistema;

 protected:
  std::shared_ptr<RemoteWork> MakeRemoteWork() override;
};

// The loader gives its balancers this long in all, each time it asks them.
inline constexpr int kBalancerTimeLimitSeconds = 60;

// The balancer phase of the loader: the balancers of the ";"-joined lists
// (at most kMaxBalancers) are tried in turn with Balanceador, already
// filled with the GUID, the connection kind, the time-outs and the system
// code, until one answers (found, in time, without errors). The phase as a
// whole ends after Limite, inside an attempt too; it then ends as when every
// balancer failed, with TempoEsgotado set. Answers whether one answered; its
// answer is in Balanceador.Resultado.
bool AskBalancersInTurn(TvrUpdConexaoVRBalanceador& Balanceador, const std::string& Enderecos,
                            const std::string& URLs, std::chrono::milliseconds Limite, bool& TempoEsgotado);

}  // namespace vr
