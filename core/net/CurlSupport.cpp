#include "core/net/CurlSupport.h"

#include <cerrno>
#include <mutex>

#include "core/system/uvrUpdTranslator.h"
#include "core/system/uvrUpdUtil.h"
#include "core/system/HostPath.h"
#include "platform/host_file_replace.h"
#include "platform/host_file_status.h"
#include "platform/host_file_streams.h"
#include "platform/host_paths.h"
#include "platform/host_sockets.h"

namespace vr {

void StartCurl() {
  static std::once_flag uma;
  std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string UrlWithDecimalHost(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const std::size_t start = scheme + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  // The host: after a user and password ("user:pass@"), before a port.
  const std::size_t at = url.rfind('@', end == start ? start : end - 1);
  const std::size_t host = at != std::string::npos && at >= start ? at + 1 : start;
  if (host < end && url[host] == '[') return url;  // an IPv6 address
  const std::size_t colon = url.find(':', host);
  const std::size_t hostEnd = colon != std::string::npos && colon < end ? colon : end;
  std::uint32_t address = 0;
  if (!platform::ReadDottedIPv4(std::string_view(url).substr(host, hostEnd - host), address)) return url;
  return url.substr(0, host) + platform::DottedIPv4(address) + url.substr(hostEnd);
}

std::string ProxyWithDecimalHost(const std::string& proxy) {
  if (proxy.find("://") != std::string::npos) return UrlWithDecimalHost(proxy);
  const std::string scheme = "http://";
  return UrlWithDecimalHost(scheme + proxy).substr(scheme.size());
}

namespace {

// The share's lock: one mutex for each kind of data libcurl may share.
std::mutex& ShareMutex(curl_lock_data data) {
  static std::mutex mutexes[CURL_LOCK_DATA_LAST];
  return mutexes[static_cast<size_t>(data) % CURL_LOCK_DATA_LAST];
}
void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*) { ShareMutex(data).lock(); }
void UnlockShare(CURL*, curl_lock_data data, void*) { ShareMutex(data).unlock(); }

}  // namespace

CURLSH* SharedHttpConnections() {
  StartCurl();
  // Made once and kept for the life of the process: the handles that use it
  // may be cleaned up at any moment, the last one at the program's end.
  static CURLSH* const share = [] {
    CURLSH* s = curl_share_init();
    if (s == nullptr) return s;
    curl_share_setopt(s, CURLSHOPT_LOCKFUNC, &LockShare);
    curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, &UnlockShare);
    curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    return s;
  }();
  return share;
}

void CurlHandleDeleter::operator()(CURL* handle) const { curl_easy_cleanup(handle); }

CurlHandle NewCurlHandle() {
  StartCurl();
  CurlHandle handle(curl_easy_init());
  if (!handle) throw Exception("Não foi possível iniciar o cliente de transferência.");
  // No signals from the library: the programs' own handlers stay in charge.
  curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
  return handle;
}

void TransferWatch::Attach(CURL* handle, std::int32_t limiteInatividade, Listener aoProgredir) {
  stallLimit_ = limiteInatividade;
  listener_ = std::move(aoProgredir);
  lastSeen_ = -1;
  lastChange_ = std::chrono::steady_clock::now();
  reason_ = Stop::None;
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &TransferWatch::Callback);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
}

int TransferWatch::Callback(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                            curl_off_t ulnow) {
  // A request moves bytes one way only, so the sums are the one direction.
  return static_cast<TransferWatch*>(self)->Observe(dltotal + ultotal, dlnow + ulnow);
}

int TransferWatch::Observe(std::int64_t total, std::int64_t atual) {
  const auto agora = std::chrono::steady_clock::now();
  if (atual != lastSeen_) {
    lastSeen_ = atual;
    lastChange_ = agora;
    if (listener_) {
      bool cancelar = false;
      listener_(total, atual, cancelar);
      if (cancelar) {
        reason_ = Stop::Cancel;
        return 1;
      }
    }
    return 0;
  }
  if (stallLimit_ > 0 && agora - lastChange_ > std::chrono::milliseconds(stallLimit_)) {
    reason_ = Stop::Silence;
    return 1;
  }
  return 0;
}

std::string TransferWatch::StopText() const {
  switch (reason_) {
    case Stop::Silence:
      return "Tempo limite esgotado: nenhum dado em " + std::to_string(stallLimit_) + " ms.";
    case Stop::Cancel:
      return "Transferência cancelada.";
    case Stop::None:
      break;
  }
  return {};
}

std::size_t FileSink::Callback(char* dados, std::size_t tamanho, std::size_t quantidade, void* self) {
  auto* sink = static_cast<FileSink*>(self);
  const std::size_t bytes = tamanho * quantidade;
  if (sink->accept && !sink->accept()) return bytes;
  if (std::fwrite(dados, 1, bytes, sink->file) != bytes) {
    sink->error = errno;
    return 0;  // libcurl stops with a write error
  }
  sink->written += static_cast<std::int64_t>(bytes);
  return bytes;
}

std::string PartialDownloadName(const std::string& nome) { return nome + ".vrpart"; }

void DropPartialFile(const std::string& parcialHost) { (void)platform::RemoveFile(parcialHost); }

DownloadFile::DownloadFile(std::string nome)
    : targetName_(std::move(nome)), host_(HostPath(targetName_)), partialName_(PartialDownloadName(host_)) {}

DownloadFile::~DownloadFile() {
  Close();
  if (created_ && !completed_) DropPartialFile(partialName_);
}

std::FILE* DownloadFile::Create() {
  Close();
  // A partial file of an interrupted download is replaced, never appended to
  // nor followed if it is a link.
  DropPartialFile(partialName_);
  int erro = 0;
  stream_ = platform::CreateFileWrittenBehind(partialName_, erro);
  if (stream_ == nullptr) {
    throw Exception("Não foi possível criar o arquivo \"" + PartialDownloadName(targetName_) + "\". " +
                    MensagemErroSistema(erro));
  }
  created_ = true;
  return stream_;
}

void DownloadFile::Finish() {
  std::FILE* arquivo = stream_;
  stream_ = nullptr;
  if (arquivo == nullptr) throw EWriteError(WriteErrorText(targetName_, EBADF));
  // Every byte is written before the rename: a killed process never leaves
  // part of a file under its name. (Nothing waits for the disk: a power
  // failure can only cost a file the update location still holds, and where
  // the requirements carry a CRC the next run notices and fetches it again.)
  if (std::fclose(arquivo) != 0) throw EWriteError(WriteErrorText(targetName_, errno));
  if (const int erro = platform::PublishFile(partialName_, host_); erro != 0) {
    throw Exception(Traduzir(13, PartialDownloadName(targetName_), targetName_, MensagemErroSistema(erro)));
  }
  completed_ = true;
}

void DownloadFile::Close() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
}

std::string WriteErrorText(const std::string& arquivo, int erro) {
  return "Erro ao gravar o arquivo \"" + arquivo + "\": " + MensagemErroSistema(erro);
}

bool HasFtpControlCharacters(const std::string& texto) {
  return texto.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace vr
