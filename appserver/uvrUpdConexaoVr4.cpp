#include "appserver/uvrUpdConexaoVr4.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <list>
#include <thread>

#include "appserver/uvrFuncoesTCP.h"
#include "appserver/uvrObjDadosRequisito.h"
#include "appserver/uvrParametrosBalanceador.h"
#include "appserver/uvrTransferenciaObjeto.h"
#include "core/net/CurlSupport.h"
#include "core/config/IniFile.h"
#include "core/text/PeerText.h"
#include "core/text/TextLines.h"
#include "core/text/uvrFuncoes.h"
#include "core/system/uvrFuncoesAPI.h"
#include "core/config/uvrUpdConfig.h"
#include "core/config/uvrUpdIni.h"
#include "core/system/HostPath.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_replace.h"
#include "platform/host_file_streams.h"
#include "platform/host_paths.h"
#include "platform/host_sockets.h"
#include "platform/host_system.h"
#include "platform/host_text.h"

namespace vr {

// ---------------------------------------------------------------- connection threads

namespace {

// The connection threads of the process: each is joined once it has ended,
// by the next start of one or by ConnectionThreadsRunning. Never destroyed:
// a thread given up may outlive every static object of the program.
class ConnectionThreads {
 public:
  // Starts `body` on a thread of its own, counted as running until its
  // last step.
  void Start(std::function<void()> body) {
    std::lock_guard<std::mutex> guard(lock_);
    JoinEnded();
    Entry& entry = entries_.emplace_back();
    try {
      entry.thread = std::thread([this, &entry, body = std::move(body)] {
        body();
        Finish(entry);
      });
    } catch (...) {
      entries_.pop_back();
      throw;
    }
    ++running_;
  }

  std::size_t Running() {
    std::lock_guard<std::mutex> guard(lock_);
    JoinEnded();
    return running_;
  }

 private:
  struct Entry {
    std::thread thread;
    bool ended = false;
  };

  // The last steps of a thread: the TLS library's state of the thread is
  // released while that library is sure to be alive (the thread still
  // counts), then the thread marks its end; after that it only returns.
  void Finish(Entry& entry) {
    OPENSSL_thread_stop();
    std::lock_guard<std::mutex> guard(lock_);
    entry.ended = true;
    --running_;
  }

  // Under the lock. A thread marked ended has nothing left but its return.
  void JoinEnded() {
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (!it->ended) {
        ++it;
        continue;
      }
      it->thread.join();
      it = entries_.erase(it);
    }
  }

  std::mutex lock_;
  std::list<Entry> entries_;
  std::size_t running_ = 0;
};

ConnectionThreads& Threads() {
  static ConnectionThreads* const threads = new ConnectionThreads;
  return *threads;
}

// Starts f(args...) on a connection thread.
template <typename F, typename... A>
void StartConnectionThread(F f, A... args) {
  Threads().Start([f, args...]() mutable { f(std::move(args)...); });
}

}  // namespace

std::size_t ConnectionThreadsRunning() { return Threads().Running(); }

// ---------------------------------------------------------------- the hand-off record

class ConnectionAttempt {
 public:
  // Appends a message of the worker (none once the caller gave up).
  void AdicionarMensagem(const std::string& texto) {
    std::lock_guard<std::mutex> guard(lock_);
    if (abandoned_ || texto.empty()) return;
    if (!errorTexts_.empty()) errorTexts_ += "\r\n";
    errorTexts_ += texto;
  }
  // Runs `f` under the record's lock unless the caller gave up: a write to
  // the caller's files or log either happens before the give-up or never.
  template <typename F>
  bool IfStillAwaited(F&& f) {
    std::lock_guard<std::mutex> guard(lock_);
    if (abandoned_) return false;
    f();
    return true;
  }
  void MarkFinished() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      finished_ = true;
    }
    finishedSignal_.notify_all();
  }
  // Waits for the worker until the moment `ate`, or until it ends without
  // one (a wait that never runs out); on time-out the worker is given up.
  // The wait runs out only once that moment has come, never before it.
  // Answers whether it ended in time, and the messages so far.
  bool Aguardar(std::optional<std::chrono::steady_clock::time_point> ate, std::string& erros) {
    std::unique_lock<std::mutex> guard(lock_);
    const auto terminado = [this] { return finished_; };
    bool terminou = true;
    if (!ate) {
      finishedSignal_.wait(guard, terminado);
    } else {
      terminou = finishedSignal_.wait_until(guard, *ate, terminado);
    }
    if (!terminou) abandoned_ = true;
    erros = errorTexts_;
    return terminou;
  }

 private:
  std::mutex lock_;
  std::condition_variable finishedSignal_;
  bool finished_ = false, abandoned_ = false;
  std::string errorTexts_;
};

std::string WithoutCredentials(const std::string& url) {
  const std::size_t inicio = url.find("://");
  if (inicio == std::string::npos) return url;
  const std::size_t fimHost = url.find('/', inicio + 3);
  const std::size_t arroba = url.rfind('@', fimHost == std::string::npos ? std::string::npos : fimHost);
  if (arroba == std::string::npos || arroba < inicio + 3) return url;
  return url.substr(0, inicio + 3) + url.substr(arroba + 1);
}

namespace {

std::string LowerCaseCopy(std::string texto) {
  std::transform(texto.begin(), texto.end(), texto.begin(), [](unsigned char c) { return std::tolower(c); });
  return texto;
}

int StrictInteger(const std::string& texto) {
  std::size_t usados = 0;
  int valor = 0;
  try {
    valor = std::stoi(texto, &usados);
  } catch (const std::exception&) {
    usados = 0;
  }
  // The text may be a port in a balancer's answer.
  if (texto.empty() || usados != texto.size()) {
    throw Exception("'" + PeerText(texto) + "' is not a valid integer value");
  }
  return valor;
}

}  // namespace

std::string ConnectionFailureText(const TStreamedConnection& conexao, const std::string& mensagem) {
  // The name, GUID and address may be a balancer's answer: they are shown as
  // every peer's text is.
  std::string texto = "Não foi possível conectar-se no servidor de aplicação.\r\n - Servidor: '" +
                      PeerText(conexao.ServerName()) + "'\r\n - GUID: '" + PeerText(conexao.ServerGUID()) + "'\r\n";
  if (const auto* web = dynamic_cast<const TWebConnection*>(&conexao)) {
    texto += " - URL: '" + PeerText(WithoutCredentials(web->URL())) + "'";
  } else if (const auto* socket = dynamic_cast<const TSocketConnection*>(&conexao)) {
    texto += " - Endereco: '" + PeerText(socket->Address()) + "'";
  }
  return texto + "\r\n - Mensagem: '" + mensagem + "'";
}

namespace {

// The worker of an attempt: opens the connection, runs the remote work,
// closes and releases the connection, and reports its end.
void RunAttemptWorker(std::shared_ptr<ConnectionAttempt> controle, std::shared_ptr<TStreamedConnection> conexao,
               std::shared_ptr<void> trabalho, void (*executar)(void*, const Variant&, ConnectionAttempt&)) {
  bool aberta = false;
  try {
    conexao->SetConnected(true);
    aberta = true;
  } catch (const std::exception& e) {
    controle->AdicionarMensagem(ConnectionFailureText(*conexao, e.what()));
  }
  if (aberta) {
    try {
      executar(trabalho.get(), conexao->ServerObject(), *controle);
    } catch (const std::exception& e) {
      controle->AdicionarMensagem(e.what());
    }
  }
  try {
    conexao->SetConnected(false);
  } catch (...) {
  }
  conexao.reset();
  controle->MarkFinished();
}

struct ProbeResult {
  std::mutex lock;
  bool probeAnswered = false, probeReachable = false;
};

void ProbeUrl(std::shared_ptr<ProbeResult> resultado, std::string url) {
  bool probeReachable = false;
  try {
    CurlHandle handle = NewCurlHandle();
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_URL, UrlWithDecimalHost(url).c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t s, std::size_t n, void*) { return s * n; });
    if (curl_easy_perform(h) == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
      probeReachable = status == 200 || status == 403 || status == 500;
    }
  } catch (const std::exception&) {
  }
  std::lock_guard<std::mutex> guard(resultado->lock);
  resultado->probeAnswered = true;
  resultado->probeReachable = probeReachable;
}

// The key of a line of a balancer section as it may be kept: "GUID", or
// "EnderecoIP" / "EnderecoURL" with a number from 1 to kMaxBalancers as
// the reader asks for it (no sign, no leading zero), in any case of the
// letters a to z. Its upper-cased form in `nome`; anything else is not kept.
bool IsKeptBalancerKey(const std::string& chave, std::string& nome) {
  nome = platform::AsciiUpperCase(chave);
  if (nome == "GUID") return true;
  for (const std::string prefixo : {"ENDERECOIP", "ENDERECOURL"}) {
    if (nome.size() <= prefixo.size() || nome.compare(0, prefixo.size(), prefixo) != 0) continue;
    const std::string numero = nome.substr(prefixo.size());
    if (numero.size() > 2 || numero[0] == '0' ||
        !std::all_of(numero.begin(), numero.end(), [](unsigned char d) { return std::isdigit(d); })) {
      return false;
    }
    return std::stoi(numero) <= kMaxBalancers;
  }
  return false;
}

// A value as the configuration keeps it: control characters made blanks (the
// rule of every peer's text), at most the characters a reader takes.
std::string BalancerValueAsKept(std::string_view valor) { return PeerText(ValueAsRead(valor), std::string_view::npos); }

}  // namespace

// ---------------------------------------------------------------- probes and URLs

bool TPing::Testar(const std::string& Endereco, int TimeoutMs, int Porta) {
  std::string host = Endereco;
  int porta = Porta;
  if (Porta == 0) {
    const std::size_t doisPontos = Endereco.find(':');
    porta = 211;
    if (doisPontos != std::string::npos) {
      host = Endereco.substr(0, doisPontos);
      try {
        porta = StrictInteger(Endereco.substr(doisPontos + 1));
      } catch (const Exception&) {
        porta = 211;
      }
    }
  }
  return platform::TryConnect(host, porta, TimeoutMs) != platform::ConnectOutcome::TimedOut;
}

bool TestarURLHTTPS(const std::string& URL, int TimeoutMs) {
  auto resultado = std::make_shared<ProbeResult>();
  const int n = TimeoutMs / 500;
  if (n < 0) return false;
  // A probe that has not answered is left running; its late answer only
  // changes its own record.
  StartConnectionThread(ProbeUrl, resultado, URL);
  for (int i = 0; i <= n; ++i) {
    {
      std::lock_guard<std::mutex> guard(resultado->lock);
      if (resultado->probeAnswered) return resultado->probeReachable;
      if (i >= n) return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return false;
}

namespace {

AttemptCalls HostAttemptCalls() {
  return AttemptCalls{
      .now = [] { return std::chrono::steady_clock::now(); },
      .sleepUntil = [](std::chrono::steady_clock::time_point moment) { std::this_thread::sleep_until(moment); },
      .testTcp = [](const std::string& address, int timeoutMs, int port) { return TPing::Testar(address, timeoutMs, port); },
      .testHttps = [](const std::string& url, int timeoutMs) { return TestarURLHTTPS(url, timeoutMs); },
  };
}

AttemptCalls& AttemptCallsInUse() {
  static AttemptCalls calls = HostAttemptCalls();
  return calls;
}

}  // namespace

const AttemptCalls& CurrentAttemptCalls() { return AttemptCallsInUse(); }

AttemptCallsOverride::AttemptCallsOverride() : saved_(AttemptCallsInUse()) {}

AttemptCallsOverride::~AttemptCallsOverride() { AttemptCallsInUse() = saved_; }

AttemptCalls& AttemptCallsOverride::Calls() { return AttemptCallsInUse(); }

ServerUrlParts SplitServerUrl(const std::string& URL) {
  ServerUrlParts partes;
  if (URL.empty()) return partes;
  const std::size_t doisPontos = URL.find(':');
  partes.urlScheme = URL.substr(0, doisPontos);
  const std::string resto = doisPontos == std::string::npos || doisPontos + 3 > URL.size() ? "" : URL.substr(doisPontos + 3);
  const std::size_t barra = resto.find('/');
  if (barra != std::string::npos) {
    partes.hostPart = resto.substr(0, barra);
    partes.pathPart = resto.substr(barra + 1, 255);
  }
  // User and password before "@" are no part of the host or its port.
  const std::size_t arroba = partes.hostPart.rfind('@');
  const std::string hostPorta = arroba == std::string::npos ? partes.hostPart : partes.hostPart.substr(arroba + 1);
  const std::size_t porta = hostPorta.find(':');
  partes.host = hostPorta.substr(0, porta);
  if (porta != std::string::npos) {
    partes.tcpProbePort = StrictInteger(hostPorta.substr(porta + 1));
  } else {
    partes.tcpProbePort = platform::AsciiUpperCase(partes.urlScheme) == "HTTP" ? 80 : 443;
  }
  partes.probeUrl = partes.urlScheme + "://" + partes.hostPart;
  partes.connectionUrl = partes.urlScheme + "://" + partes.hostPart + "/" + partes.pathPart;
  return partes;
}

std::optional<std::vector<std::string>> BalancerSectionLines(const std::string& Recebido) {
  // The lines are read one at a time: a text of millions of line breaks
  // costs no copy per line.
  TextLineCursor recebidas(Recebido);
  std::size_t contadas = 0;
  for (std::string_view linha; contadas <= 2 && recebidas.Next(linha);) ++contadas;
  if (contadas <= 2) return std::nullopt;
  // The lines with the section's own keys only, each key once (the first
  // line of a key is the one the reader takes), at most kMaxBalancers
  // balancers.
  std::vector<std::string> secao;
  std::vector<std::string> vistas;
  TextLineCursor linhas(Recebido);
  for (std::string_view linha; linhas.Next(linha);) {
    const std::size_t igual = linha.find('=');
    if (igual == std::string_view::npos || linha.empty() || linha[0] == '[') continue;
    const std::string chave(TrimBlanks(linha.substr(0, igual)));
    std::string nome;
    if (!IsKeptBalancerKey(chave, nome) || std::find(vistas.begin(), vistas.end(), nome) != vistas.end()) continue;
    vistas.push_back(nome);
    secao.push_back(chave + "=" + BalancerValueAsKept(linha.substr(igual + 1)));
  }
  return secao;
}

std::optional<std::string> ReplaceBalancerSection(const std::string& Configuracao, const std::string& Recebido) {
  const std::optional<std::vector<std::string>> linhas = BalancerSectionLines(Recebido);
  if (!linhas) return std::nullopt;
  return WithSectionReplaced(Configuracao, kBalancerSection, *linhas);
}

// ---------------------------------------------------------------- attempts

ServerConnectionBase::ServerConnectionBase(int timeoutSegundos) : TimeoutSegundos(timeoutSegundos) {}

ServerConnectionBase::~ServerConnectionBase() = default;

void ServerConnectionBase::SetTipoConexao(const std::string& Tipo) { tipoConexao_ = platform::UpperCase(Tipo); }

void ServerConnectionBase::AdicionarErro(const std::string& Texto) {
  if (Texto.empty()) return;
  if (!Erros.empty()) Erros += "\r\n";
  Erros += Texto;
}

void ServerConnectionBase::Desconectar() { attemptConnection_.reset(); }

std::string ServerConnectionBase::CertificateFile() {
  const std::string programa = platform::ExecutablePath();
  const std::size_t exe = LowerCaseCopy(programa).find(".exe");
  if (exe == std::string::npos) return programa;
  return programa.substr(0, exe) + "App.cer" + programa.substr(exe + 4);
}

void ServerConnectionBase::Conectar() {
  std::string tipo = tipoConexao_;
  const ServerUrlParts partes = SplitServerUrl(URL);
  bool repetir = tipo == "SOCKET" && !URL.empty();
  for (;;) {
    MakeAttempt(tipo, partes);
    if (!estourouTempo_ && Erros.empty() && servidorEncontrado_) return;
    if (!repetir || tipo == "HTTP" || DeadlinePassed()) return;
    attemptConnection_.reset();
    tipo = "HTTP";
    repetir = false;
  }
}

bool ServerConnectionBase::DeadlinePassed() const { return Deadline && CurrentAttemptCalls().now() >= *Deadline; }

// Each wait of an attempt (the network tests, the worker) ends by the
// deadline too, when there is one, and a wait cut so ends at the deadline,
// not before it. Whether the time is up is DeadlinePassed alone: once it is,
// nothing more is tried and the attempt failed for lack of time.
void ServerConnectionBase::MakeAttempt(const std::string& tipo, const ServerUrlParts& partes) {
  Erros.clear();
  servidorEncontrado_ = false;
  if (EndIfTimeIsUp()) return;
  const std::shared_ptr<TStreamedConnection> conexao = tipo != "HTTP" ? ReachBySocket() : ReachOverHttp(partes);
  if (EndIfTimeIsUp() || !servidorEncontrado_) return;
  RunWorker(conexao);
}

// Once the deadline has come the attempt counts as timed out.
bool ServerConnectionBase::EndIfTimeIsUp() {
  if (!DeadlinePassed()) return false;
  servidorEncontrado_ = true;
  estourouTempo_ = true;
  return true;
}

// A network test waits its own time, or what is left of the deadline
// (rounded up, so that it covers all of it) when that is less.
int ServerConnectionBase::NetworkTestMs() const {
  if (!Deadline) return TimeoutTesteRedeMs;
  const auto resta = std::chrono::ceil<std::chrono::milliseconds>(*Deadline - CurrentAttemptCalls().now());
  return static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(resta.count(), 0), TimeoutTesteRedeMs));
}

// A TCP test cut by the deadline that got no answer has waited up to the
// deadline (the connect may give up a fraction of a millisecond early).
bool ServerConnectionBase::TestTcp(const std::string& endereco, int porta) {
  const AttemptCalls& calls = CurrentAttemptCalls();
  const int ms = NetworkTestMs();
  const bool probeAnswered = calls.testTcp(endereco, ms, porta);
  if (!probeAnswered && ms < TimeoutTesteRedeMs) calls.sleepUntil(*Deadline);
  return probeAnswered;
}

namespace {

const std::string kConnectionLabel = "Conectando ao servidor de aplicação no seguinte endereço: \r\n";

}  // namespace

// The socket branch: the TCP test of the socket address, then the
// connection to it.
std::shared_ptr<TStreamedConnection> ServerConnectionBase::ReachBySocket() {
  servidorEncontrado_ = TestTcp(EnderecoSocket, 0);
  if (!servidorEncontrado_) return nullptr;
  auto socket = std::make_shared<TSocketConnection>();
  socket->SetServerGUID(GUIDServidor);
  socket->SetAddress(EnderecoSocket);
  socket->SetSupportCallbacks(false);
  // The address may be a balancer's answer.
  if (StatusForm != nullptr) StatusForm->ShowTask(kConnectionLabel + PeerText(EnderecoSocket));
  return socket;
}

// The HTTP branch: the HTTPS probe, else the TCP test of the URL's host,
// then the connection to the URL with its certificate.
std::shared_ptr<TStreamedConnection> ServerConnectionBase::ReachOverHttp(const ServerUrlParts& partes) {
  servidorEncontrado_ = CurrentAttemptCalls().testHttps(partes.probeUrl, NetworkTestMs());
  if (!servidorEncontrado_) {
    if (EndIfTimeIsUp()) return nullptr;
    servidorEncontrado_ = TestTcp(ObterIPPorNome(partes.host), partes.tcpProbePort);
  }
  if (!servidorEncontrado_) return nullptr;
  auto web = std::make_shared<TWebConnection>();
  web->SetServerGUID(GUIDServidor);
  web->SetURL(partes.connectionUrl);
  if (StatusForm != nullptr) StatusForm->ShowTask(kConnectionLabel + PeerText(WithoutCredentials(web->URL())));
  // A missing certificate fails the attempt, which goes on all the same.
  try {
    VerificarCertificadoHTTPS(*web);
  } catch (const std::exception& e) {
    Erros = e.what();
  }
  return web;
}

// The worker with the remote work, waited for up to its time and the
// deadline; given up after them.
void ServerConnectionBase::RunWorker(const std::shared_ptr<TStreamedConnection>& conexao) {
  attemptConnection_ = conexao;
  estourouTempo_ = false;
  auto controle = std::make_shared<ConnectionAttempt>();
  std::shared_ptr<RemoteWork> trabalho = MakeRemoteWork();
  StartConnectionThread(
      RunAttemptWorker, controle, conexao, std::static_pointer_cast<void>(trabalho),
      +[](void* t, const Variant& servidor, ConnectionAttempt& c) {
        static_cast<RemoteWork*>(t)->RunWork(servidor, c);
      });
  // The worker's time (a negative one never runs out), and the deadline.
  std::optional<std::chrono::steady_clock::time_point> ate;
  if (TimeoutSegundos >= 0) ate = CurrentAttemptCalls().now() + std::chrono::seconds(TimeoutSegundos);
  if (Deadline) ate = ate ? std::min(*ate, *Deadline) : *Deadline;
  std::string erros;
  const bool terminou = controle->Aguardar(ate, erros);
  estourouTempo_ = !terminou;
  AdicionarErro(erros);
}

Variant ServerConnectionBase::ObterAppServer() const {
  if (!attemptConnection_ || estourouTempo_ || !attemptConnection_->Connected()) return Variant::Null();
  return attemptConnection_->ServerObject();
}

void ServerConnectionBase::VerificarCertificadoHTTPS(TWebConnection& Conexao) {
  if (LowerCaseCopy(Conexao.URL()).find("https") == std::string::npos) return;
  InstalarCertificado(Conexao, CertificateFile());
}

void ServerConnectionBase::InstalarCertificado(TWebConnection& Conexao, const std::string& Arquivo) {
  std::string certificado;
  platform::ReadFileInfo lido;
  const int erro =
      platform::ReadFileNoFollow(HostPath(Arquivo), certificado, &lido, kMaxConfigurationFile);
  // A file far larger than any certificate is not read.
  if (erro == EFBIG) throw Exception(ConfigurationTooLarge(Arquivo, static_cast<std::uint64_t>(lido.identity.size)));
  if (erro != 0) {
    throw Exception("O arquivo de certificado '" + Arquivo + "'" + " não foi encontrado junto com o executável " +
                    "do cliente da aplicação.");
  }
  Conexao.SetTrustedCertificate(std::move(certificado));
}

// ---------------------------------------------------------------- application server

namespace {

std::string LoginErrorText(std::int32_t codigo, const std::string& mensagem) {
  switch (codigo) {
    case 1:
      return "Não foi possível efetuar a conexão com o banco de dados. Possíveis causas: banco de dados fora do ar, "
             "configuração incorreta do cliente de banco de dados, da BDE ou do arquivo de configuração vrCfg.ini.\n\r\n\r"
             "Mensagem original : " +
             mensagem;
    case 2:
      return "Banco de dados em manutenção. Mensagem: " + mensagem;
    case 3:
    case 4:
    case 5:
    case 6:
      return {};
    case 11:
      return "Não foi possível efetuar a conexão com o banco de dados. Possíveis causas: banco de dados fora do ar, "
             "configuração incorreta do cliente de banco de dados, da BDE ou do arquivo de configuração vrCfg.ini. "
             "Alias: " +
             mensagem;
    case 12:
      return "O arquivo de configuração vrCfg.ini do servidor de aplicação não foi encontrado ou está incorretamente "
             "configurado.";
    case 13:
      return "O sistema tentou conectar ao banco de dados de alias \"" + mensagem +
             "\" mas ele não está registrado na BDE. Entre em contato com o suporte para registrar o alias na BDE e "
             "verificar no vrCfg.ini se a configuração para o Alias na sessão [Database] também está correta.";
    case 14:
      return "O sistema tentou conectar ao banco de dados com o alias \"" + mensagem +
             "\" mas ele não está catalogado no client do DB2. Entre em contato com o suporte para catalogar o alias "
             "no client do DB2.";
    case 15:
      return "O computador que possui o servidor de banco de dados está desligado ou não pode ser alcançado por "
             "problemas de rede (alias do banco e nome do computador: \"" +
             mensagem + "\"). Entre em contato com o suporte para verificar o problema.";
    default:
      return mensagem.empty() ? std::string() : "Erro ao acessar o servivor de aplicação. Mensagem: " + mensagem;
  }
}

// The caller's run log as the worker writes it: each line under the
// attempt's lock while the caller waits, none once it gave up.
class CallerLog {
 public:
  CallerLog(TvrUpdLog* destino, ConnectionAttempt& controle) : callerRunLog_(destino), attempt_(controle) {}
  TvrUpdLog* RunLogTarget() const { return callerRunLog_; }
  void AdicionarItem(const std::string& texto) {
    if (callerRunLog_ != nullptr) attempt_.IfStillAwaited([&] { callerRunLog_->AdicionarItem(texto); });
  }
  void AdicionarTexto(const PeerString& texto) {
    if (callerRunLog_ != nullptr) attempt_.IfStillAwaited([&] { callerRunLog_->AdicionarTexto(texto); });
  }

 private:
  TvrUpdLog* const callerRunLog_;
  ConnectionAttempt& attempt_;
};

class AppServerWork final : public ServerConnectionBase::RemoteWork {
 public:
  explicit AppServerWork(TvrUpdConexaoVr4& o)
      : connectionObject_(o),
        cdSistema_(o.CdSistema),
        cdSistemaGenerico_(o.CdSistemaGenerico),
        cdLocalUpdate_(o.CdLocalUpdate),
        tipoConexao_(o.TipoConexao()),
        url_(o.URL),
        podeBalancear_(o.PodeBalancear),
        objectRunLog_(o.Log) {}

  void RunWork(const Variant& servidor, ConnectionAttempt& controle) override {
    CallerLog log(objectRunLog_, controle);
    callerLog_ = &log;
    ExecutarMetodosRemotos(servidor, controle);
  }

 private:
  void Requisitos(ConnectionAttempt& controle, const std::string& texto) {
    controle.IfStillAwaited([&] { connectionObject_.Requisitos = texto; });
  }

  void ExecutarMetodosRemotos(const Variant& servidor, ConnectionAttempt& controle) {
    callerLog_->AdicionarItem("Fazendo login no servidor de aplicação...");
    if (!FazerLogin(servidor, controle)) return;
    callerLog_->AdicionarItem("Login OK. Verificando os requisitos...");
    const Variant banco = CallMethod(servidor, "vrDB", {});
    if (banco.IsNull() || banco.IsEmpty()) {
      controle.AdicionarMensagem("O vrDB retornado do servidor de aplicação está nulo.");
      return;
    }
    AtualizarINIRPC(servidor, controle);
    // A text, as the balancer calls take it back.
    Variant alias(CallMethod(banco, "GetAliasConectado", {}).ToText());
    Variant endereco(tipoConexao_ == "SOCKET" ? ListarIPsMascaras() : url_);

    TvrObjDadosRequisito pedido;
    pedido.CdSistema = cdSistema_;
    pedido.CdSistemaGenerico = cdSistemaGenerico_;
    pedido.CdLocalUpdate = cdLocalUpdate_;
    pedido.Endereco = endereco.Text();
    pedido.NomeMaquina = NomeComputador();
    pedido.UsuarioMaquina = UsuarioRede();
    pedido.LocalIP = IPLocal();
    Variant textoPedido(TvrTransferenciaObjeto::ObjetoParaTexto(pedido));

    Variant mensagem(""), erro(""), sistema(cdSistema_), generico(cdSistemaGenerico_), local(cdLocalUpdate_);
    const auto ref = [](Variant& v) { return Variant::ByRef(v.Type(), v); };
    const auto completos = [&] {
      return std::vector<Variant>{ref(sistema), ref(generico), ref(local), ref(endereco), ref(mensagem), ref(erro)};
    };
    bool obtido = false;
    try {
      Requisitos(controle,
                 CallMethod(banco, "GetDadosRequisitosBanco5", {ref(textoPedido), ref(mensagem), ref(erro)}).ToText());
      callerLog_->AdicionarItem("Método remoto executado \"GetDadosRequisitosBanco5\".");
      obtido = true;
    } catch (const std::exception& e) {
      callerLog_->AdicionarItem(std::string("Erro ao obter requisitos: ") + e.what());
    }
    if (!obtido) {
      try {
        Requisitos(controle, CallMethod(banco, "GetDadosRequisitosBanco4", completos()).ToText());
        callerLog_->AdicionarItem("Método remoto executado \"GetDadosRequisitosBanco4\".");
        obtido = true;
      } catch (const std::exception& e) {
        callerLog_->AdicionarItem(std::string("Erro ao obter requisitos: ") + e.what());
      }
    }
    if (!obtido) {
      callerLog_->AdicionarItem("Executando pelo modo antigo");
      try {
        // Its answer is used: it is the one the server gave.
        Requisitos(controle, CallMethod(banco, "GetDadosRequisitosBanco3", completos()).ToText());
        callerLog_->AdicionarItem("Método remoto executado \"GetDadosRequisitosBanco3\".");
        obtido = true;
      } catch (const std::exception& e) {
        callerLog_->AdicionarItem(std::string("Erro ao obter requisitos: ") + e.what());
      }
    }
    if (!obtido) {
      callerLog_->AdicionarItem("Executando pelo modo antigo");
      Requisitos(controle, CallMethod(banco, "GetDadosRequisitosBanco2",
                                      {ref(sistema), ref(generico), ref(local), ref(mensagem), ref(erro)})
                               .ToText());
      callerLog_->AdicionarItem("Método remoto executado \"GetDadosRequisitosBanco2\".");
    }
    try {
      const bool versionada = CallMethod(banco, "TestarSeAtualizacaoVersionada", {}).ToBoolean();
      controle.IfStillAwaited([&] { connectionObject_.AtualizacaoVersionada = versionada; });
      callerLog_->AdicionarItem("Método remoto executado \"TestarSeAtualizacaoVersionada\".");
    } catch (const std::exception& e) {
      callerLog_->AdicionarItem(std::string("Erro ao executar o método remoto \"TestarSeAtualizacaoVersionada\": ") + e.what());
    }
    // The server's message and error text reach the run log and the
    // loader's message as every peer's text does.
    callerLog_->AdicionarTexto(PeerString(mensagem.ToText()));
    const PeerString textoErro(erro.ToText());
    if (!textoErro.empty()) {
      controle.AdicionarMensagem(textoErro.Shown(std::string_view::npos));
      return;
    }
    if (!podeBalancear_) return;
    Variant tipo(tipoConexao_);
    try {
      callerLog_->AdicionarItem("Verificando os requisitos OK. Pegando os balanceadores por base e tipo de conexão...");
      GravarBalanceadores(CallMethod(banco, "GetBalanceadoresPorBaseETipoConexao", {ref(alias), ref(tipo)}).ToText(),
                          controle);
    } catch (const std::exception& e) {
      callerLog_->AdicionarItem(std::string("Ocorreu um erro tentando pegar os balanceadores por base e tipo de conexão: ") +
                         e.what());
      callerLog_->AdicionarItem("Verificando os requisitos OK. Pegando os balanceadores por base...");
      try {
        GravarBalanceadores(CallMethod(banco, "GetBalanceadores", {ref(alias)}).ToText(), controle);
      } catch (const std::exception& e2) {
        callerLog_->AdicionarItem(std::string("Ocorreu um erro tentando pegar os balanceadores por base: ") + e2.what());
      }
    }
  }

  bool FazerLogin(const Variant& servidor, ConnectionAttempt& controle) {
    Variant sistema(cdSistema_), codigo(0), mensagem(""), outro(0);
    CallMethod(servidor, "login",
               {Variant::ByRef(platform::varInteger, sistema), Variant(""), Variant(""), Variant(""), Variant(IPLocal()),
                Variant::ByRef(platform::varInteger, codigo), Variant::ByRef(platform::varOleStr, mensagem),
                Variant::ByRef(platform::varInteger, outro), Variant("")},
               false);
    const std::string erro = LoginErrorText(codigo.AsInt32(), PeerString(mensagem.ToText()).Shown(std::string_view::npos));
    if (erro.empty()) return true;
    controle.AdicionarMensagem(erro);
    return false;
  }

  // The file steps run only while the caller still waits; the remote calls
  // between them run outside the record's lock.
  template <typename F>
  void WithConfigurationFile(ConnectionAttempt& controle, F&& f) {
    controle.IfStillAwaited([&] {
      if (!oUpdIni) return;
      TvrUpdLog* anterior = oUpdIni->Log;
      oUpdIni->Log = callerLog_->RunLogTarget();
      try {
        f();
      } catch (...) {
        oUpdIni->Log = anterior;
        throw;
      }
      oUpdIni->Log = anterior;
    });
  }

  void AtualizarINIRPC(const Variant& servidor, ConnectionAttempt& controle) {
    char tick[16];
    std::snprintf(tick, sizeof tick, "%.8X",
                  static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count() &
                                        0xFFFFFFFFu));
    const std::string marca = tick;
    WithConfigurationFile(controle, [] { oUpdIni->LogarAtributosArquivoINI(); });
    try {
      WithConfigurationFile(controle, [&] { oUpdIni->CriarCopiaArquivoINI("vrCFG-antes-RPC-" + marca + ".ini"); });
      const bool consultar = CallMethod(CallMethod(servidor, "vrDB", {}), "GetParamConsultarDispIDLocal", {}).ToBoolean();
      const bool controlar = CallMethod(CallMethod(servidor, "vrDB", {}), "GetParamControlarReconexao", {}).ToBoolean();
      WithConfigurationFile(controle, [&] {
        oUpdIni->GravarConfiguracoesRPC(controlar, consultar);
        oUpdIni->CriarCopiaArquivoINI("vrCFG-depois-RPC-" + marca + ".ini");
        oUpdIni->VerificarArquivosBackup("vrCFG-antes-RPC-" + marca + ".ini", "vrCFG-depois-RPC-" + marca + ".ini");
      });
    } catch (const std::exception& e) {
      callerLog_->AdicionarItem(std::string("TvrUpdConexaoVr4.AtualizarINIRPC: ") + e.what());
      WithConfigurationFile(controle, [&] {
        oUpdIni->CriarCopiaArquivoINI("vrCFG-excecao-antes-RPC-" + marca + ".ini");
        oUpdIni->GravarConfiguracoesRPC(false, false);
        oUpdIni->CriarCopiaArquivoINI("vrCFG-excecao-depois-RPC-" + marca + ".ini");
        oUpdIni->VerificarArquivosBackup("vrCFG-excecao-antes-RPC-" + marca + ".ini",
                                         "vrCFG-excecao-depois-RPC-" + marca + ".ini");
      });
    }
  }

  void GravarBalanceadores(const std::string& texto, ConnectionAttempt& controle) {
    controle.IfStillAwaited([&] {
      if (!oUpdConfig) return;
      const std::optional<std::vector<std::string>> linhas = BalancerSectionLines(texto);
      if (!linhas) return;
      // Through the configuration object, whose getters then read the new
      // section without parsing the file again.
      if (oUpdIni) {
        oUpdIni->RewriteSection(kBalancerSection, *linhas);
        return;
      }
      IniFile(oUpdConfig->ArquivoConfiguracao()).ReplaceSection(kBalancerSection, *linhas);
    });
  }

  // Written only under the attempt's lock while the caller waits.
  TvrUpdConexaoVr4& connectionObject_;
  const std::int32_t cdSistema_, cdSistemaGenerico_, cdLocalUpdate_;
  const std::string tipoConexao_, url_;
  const bool podeBalancear_;
  TvrUpdLog* const objectRunLog_;
  CallerLog* callerLog_ = nullptr;
};

class BalancerWork final : public ServerConnectionBase::RemoteWork {
 public:
  explicit BalancerWork(TvrUpdConexaoVRBalanceador& o)
      : connectionObject_(o), balancerRequest_(MontarParametrosBalanceador(o.LstServidoresJaTentados, o.TipoConexao(), "", o.CdSistema)) {}

  void RunWork(const Variant& servidor, ConnectionAttempt& controle) override {
    Variant pedido(balancerRequest_);
    PeerString resultado(CallMethod(servidor, "GetServidorParametros", {Variant::ByRefVariant(pedido)}).ToText());
    controle.IfStillAwaited([&] { connectionObject_.Resultado = std::move(resultado); });
  }

 private:
  // Written only under the attempt's lock while the caller waits.
  TvrUpdConexaoVRBalanceador& connectionObject_;
  const std::string balancerRequest_;
};

}  // namespace

TvrUpdConexaoVr4::TvrUpdConexaoVr4() : ServerConnectionBase(60) {}

std::shared_ptr<ServerConnectionBase::RemoteWork> TvrUpdConexaoVr4::MakeRemoteWork() {
  return std::make_shared<AppServerWork>(*this);
}

TvrUpdConexaoVRBalanceador::TvrUpdConexaoVRBalanceador() : ServerConnectionBase(10) {}

bool AskBalancersInTurn(TvrUpdConexaoVRBalanceador& Balanceador, const std::string& Enderecos,
                            const std::string& URLs, std::chrono::milliseconds Limite, bool& TempoEsgotado) {
  TempoEsgotado = false;
  Balanceador.Deadline = CurrentAttemptCalls().now() + Limite;
  const int tentativas = std::min(ContarTokens(Enderecos, ";"), kMaxBalancers);
  bool encontrou = false;
  for (int i = 1;; ++i) {
    if (Balanceador.DeadlinePassed()) {
      TempoEsgotado = true;
      break;
    }
    Balanceador.EnderecoSocket = GetToken(Enderecos, ";", i);
    Balanceador.URL = GetToken(URLs, ";", i);
    Balanceador.LstServidoresJaTentados.clear();
    Balanceador.Conectar();
    Balanceador.Desconectar();
    encontrou = Balanceador.ServidorEncontrado() && !Balanceador.EstourouTempo() && Balanceador.Erros.empty();
    if (encontrou || i >= tentativas) break;
  }
  // An answer that came after the deadline is not taken either.
  if (!encontrou && Balanceador.DeadlinePassed()) TempoEsgotado = true;
  Balanceador.Deadline.reset();
  return encontrou;
}

std::shared_ptr<ServerConnectionBase::RemoteWork> TvrUpdConexaoVRBalanceador::MakeRemoteWork() {
  return std::make_shared<BalancerWork>(*this);
}

}  // namespace vr
