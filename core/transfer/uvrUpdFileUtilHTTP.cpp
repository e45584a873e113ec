// The HTTP(S) branch of the transfer unit.
#include <algorithm>
#include <cctype>

#include "core/net/CurlSupport.h"
#include "core/text/PeerText.h"
#include "core/text/TextLines.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/config/uvrUpdIni.h"
#include "core/system/uvrUpdUtil.h"

namespace vr {

namespace {

// Socket time-out of the first contact (the HEAD request).
constexpr std::int32_t kContactTimeout = 3500;
// The name under which the downloads introduce themselves to the servers.
constexpr const char* kUserAgent = "SecureBlackbox";

struct ConfiguredProxy {
  std::string proxyHost;
  std::int32_t proxyPortNumber = 0;
};

// [VRUPDATE] "EnderecoProxy" and "PortaProxy" of the configuration; no
// proxy before the shared units have started.
ConfiguredProxy ReadConfiguredProxy() {
  ConfiguredProxy proxy;
  if (oUpdIni) {
    proxy.proxyHost = oUpdIni->EnderecoProxy();
    proxy.proxyPortNumber = oUpdIni->PortaProxy();
  }
  return proxy;
}

// Handler of one request: the HTTP display's events, the silence limit, and
// the local file that receives a 200 answer's body.
class HttpRequest {
 public:
  HttpRequest(const std::string& url, const std::string& usuario, const std::string& senha,
              const ConfiguredProxy& proxy)
      : handle_(NewCurlHandle()) {
    CURL* h = handle_.get();
    curl_easy_setopt(h, CURLOPT_URL, UrlWithDecimalHost(url).c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // HTTP/1.1 rather than 1.0: a body sent in chunks can then be checked for
    // completeness as well. A connection the server keeps open serves the
    // next request of the run (the GET after its HEAD, the next file).
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (CURLSH* conexoes = SharedHttpConnections()) curl_easy_setopt(h, CURLOPT_SHARE, conexoes);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HttpRequest::Header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024L);
    // TLS 1.2 or later, the server's certificate checked against the trusted
    // authorities and its name against the host of the URL.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!HttpsTrustedAuthorities.empty()) {
      curl_easy_setopt(h, CURLOPT_CAINFO, HttpsTrustedAuthorities.c_str());
      curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    // Only the configured proxy, and only while the run allows it; the
    // environment's proxy settings play no part.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    if (!proxy.proxyHost.empty() && proxy.proxyPortNumber != 0 && UsarProxy) {
      curl_easy_setopt(h, CURLOPT_PROXY, ProxyWithDecimalHost(proxy.proxyHost).c_str());
      curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy.proxyPortNumber));
      curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    } else {
      curl_easy_setopt(h, CURLOPT_PROXY, "");
    }
    if (!EhUsuarioAnonimo(usuario)) {
      curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(h, CURLOPT_USERNAME, usuario.c_str());
      curl_easy_setopt(h, CURLOPT_PASSWORD, senha.c_str());
    }
  }

  // The first contact: a HEAD whose answer only has to arrive.
  void Contact() {
    CURL* h = handle_.get();
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kContactTimeout));
    watch_.Attach(h, kContactTimeout, {});
    Perform();
  }

  // The GET; answers the status. Only a 200 answer's body reaches the file.
  long Get(std::FILE* destino, THTTPHandler& handler) {
    CURL* h = handle_.get();
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(TempoLimiteTransferencia));
    sink_.file = destino;
    sink_.accept = [h] {
      long status = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
      return status == 200;
    };
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &FileSink::Callback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink_);
    bool cancelar = false;
    handler.AtualizarProgresso(0, 0, cancelar);  // the size is not known yet
    watch_.Attach(h, TempoLimiteTransferencia,
                  [&handler](std::int64_t total, std::int64_t atual, bool& cancel) {
                    handler.AtualizarProgresso(total, atual, cancel);
                  });
    Perform();
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  int WriteError() const { return sink_.error; }

  // The status line of the last answer ("HTTP/1.1 404 Not Found"), as a
  // server's text may enter a log line; the bare status when none came.
  std::string StatusLine(long status) const {
    return statusLine_.empty() ? "HTTP " + std::to_string(status) : statusLine_;
  }

 private:
  // Keeps the status line of each answer (a proxy's answer to the tunnel
  // comes before the server's own).
  static std::size_t Header(char* dados, std::size_t tamanho, std::size_t quantidade, void* self) {
    const std::size_t n = tamanho * quantidade;
    std::string_view linha(dados, n);
    if (linha.starts_with("HTTP/")) {
      while (!linha.empty() && (linha.back() == '\n' || linha.back() == '\r')) linha.remove_suffix(1);
      static_cast<HttpRequest*>(self)->statusLine_ = PeerText(linha, 256);
    }
    return n;
  }

  void Perform() {
    errorBuffer_[0] = '\0';
    const CURLcode rc = curl_easy_perform(handle_.get());
    if (rc == CURLE_OK) return;
    if (watch_.Reason() != TransferWatch::Stop::None) throw Exception(watch_.StopText());
    if (rc == CURLE_WRITE_ERROR && sink_.error != 0) throw EWriteError("");
    throw Exception(errorBuffer_[0] != '\0' ? std::string(errorBuffer_) : std::string(curl_easy_strerror(rc)));
  }

  CurlHandle handle_;
  TransferWatch watch_;
  FileSink sink_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  std::string statusLine_;
};

}  // namespace

bool EhUsuarioAnonimo(const std::string& Usuario) {
  std::string usuario = Trim(Usuario);
  std::transform(usuario.begin(), usuario.end(), usuario.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return usuario.empty() || usuario == "convidado" || usuario == "anonymous" || usuario == "guest";
}

std::string ConverterDestinoHTTPParaFTP(const std::string& Destino) {
  std::string resto = Destino.substr(std::min<size_t>(Destino.size(), EhHTTPS(Destino) ? 8 : 7));
  std::replace(resto.begin(), resto.end(), '/', '\\');
  return "ftp:" + resto;
}

bool BaixarHTTP(const std::string& URL, const std::string& Destino, const std::string& Usuario,
                const std::string& Senha) {
  const ConfiguredProxy proxy = ReadConfiguredProxy();
  DownloadFile arquivo(Destino);
  std::FILE* destino = arquivo.Create();
  THTTPHandler handler;
  struct PublishedHandler {
    explicit PublishedHandler(TransferHandler& h) { HandlerTransferenciaAtual = &h; }
    ~PublishedHandler() { HandlerTransferenciaAtual = nullptr; }
  } published(handler);

  HttpRequest pedido(URL, Usuario, Senha, proxy);
  long status = 0;
  try {
    pedido.Contact();
    status = pedido.Get(destino, handler);
  } catch (const EWriteError&) {
    throw EWriteError(WriteErrorText(Destino, pedido.WriteError()));
  }
  if (status == 200) {
    arquivo.Finish();
    return true;
  }
  if (status == 401) throw EHttpStatus("Acesso negado ao " + HidePassword(URL), pedido.StatusLine(status));
  throw EHttpStatus("Erro de HTTP: " + std::to_string(status) + " no download do " + HidePassword(URL),
                    pedido.StatusLine(status));
}

}  // namespace vr
