#pragma once
// The loader's connection objects: the application server
// (TvrUpdConexaoVr4) and a balancer (TvrUpdConexaoVRBalanceador). Both reach
// their server the same way: reachability probes, a socket or HTTP(S)
// connection with one retry over HTTP, and the remote work on a worker
// thread under a time limit.
#include <chrono>
#include <cstddef>
#include <cstdint>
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
  virtual void MostrarTarefa(const std::string& Texto) = 0;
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
// or probe that was given up may still run. A program that ends while one
// runs must end without tearing down its static objects and the libraries'
// state (the TLS library's above all) under that thread.
std::size_t ConnectionThreadsRunning();

// The parts of a server URL: probe URL, connection URL, host part (with its
// port suffix) and the port of the TCP fallback probe. A port suffix that
// is not a number raises vr::Exception.
struct PartesURL {
  std::string esquema, parteHost, caminho, urlTeste, urlConexao;
  // The host of the TCP probe: the host part without user, password and port.
  std::string host;
  int portaTCP = 211;
};
PartesURL AnalisarURL(const std::string& URL);

// A URL without the user name and password it may carry: texts that reach
// the run log or the screen never show them.
std::string SemCredenciais(const std::string& URL);

// The text of a connection that could not be opened, five lines: the
// server's name and GUID, its URL (without credentials) or socket address,
// and `Mensagem`. The name, GUID and address may come from a balancer's
// answer: each is shown as every peer's text is.
std::string FalhaConexao(const TStreamedConnection& Conexao, const std::string& Mensagem);

// The section of the configuration that the application server rewrites.
inline constexpr std::string_view kSecaoBalanceador = "vrBalanceador";

// The lines of the [vrBalanceador] section a server sent, below its header,
// as the configuration keeps them: only the section's own keys (GUID,
// EnderecoIPn, EnderecoURLn with n from 1 to kMaxBalanceadores), each once,
// the values' control characters made blanks and the values no longer than
// a reader takes. No value when the server's text has 2 lines or fewer (the
// section is then left as it is).
std::optional<std::vector<std::string>> LinhasSecaoBalanceador(const std::string& Recebido);

// The configuration text as the server's section leaves it: its
// [vrBalanceador] section replaced by those lines, by the configuration
// reader's rule (WithSectionReplaced, core/config/IniFile.h). No value when
// the server's text has 2 lines or fewer.
std::optional<std::string> ReescreverSecaoBalanceador(const std::string& Configuracao, const std::string& Recebido);

// What one attempt's worker shares with the caller (held by both).
class Tentativa;

// The part both objects share.
class TvrConexaoServidor {
 public:
  explicit TvrConexaoServidor(int timeoutSegundos);
  virtual ~TvrConexaoServidor();
  TvrConexaoServidor(const TvrConexaoServidor&) = delete;
  TvrConexaoServidor& operator=(const TvrConexaoServidor&) = delete;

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
  std::optional<std::chrono::steady_clock::time_point> Prazo;
  // The one test of whether the time is up: the moment Prazo has come. A
  // wait cut by Prazo ends when this holds, never before.
  bool PrazoEsgotado() const;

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
  static std::string ArquivoCertificado();
  // The server object of the last attempt's connection while that is open;
  // Null without one, and while a worker that was given up still holds it
  // (only that worker may touch it then).
  Variant ObterAppServer() const;
  // For a connection whose URL holds "https" in any letter case:
  // InstalarCertificado of ArquivoCertificado. Raises what that raises.
  static void VerificarCertificadoHTTPS(TWebConnection& Conexao);
  // The certificate file, trusted by this one connection (never by a store
  // of the system). Raises when the file is not there.
  static void InstalarCertificado(TWebConnection& Conexao, const std::string& Arquivo);

  // The remote work of one attempt, on the worker: reads only its own copy
  // of the inputs; each log line and result goes to the object when the
  // work makes it, under the attempt's lock while the caller still waits,
  // and nothing once the caller gave up.
  class Trabalho {
   public:
    virtual ~Trabalho() = default;
    virtual void Executar(const Variant& Servidor, Tentativa& Controle) = 0;
  };

 protected:
  virtual std::shared_ptr<Trabalho> NovoTrabalho() = 0;

 private:
  void Tentar(const std::string& tipo, const PartesURL& partes);
  std::string tipoConexao_;
  bool estourouTempo_ = false;
  bool servidorEncontrado_ = true;
  std::shared_ptr<TStreamedConnection> conexao_;
};

// The application server: login, RPC settings, the requirement text through
// a chain of ever older calls, the versioned flag, the balancer section.
class TvrUpdConexaoVr4 : public TvrConexaoServidor {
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
  std::shared_ptr<Trabalho> NovoTrabalho() override;
};

// A balancer: one call, GetServidorParametros, whose answer names the
// application server ("name;id;GUID;host[:port];URL").
class TvrUpdConexaoVRBalanceador : public TvrConexaoServidor {
 public:
  TvrUpdConexaoVRBalanceador();

  std::string LstServidoresJaTentados;
  // The balancer's answer, as it sent it.
  PeerString Resultado;
  std::string CdSistema;

 protected:
  std::shared_ptr<Trabalho> NovoTrabalho() override;
};

// The loader gives its balancers this long in all, each time it asks them.
inline constexpr int kLimiteBalanceadoresSegundos = 60;

// The balancer phase of the loader: the balancers of the ";"-joined lists
// (at most kMaxBalanceadores) are tried in turn with Balanceador, already
// filled with the GUID, the connection kind, the time-outs and the system
// code, until one answers (found, in time, without errors). The phase as a
// whole ends after Limite, inside an attempt too; it then ends as when every
// balancer failed, with TempoEsgotado set. Answers whether one answered; its
// answer is in Balanceador.Resultado.
bool ConsultarBalanceadores(TvrUpdConexaoVRBalanceador& Balanceador, const std::string& Enderecos,
                            const std::string& URLs, std::chrono::milliseconds Limite, bool& TempoEsgotado);

}  // namespace vr
