#include "core/distribution/uKVSConnection.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>
#include <utility>
#include <nlohmann/json.hpp>

#include "core/net/CurlSupport.h"
#include "core/text/PeerText.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/system/uvrUpdUtil.h"
#include "platform/host_paths.h"
#include "platform/host_processes.h"
#include "platform/host_system.h"

namespace vr {

namespace {

using Json = nlohmann::json;

// A request that did not get through at the connection level (refused,
// unreachable, cut, timed out): the HTTP client's socket error.
class HttpSocketError : public Exception {
 public:
  using Exception::Exception;
};

// The server answered with an error status; the message is its status line.
class HttpProtocolError : public Exception {
 public:
  using Exception::Exception;
};

bool IsConnectionError(CURLcode codigo) {
  switch (codigo) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:
      return true;
    default:
      return false;
  }
}

std::string WithoutFinalLineBreak(std::string texto) {
  while (!texto.empty() && (texto.back() == '\r' || texto.back() == '\n' || texto.back() == ' ')) texto.pop_back();
  return texto;
}

// ---- JSON replies ----------------------------------------------------------

// Replies that are not what the service sends fail with one clear text.
[[noreturn]] void InvalidReply(const std::string& detalhe) {
  throw Exception("Resposta inválida do KVServer: " + detalhe);
}

// Deeper than any reply of the service goes: a reply nested deeper is
// refused before it is parsed (the text form of a member, and anything else
// that walks a value, goes once down per level).
constexpr int kMaxJsonDepth = 64;

void CheckJsonDepth(const std::string& texto) {
  int nivel = 0;
  bool emTexto = false;
  bool escape = false;
  for (const char c : texto) {
    if (emTexto) {
      if (escape) {
        escape = false;
      } else if (c == '\\') {
        escape = true;
      } else if (c == '"') {
        emTexto = false;
      }
    } else if (c == '"') {
      emTexto = true;
    } else if (c == '{' || c == '[') {
      if (++nivel > kMaxJsonDepth) {
        InvalidReply("valores aninhados em mais de " + std::to_string(kMaxJsonDepth) + " níveis");
      }
    } else if (c == '}' || c == ']') {
      --nivel;
    }
  }
}

Json ParseJson(const std::string& texto) {
  CheckJsonDepth(texto);
  Json valor = Json::parse(texto, nullptr, false);
  if (valor.is_discarded()) InvalidReply("o texto não é JSON");
  if (!valor.is_object()) InvalidReply("o texto não é um objeto JSON");
  return valor;
}

const Json& JsonMember(const Json& objeto, const char* nome) {
  if (!objeto.is_object()) InvalidReply(std::string("\"") + nome + "\" pedido de um valor que não é objeto");
  const auto it = objeto.find(nome);
  if (it == objeto.end()) InvalidReply(std::string("falta \"") + nome + "\"");
  return *it;
}

const Json& JsonObjectMember(const Json& objeto, const char* nome) {
  const Json& valor = JsonMember(objeto, nome);
  if (!valor.is_object()) InvalidReply(std::string("\"") + nome + "\" não é um objeto");
  return valor;
}

// The text form of a value: a string's own text, "true"/"false", "null",
// numbers in decimal, objects and arrays as JSON text.
std::string JsonText(const Json& valor) {
  if (valor.is_string()) return valor.get<std::string>();
  return valor.dump();
}

// A whole decimal number in 32 bits, or 0 (the service's numbers may come as
// numbers or as texts).
std::int32_t IntegerOrZero(const std::string& texto) {
  std::size_t i = 0;
  bool negativo = false;
  if (i < texto.size() && (texto[i] == '+' || texto[i] == '-')) negativo = texto[i++] == '-';
  if (i == texto.size()) return 0;
  std::int64_t valor = 0;
  for (; i < texto.size(); ++i) {
    if (texto[i] < '0' || texto[i] > '9') return 0;
    valor = valor * 10 + (texto[i] - '0');
    if (valor > 2147483648LL) return 0;
  }
  if (negativo) valor = -valor;
  if (valor > 2147483647LL) return 0;
  return static_cast<std::int32_t>(valor);
}

}  // namespace

// ---- The HTTP client ---------------------------------------------------------

class TKVSConnection::HttpClient {
 public:
  struct Request {
    std::string url;
    std::vector<std::string> headers;
    const std::string* formBody = nullptr;  // POST when given
    // Called once the headers of a successful reply are in, with the
    // announced size (0 when none was announced).
    std::function<void(std::int64_t)> onBegin;
    // Called with each block of a successful reply's body; False aborts.
    std::function<bool(const char*, std::size_t)> onData;
    // The longest the whole request may take, in milliseconds.
    std::int64_t overallLimitMs = 0;
  };

  HttpClient() {
    static std::once_flag iniciado;
    std::call_once(iniciado, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl_ = curl_easy_init();
    if (curl_ == nullptr) throw Exception("Não foi possível iniciar o cliente HTTP.");
  }
  ~HttpClient() { curl_easy_cleanup(curl_); }
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The body of a successful reply as text. The service's replies are small
  // documents: one announced or grown past kMaxKVSReplyBytes is refused as
  // it arrives, and the request as a whole has the transfer time-out.
  std::string FetchText(const std::string& url, const std::vector<std::string>& headers,
                    const std::string* formBody = nullptr) {
    std::string corpo;
    Request pedido;
    pedido.url = url;
    pedido.headers = headers;
    pedido.formBody = formBody;
    pedido.overallLimitMs = TempoLimiteTransferencia > 0 ? TempoLimiteTransferencia : 60000;
    const auto grandeDemais = [] {
      throw Exception("Resposta do KVServer maior que o limite de " + std::to_string(kMaxKVSReplyBytes) +
                      " bytes");
    };
    pedido.onBegin = [&](std::int64_t anunciado) {
      if (anunciado > static_cast<std::int64_t>(kMaxKVSReplyBytes)) grandeDemais();
    };
    pedido.onData = [&](const char* dados, std::size_t n) {
      if (n > kMaxKVSReplyBytes - corpo.size()) grandeDemais();
      corpo.append(dados, n);
      return true;
    };
    RunRequest(pedido);
    return corpo;
  }

  // Runs the request; a reply that is not 2xx raises HttpProtocolError, a
  // connection-level failure HttpSocketError, anything else Exception. Returns
  // the announced size of the body, -1 when none was announced.
  std::int64_t RunRequest(Request& pedido) {
    TransferState estado(pedido);
    curl_easy_reset(curl_);
    char erro[CURL_ERROR_SIZE] = {0};
    curl_slist* cabecalhos = nullptr;
    for (const std::string& h : pedido.headers) cabecalhos = curl_slist_append(cabecalhos, h.c_str());

    const long limite = TempoLimiteTransferencia > 0 ? TempoLimiteTransferencia : 60000;
    curl_easy_setopt(curl_, CURLOPT_URL, UrlWithDecimalHost(pedido.url).c_str());
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, erro);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
    // The service is reached directly: the environment's proxy settings play
    // no part, as in the HTTP branch of the transfers.
    curl_easy_setopt(curl_, CURLOPT_PROXY, "");
    // TLS 1.2 or later, with the peer's certificate and name checked.
    curl_easy_setopt(curl_, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    // The transfer time-out is an inactivity limit, not a cap on the whole.
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, limite);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, (limite + 999) / 1000);
    // ... and one on the whole, so that a peer that trickles cannot hold us.
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(pedido.overallLimitMs));
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, cabecalhos);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &HttpClient::OnHeaderData);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &estado);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &HttpClient::OnBodyData);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &estado);
    if (pedido.formBody != nullptr) {
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, pedido.formBody->data());
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(pedido.formBody->size()));
    }
    estado.curl = curl_;
    const CURLcode resultado = curl_easy_perform(curl_);
    curl_slist_free_all(cabecalhos);
    // The buffer lives on this stack frame only.
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, nullptr);

    if (estado.pendingError) std::rethrow_exception(estado.pendingError);
    if (resultado != CURLE_OK) {
      const std::string texto = erro[0] != 0 ? WithoutFinalLineBreak(erro) : curl_easy_strerror(resultado);
      if (IsConnectionError(resultado)) throw HttpSocketError(texto);
      throw Exception(texto);
    }
    if (!estado.replySucceeded) {
      throw HttpProtocolError(estado.statusLineText.empty() ? "Resposta HTTP sem linha de status" : estado.statusLineText);
    }
    return estado.announcedSize;
  }

 private:
  struct TransferState {
    explicit TransferState(Request& p) : activeRequest(p) {}
    Request& activeRequest;
    CURL* curl = nullptr;
    std::string statusLineText;
    long status = 0;
    bool replySucceeded = false;
    bool bodyBegun = false;
    std::int64_t announcedSize = -1;
    std::exception_ptr pendingError;
  };

  static std::size_t OnHeaderData(char* dados, std::size_t tamanho, std::size_t n, void* contexto) {
    auto& estado = *static_cast<TransferState*>(contexto);
    const std::string linha = WithoutFinalLineBreak(std::string(dados, tamanho * n));
    if (linha.rfind("HTTP/", 0) == 0) {
      // A new reply starts (an interim 1xx reply may come before the last).
      estado.statusLineText = linha;
      estado.bodyBegun = false;
      estado.replySucceeded = false;
      const auto espaco = linha.find(' ');
      estado.status = espaco == std::string::npos ? 0 : IntegerOrZero(linha.substr(espaco + 1, 3));
    } else if (linha.empty() && estado.status >= 200) {
      estado.replySucceeded = estado.status < 300;
      if (estado.replySucceeded && !estado.bodyBegun) {
        estado.bodyBegun = true;
        curl_off_t anunciado = -1;
        curl_easy_getinfo(estado.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &anunciado);
        estado.announcedSize = anunciado;
        if (estado.activeRequest.onBegin) {
          try {
            estado.activeRequest.onBegin(anunciado > 0 ? anunciado : 0);
          } catch (...) {
            estado.pendingError = std::current_exception();
            return 0;
          }
        }
      }
    }
    return tamanho * n;
  }

  static std::size_t OnBodyData(char* dados, std::size_t tamanho, std::size_t n, void* contexto) {
    auto& estado = *static_cast<TransferState*>(contexto);
    // The body of an error reply is not wanted.
    if (!estado.replySucceeded) return tamanho * n;
    try {
      if (estado.activeRequest.onData && !estado.activeRequest.onData(dados, tamanho * n)) return 0;
    } catch (...) {
      estado.pendingError = std::current_exception();
      return 0;
    }
    return tamanho * n;
  }

  CURL* curl_ = nullptr;
};

// ---- The connection ------------------------------------------------------------

namespace {

std::string EncodeFormValue(const std::string& valor) {
  char* codificado = curl_easy_escape(nullptr, valor.c_str(), static_cast<int>(valor.size()));
  if (codificado == nullptr) throw Exception("Não foi possível codificar um valor do pedido HTTP.");
  std::string resultado(codificado);
  curl_free(codificado);
  return resultado;
}

// "name=value" lines as a form body, each value encoded.
std::string UrlEncodedForm(const std::vector<std::string>& campos) {
  std::string corpo;
  for (const std::string& campo : campos) {
    if (!corpo.empty()) corpo += '&';
    const auto igual = campo.find('=');
    if (igual == std::string::npos) {
      corpo += EncodeFormValue(campo);
    } else {
      corpo += EncodeFormValue(campo.substr(0, igual)) + "=" + EncodeFormValue(campo.substr(igual + 1));
    }
  }
  return corpo;
}

}  // namespace

TKVSConnection::TKVSConnection() : FoIdHTTP(std::make_unique<HttpClient>()) {}

TKVSConnection::~TKVSConnection() = default;

void TKVSConnection::AddHost(std::unique_ptr<TKVSConnectionParams> Params) {
  if (!Params) throw Exception("Host do KVServer não informado.");
  if (FHosts.size() >= 256) throw Exception("Limite de 256 hosts do KVServer atingido.");
  FHosts.push_back(std::move(Params));
}

void TKVSConnection::AddHost(const std::string& ClientId, const std::string& UserName, const std::string& Password,
                             const std::string& GrantType, const std::string& Url) {
  auto host = std::make_unique<TKVSConnectionParams>();
  host->ClientIdField = "client_id=" + ClientId;
  host->UserNameField = "username=" + UserName;
  host->PasswordField = "password=" + Password;
  host->GrantTypeField = "grant_type=" + GrantType;
  host->Url = Url;
  AddHost(std::move(host));
}

bool TKVSConnection::NextHost() {
  FToken.clear();
  ++FHostIndex;
  return FHostIndex >= 0 && static_cast<std::size_t>(FHostIndex) < FHosts.size();
}

TKVSConnectionParams& TKVSConnection::GetHost(std::uint8_t Index) {
  if (Index >= FHosts.size()) throw Exception("Host do KVServer inexistente: " + std::to_string(Index));
  return *FHosts[Index];
}

TKVSConnectionParams& TKVSConnection::GetCurrentHost() {
  if (FHostIndex < 0 || static_cast<std::size_t>(FHostIndex) >= FHosts.size()) {
    throw Exception("Nenhum host do KVServer disponível.");
  }
  return *FHosts[static_cast<std::size_t>(FHostIndex)];
}

bool TKVSConnection::IsStatusAccepted(const PeerString& Status) const {
  return Status.empty() || Status == "PATCH_SOURCE_DOES_NOT_EXISTS";
}

bool TKVSConnection::IsRegisteredHost(const std::string& BaseUrl) const {
  for (const auto& host : FHosts) {
    if (host->Url == BaseUrl) return true;
  }
  return false;
}

void TKVSConnection::ClearCustomHeaders() {
  FBearerHeader.clear();
  FBearerHost.clear();
}

std::vector<std::string> TKVSConnection::HeadersFor(const std::string& Url) const {
  std::vector<std::string> cabecalhos;
  if (!FBearerHeader.empty() && !FBearerHost.empty() && GetBaseURL(Url, "") == FBearerHost) {
    cabecalhos.push_back(FBearerHeader);
  }
  return cabecalhos;
}

std::string TKVSConnection::GetBaseURL(const std::string& Text, const std::string& Scheme) {
  if (Text.empty()) return std::string();
  std::string cabeca;
  std::string resto;
  const auto separador = Text.find("://");
  if (separador == std::string::npos) {
    cabeca = Text.substr(0, 2);
    resto = Text.size() > 2 ? Text.substr(2) : std::string();
  } else {
    cabeca = Text.substr(0, separador + 3);
    resto = Text.substr(separador + 3);
  }
  resto = resto.substr(0, resto.find('/'));
  return (Scheme.empty() ? cabeca : Scheme) + resto;
}

std::string TKVSConnection::GetWholeFileName(const std::string& FileName) {
  static const std::string prefixo = "PATCH_";
  if (FileName.rfind(prefixo, 0) != 0) return FileName;
  std::string resto = FileName.substr(prefixo.size());
  std::string nova;
  auto p = resto.rfind('_');
  if (p == std::string::npos) {
    nova = resto;
    resto.clear();
  } else {
    nova = resto.substr(p + 1);
    resto.resize(p);
  }
  p = resto.rfind('_');
  resto.resize(p == std::string::npos ? 0 : p);
  return resto + "_" + nova;
}

void TKVSConnection::AddLog(std::string Line) {
  // Texts of the service go into the run log: none of them may start a line
  // of its own there, nor make one without end. The addresses of the hosts
  // show no password.
  if (FOnLog) FOnLog(*this, HidePassword(PeerText(Line)));
}

void TKVSConnection::AddError(const std::string& Message) {
  AddLog("ERROR: " + Message);
  if (FOnError) FOnError(*this, Message);
}

void TKVSConnection::Authenticate() {
  FToken.clear();
  const TKVSConnectionParams& host = GetCurrentHost();
  std::vector<std::string> campos;
  host.GetFormFields(campos);
  const std::string url = host.Url + "/oauth/token";
  AddLog("Conectando: " + host.Url);
  AddLog("FoIdHTTP.Post: " + url);
  std::string resposta;
  const std::string corpo = UrlEncodedForm(campos);
  if (!RequestText(url, &corpo, resposta)) return;
  const Json json = ParseJson(resposta);
  FToken = JsonText(JsonMember(json, "access_token"));
  // The token is a credential: the log only says whether one came.
  AddLog(std::string("Token: ") + (FToken.empty() ? "" : "********"));
}

bool TKVSConnection::RequestText(const std::string& Url, const std::string* Corpo, std::string& Resposta) {
  try {
    Resposta = FoIdHTTP->FetchText(Url, HeadersFor(Url), Corpo);
    return true;
  } catch (const HttpSocketError& e) {
    AddError(e.what());
  } catch (const std::exception& e) {
    AddError(std::string("Erro não tratado: ") + e.what());
  }
  return false;
}

void TKVSConnection::RequestFileLocation(const std::string& Name, std::string& Url, bool& IsFile,
                                         PeerString& Status) {
  Url.clear();
  IsFile = false;
  Status = PeerString();
  const TKVSConnectionParams& host = GetCurrentHost();
  ClearCustomHeaders();
  FBearerHeader = "Authorization: Bearer " + FToken;
  FBearerHost = host.Url;
  const std::string url = host.Url + "/file/downloadFile?fileName=" + EncodeFormValue(Name);
  AddLog("FoIdHTTP.Get: " + url);
  std::string resposta;
  if (!RequestText(url, nullptr, resposta)) return;
  AddLog("oResponse.DataString: " + resposta);
  const Json json = ParseJson(resposta);
  const Json& local = JsonObjectMember(json, "fileLocation");
  AddLog("fileLocation: " + JsonText(local));
  const std::string ehArquivo = JsonText(JsonMember(local, "isFile"));
  IsFile = ehArquivo == "true";
  Url = JsonText(JsonMember(local, "url"));
  AddLog("url: " + Url);
  AddLog("isFile: " + ehArquivo);
  if (!IsFile) {
    std::string status = JsonText(JsonMember(local, "status"));
    if (status != "PARENT_SERVER_UNAVAILABLE") {
      status = JsonText(JsonMember(JsonObjectMember(json, "patchResponse"), "status"));
      AddLog("status: " + status);
      if (status == "null") status.clear();
    }
    Status = PeerString(std::move(status));
  }
}

void TKVSConnection::LoadHostSettings() {
  for (std::size_t i = static_cast<std::size_t>(FHostIndex); i < FHosts.size(); ++i) {
    TKVSConnectionParams& host = *FHosts[i];
    ClearCustomHeaders();
    const std::string url = host.Url + "/misc/params";
    std::string resposta;
    try {
      resposta = FoIdHTTP->FetchText(url, HeadersFor(url));
    } catch (const HttpSocketError& e) {
      AddError(e.what());
      return;
    }
    AddLog("LoadHostSettings");
    AddLog("oResponse.DataString: " + resposta);
    const Json json = ParseJson(resposta);
    host.Timeout = static_cast<std::uint16_t>(IntegerOrZero(JsonText(JsonMember(json, "timeout"))));
    host.PollingTime = static_cast<std::uint16_t>(IntegerOrZero(JsonText(JsonMember(json, "pollingTime"))));
    if (host.PollingTime > 0) FWaitCount += host.Timeout / host.PollingTime;
  }
}

void TKVSConnection::GetFileLocation(const std::string& FileName, std::string& Url, PeerString& Status,
                                     bool& IsPatch) {
  std::string nome = FileName;
  bool ehArquivo = false;
  RequestFileLocation(nome, Url, ehArquivo, Status);
  auto mesmoHost = [&] { return GetBaseURL(Url, "") == GetCurrentHost().Url; };
  if (ehArquivo && mesmoHost()) return;
  if (Status == "PATCH_TARGET_DOES_NOT_EXISTS" || Status == "PATCH_SOURCE_AND_TARGET_DOES_NOT_EXISTS") return;
  if (IsPatch && (Status == "PATCH_SOURCE_DOES_NOT_EXISTS" || Status == "PARENT_SERVER_UNAVAILABLE")) {
    nome = GetWholeFileName(nome);
    IsPatch = false;
  }
  ehArquivo = false;
  bool parar = false;
  LoadHostSettings();

  // Every host the service sends us to is waited on once per search: two
  // hosts that point at each other end the search instead of looping.
  std::vector<bool> visitados(FHosts.size(), false);
  visitados[static_cast<std::size_t>(FHostIndex)] = true;

  while (!ehArquivo && !parar) {
    const TKVSConnectionParams& host = GetCurrentHost();
    const std::uint16_t tempo = host.Timeout;
    const std::uint16_t intervalo = host.PollingTime;
    if (tempo > 0 && intervalo > 0) {
      bool pronto = false;
      for (int consulta = 0, total = tempo / intervalo; consulta < total && !pronto; ++consulta) {
        if (FOnWait) FOnWait(*this, FWaitCount);
        --FWaitCount;
        RequestFileLocation(nome, Url, ehArquivo, Status);
        pronto = ehArquivo && mesmoHost();
        if (!pronto) {
          // One second at a time, letting the window run after each.
          for (int s = 0; s < intervalo; ++s) {
            platform::Pause(1000);
            platform::ProcessWaitingMessages();
          }
        }
      }
      if (pronto) return;
    }

    const std::string base = GetBaseURL(Url, "");
    std::size_t proximo = static_cast<std::size_t>(FHostIndex);
    if (base.empty()) {
      if (proximo + 1 < FHosts.size()) ++proximo;
    } else {
      std::size_t i = 0;
      while (i < FHosts.size() && FHosts[i]->Url != base) ++i;
      if (i == FHosts.size()) throw EKVSUnregisteredHost(base);
      proximo = i;
    }

    if (proximo == static_cast<std::size_t>(FHostIndex)) {
      Url.clear();
      parar = true;
    } else if (visitados[proximo]) {
      AddError("Host já consultado nesta busca: " + FHosts[proximo]->Url);
      Url.clear();
      parar = true;
    } else {
      visitados[proximo] = true;
      FHostIndex = static_cast<std::int32_t>(proximo);
      Authenticate();
      while (!HasToken()) {
        // Past the last host there is nobody left to log in at.
        if (!NextHost()) {
          parar = true;
          break;
        }
        visitados[static_cast<std::size_t>(FHostIndex)] = true;
        Authenticate();
      }
    }
  }
}

void TKVSConnection::DoWorkBegin(std::int64_t Size) {
  AddLog("Tamanho: " + std::to_string(Size));
  if (FOnDownloadBegin) FOnDownloadBegin(*this, Size);
}

void TKVSConnection::DoWork(std::int64_t /*Position*/) {}

void TKVSConnection::DoWorkEnd() {
  if (FOnDownloadEnd) FOnDownloadEnd(*this);
}

void TKVSConnection::DownloadFile(const std::string& Url, const std::string& FileName) {
  const std::string base = GetBaseURL(Url, "");
  if (!IsRegisteredHost(base)) throw EKVSUnregisteredHost(base);

  // Written under its partial name; only a whole body gets the file's name.
  vr::DownloadFile arquivo(FileName);
  std::FILE* saida = arquivo.Create();

  bool iniciado = false;
  std::int64_t gravados = 0;
  HttpClient::Request pedido;
  pedido.url = Url;
  pedido.headers = HeadersFor(Url);
  pedido.overallLimitMs = kMaxKVSDownloadMs;
  pedido.onBegin = [&](std::int64_t tamanho) {
    iniciado = true;
    DoWorkBegin(tamanho);
  };
  pedido.onData = [&](const char* dados, std::size_t n) {
    if (std::fwrite(dados, 1, n, saida) != n) return false;
    gravados += static_cast<std::int64_t>(n);
    DoWork(gravados);
    return true;
  };
  try {
    const std::int64_t anunciado = FoIdHTTP->RunRequest(pedido);
    // A body shorter or longer than announced is not the file.
    if (anunciado >= 0 && anunciado != gravados) {
      throw HttpSocketError("Download incompleto: " + std::to_string(gravados) + " de " +
                           std::to_string(anunciado) + " bytes");
    }
    arquivo.Finish();
  } catch (const HttpSocketError& e) {
    AddError(e.what());
  } catch (const std::exception& e) {
    AddError(std::string("Erro não tratado: ") + e.what());
  }
  if (iniciado) DoWorkEnd();
}

}  // namespace vr
