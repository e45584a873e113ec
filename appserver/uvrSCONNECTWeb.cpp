// The connection over HTTP(S): each block is posted as the body of a request
// to the server's URL and the reply's body is the result block.
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>

#include "appserver/uvrSCONNECT.h"
#include "core/net/CurlSupport.h"
#include "core/text/PeerText.h"
#include "platform/host_memory.h"

namespace vr {

namespace {

constexpr const char* kDefaultUserAgent = "vrUpdate";
constexpr int kMaxRedirects = 5;

std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string value(text);
  curl_free(text);
  return value;
}

// A certificate in DER or PEM form; null when the bytes hold neither.
X509* ParseCertificate(const std::string& bytes) {
  const auto* der = reinterpret_cast<const unsigned char*>(bytes.data());
  X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(bytes.size()));
  if (certificate != nullptr) return certificate;
  BIO* pem = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  if (pem == nullptr) return nullptr;
  certificate = PEM_read_bio_X509(pem, nullptr, nullptr, nullptr);
  BIO_free(pem);
  return certificate;
}

// The body of a reply as it arrives: its first bytes in ordinary memory, the
// rest in large pieces of memory taken as the bytes come and given back to
// the system one by one as they are copied into the block. Its room never
// grows by a copy of itself: a body that never ends holds at most the
// largest body and part of one piece before it is refused, and a large one
// is never held twice.
class ReplyBody {
 public:
  ReplyBody() = default;
  ~ReplyBody() { clear(); }
  ReplyBody(const ReplyBody&) = delete;
  ReplyBody& operator=(const ReplyBody&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Adds the bytes; false (nothing added) when the system has no memory
  // for them.
  bool Append(const char* data, std::size_t n) {
    while (n > 0) {
      if (head_.size() < kHead) {
        // The first bytes: most replies are small.
        const std::size_t take = std::min(n, kHead - head_.size());
        head_.insert(head_.end(), data, data + take);
        size_ += take;
        data += take;
        n -= take;
        continue;
      }
      if (pieces_.empty() || pieces_.back().used == platform::kLargeBufferUnit) {
        char* piece = platform::AllocateLargeBuffer(platform::kLargeBufferUnit);
        if (piece == nullptr) return false;
        pieces_.push_back({piece, 0});
      }
      Piece& last = pieces_.back();
      const std::size_t take = std::min(n, platform::kLargeBufferUnit - last.used);
      std::memcpy(last.data + last.used, data, take);
      last.used += take;
      size_ += take;
      data += take;
      n -= take;
    }
    return true;
  }

  // The first bytes (at least the 8 of a block's header once size() >= 8).
  const std::uint8_t* Head() const { return head_.data(); }

  // Copies every byte into `destination` (size() bytes), giving each piece
  // back as soon as it is copied; the body is empty afterwards.
  void MoveTo(std::uint8_t* destination) {
    std::memcpy(destination, head_.data(), head_.size());
    destination += head_.size();
    std::vector<std::uint8_t>().swap(head_);
    for (Piece& piece : pieces_) {
      std::memcpy(destination, piece.data, piece.used);
      destination += piece.used;
      platform::FreeLargeBuffer(piece.data, platform::kLargeBufferUnit);
      piece.data = nullptr;
    }
    pieces_.clear();
    size_ = 0;
  }

  void clear() {
    std::vector<std::uint8_t>().swap(head_);
    for (Piece& piece : pieces_) platform::FreeLargeBuffer(piece.data, platform::kLargeBufferUnit);
    pieces_.clear();
    size_ = 0;
  }

 private:
  static constexpr std::size_t kHead = 64 * 1024;
  struct Piece {
    char* data;
    std::size_t used;
  };
  std::vector<std::uint8_t> head_;
  std::vector<Piece> pieces_;
  std::size_t size_ = 0;
};

}  // namespace

struct TWebConnection::Session {
  CurlHandle handle;
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  std::string trusted;
  // The reply to the last post.
  long status = 0;
  PeerString statusText;
  ReplyBody body;
  bool tooLong = false;

  ~Session() { curl_slist_free_all(headers); }

  // The largest body a reply may have: a block of the largest size.
  static constexpr std::size_t kMaxBody = static_cast<std::size_t>(kMaxDataBlockSize) + 8;

  // Collects the body; a body that would pass the largest one is refused
  // (as one the system has no memory for).
  static std::size_t Body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* session = static_cast<Session*>(self);
    const std::size_t n = size * count;
    if (n > kMaxBody - session->body.size() || !session->body.Append(data, n)) {
      session->tooLong = true;
      session->body.clear();
      return 0;
    }
    return n;
  }

  // Keeps the reason text of the last status line.
  static std::size_t Header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* session = static_cast<Session*>(self);
    const std::size_t n = size * count;
    std::string line(data, n);
    // A body announced past the largest one is refused before it is read.
    if (line == "\r\n" || line == "\n") {
      curl_off_t announced = -1;
      curl_easy_getinfo(session->handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      if (announced > static_cast<curl_off_t>(kMaxBody)) {
        session->tooLong = true;
        return 0;
      }
    }
    if (line.rfind("HTTP/", 0) == 0) {
      // A new reply (after a redirect): only its body counts.
      session->body.clear();
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      const std::size_t code = line.find(' ');
      const std::size_t text = code == std::string::npos ? std::string::npos : line.find(' ', code + 1);
      session->statusText = PeerString(text == std::string::npos ? std::string() : line.substr(text + 1));
    }
    return n;
  }

  // Adds the connection's own trusted certificate to the authorities of
  // this connection's TLS context (never to a store of the system).
  static CURLcode TrustContext(CURL*, void* context, void* self) {
    auto* session = static_cast<Session*>(self);
    X509* certificate = ParseCertificate(session->trusted);
    if (certificate != nullptr) {
      X509_STORE_add_cert(SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context)), certificate);
      X509_free(certificate);
    }
    return CURLE_OK;
  }
};

TWebConnection::TWebConnection() : Agent(kDefaultUserAgent) {
  Name = "WebConnection";
  supportCallbacks_ = false;
  interpreter_ = std::make_unique<TDataBlockInterpreter>(this, "Web");
  url_ = kExampleUrl;
  urlHost_ = "servidor";
  urlPath_ = "/vrAppServer/httpsrvr";
  urlPort_ = 80;
  urlScheme_ = 3;
}

TWebConnection::~TWebConnection() { CloseIfConnected(); }

TDataBlockInterpreter& TWebConnection::BlockInterpreter() {
  if (!interpreter_) interpreter_ = std::make_unique<TDataBlockInterpreter>(this, "Web");
  return *interpreter_;
}

void TWebConnection::SetTrustedCertificate(std::string certificate) { trustedCertificate_ = std::move(certificate); }

void TWebConnection::SetURL(const std::string& url) {
  TStreamedConnection::SetConnected(false);
  if (url == url_) return;
  if (url.empty()) {
    urlPort_ = 0;
    urlHost_.clear();
    urlPath_.clear();
    urlScheme_ = 0;
    url_.clear();
    return;
  }
  // A URL without a host ("http:///vr") is kept with an empty host: opening
  // it fails with "URL required".
  const std::size_t authority = url.find("://");
  const bool noHost = authority != std::string::npos && (authority + 3 == url.size() || url[authority + 3] == '/');
  StartCurl();
  CURLU* parsed = noHost ? nullptr : curl_url();
  // The library's parser would read a dotted host with leading zeros as
  // octal: it gets the host in the one reading of the programs.
  const bool split =
      parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, UrlWithDecimalHost(url).c_str(), 0) == CURLUE_OK;
  std::string scheme = split ? UrlPart(parsed, CURLUPART_SCHEME) : noHost ? url.substr(0, authority) : std::string();
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if ((!split && !noHost) || (scheme != "http" && scheme != "https")) {
    curl_url_cleanup(parsed);
    throw Exception(std::string("URL deve ser da maneira \"") + kExampleUrl + "\"");
  }
  urlScheme_ = scheme == "https" ? 4 : 3;
  urlHost_ = split ? UrlPart(parsed, CURLUPART_HOST) : std::string();
  urlPath_ = split ? UrlPart(parsed, CURLUPART_PATH) : url.substr(authority + 3);
  const std::string port = split ? UrlPart(parsed, CURLUPART_PORT, CURLU_DEFAULT_PORT) : std::string();
  urlPort_ = port.empty() ? (urlScheme_ == 4 ? 443 : 80) : std::stoi(port);
  curl_url_cleanup(parsed);
  url_ = url;
}

std::shared_ptr<ITransport> TWebConnection::CreateTransport() {
  if (urlHost_.empty()) throw Exception("URL required");
  // The connection is its own transport; the pointer does not own it.
  return std::shared_ptr<ITransport>(std::shared_ptr<void>(), static_cast<ITransport*>(this));
}

bool TWebConnection::GetConnected() { return session_ != nullptr; }

void TWebConnection::SetTransportConnected(bool value) {
  if (!value) {
    session_.reset();
    return;
  }
  if (session_ || Connected()) return;
  auto session = std::make_unique<Session>();
  session->handle = NewCurlHandle();
  session->trusted = trustedCertificate_;
  CURL* h = session->handle.get();
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, session->error);
  curl_easy_setopt(h, CURLOPT_USERAGENT, Agent.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  if (!Proxy.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXY, ProxyWithDecimalHost(Proxy).c_str());
    std::string bypass = ProxyByPass;
    std::replace(bypass.begin(), bypass.end(), ';', ',');
    std::replace(bypass.begin(), bypass.end(), ' ', ',');
    curl_easy_setopt(h, CURLOPT_NOPROXY, bypass.c_str());
  }
  if (!UserName.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    curl_easy_setopt(h, CURLOPT_USERNAME, UserName.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, Password.c_str());
  }
  // TLS 1.2 or later; the server's certificate and its host name are always
  // checked, and nobody is asked to accept one that fails.
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!session->trusted.empty()) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &Session::TrustContext);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, session.get());
  }
  session->headers = curl_slist_append(session->headers, "Accept: application/octet-stream");
  session->headers = curl_slist_append(session->headers, "Content-Type:");
  session->headers = curl_slist_append(session->headers, "Expect:");
  session->headers = curl_slist_append(session->headers, "Cache-Control: no-cache");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, session->headers);
  // Redirects (301, 302, 303, 307, 308) are followed, at most 5 hops: 307
  // and 308 keep the post and its body, the others go on as a GET. Never
  // from HTTPS to HTTP: such a redirect stays the reply it is. Credentials
  // go to the URL's own host only; every hop checks its certificate.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, urlScheme_ == 4 ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Session::Body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, session.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Session::Header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, session.get());
  // The URL parser hands an IPv6 host back in its brackets.
  const std::string target =
      std::string(urlScheme_ == 4 ? "https://" : "http://") + urlHost_ + ":" + std::to_string(urlPort_) + urlPath_;
  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  session_ = std::move(session);
}

std::int32_t TWebConnection::SendBlock(const IDataBlockPtr& data) {
  if (!session_) throw Exception("URL required");
  Session& s = *session_;
  CURL* h = s.handle.get();
  s.status = 0;
  s.statusText = PeerString();
  s.body.clear();
  s.tooLong = false;
  s.error[0] = '\0';
  const std::uint8_t* bytes = data->GetBuffer();
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, bytes);
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(8 + data->GetDataSize()));
  const CURLcode result = curl_easy_perform(h);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
  if (s.tooLong) {
    s.body.clear();
    throw Exception(kInvalidPacketText);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &s.status);
  // A redirect not followed (one hop too many, or to HTTP from HTTPS) is
  // reported as the status it is.
  const bool redirecionamento = s.status >= 300 && s.status < 400 &&
                                (result == CURLE_TOO_MANY_REDIRECTS || result == CURLE_UNSUPPORTED_PROTOCOL);
  if (result != CURLE_OK && !redirecionamento) {
    throw Exception(s.error[0] != '\0' ? s.error : curl_easy_strerror(result));
  }
  return 0;
}

IDataBlockPtr TWebConnection::ReceiveBlock(bool, std::int32_t) {
  if (!session_) return nullptr;
  Session& s = *session_;
  if (s.status >= 300) throw Exception(s.statusText.Shown() + " (" + std::to_string(s.status) + ")");
  if (s.body.empty()) return nullptr;
  if (s.body.size() < 8) throw Exception(kInvalidPacketText);
  // The marker is checked before the block takes room for the body.
  std::uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word |= static_cast<std::uint32_t>(s.body.Head()[i]) << (8 * i);
  CheckPacketMarker(static_cast<std::int32_t>(word));
  auto block = std::make_shared<TDataBlock>();
  s.body.MoveTo(block->PrepareLoad(static_cast<std::int32_t>(s.body.size())));
  const std::int32_t declared = block->FinishLoad(false);
  if (block->GetDataSize() != declared) throw Exception(kInvalidPacketText);
  return block;
}

}  // namespace vr
