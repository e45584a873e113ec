#pragma once
// What the FTP client and the HTTP(S) download share on top of libcurl: the
// library's one-time start, an owned handle, the progress watch (inactivity
// limit, cancel, the display's events) and the write error of the local file.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/system/Exception.h"

namespace vr {

// Writing the local file failed (the local disk is full, for example).
class EWriteError : public Exception {
 public:
  using Exception::Exception;
};

// The server answered an HTTP(S) request with a status that is no success:
// the message is the system's ("Acesso negado ao ..."), Motivo the status
// line the server sent ("HTTP/1.1 401 Unauthorized"), for the log.
class EHttpStatus : public Exception {
 public:
  EHttpStatus(const std::string& mensagem, std::string motivo) : Exception(mensagem), reason_(std::move(motivo)) {}
  const std::string& ReasonText() const { return reason_; }

 private:
  std::string reason_;
};

// Starts libcurl once for the process; safe to call from anywhere.
void StartCurl();

// The URL as the transfer library must get it: a host written as four
// dotted groups of decimal digits with leading zeros ("010.1.2.3") in its
// plain form ("10.1.2.3"), so that the library, which reads such a group as
// octal, reaches the host the one rule of the programs names
// (platform::ReadDottedIPv4); every other URL as it is. Every URL a user
// wrote passes here before it is handed to the library.
std::string UrlWithDecimalHost(const std::string& url);
// The same for a proxy, written with or without its scheme ("host:port").
std::string ProxyWithDecimalHost(const std::string& proxy);

// An easy handle, cleaned up with its owner.
struct CurlHandleDeleter {
  void operator()(CURL* handle) const;
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;
CurlHandle NewCurlHandle();

// The connections of the process's HTTP(S) requests, shared between their
// handles: a request finds the connection a former one to the same server
// (same proxy, same TLS settings) left open, as a browser does, instead of
// opening a new one. Safe to use from any thread.
CURLSH* SharedHttpConnections();

// Watches one request through libcurl's progress callback:
//  - the request is stopped when no byte has moved for `limiteInatividade`
//    milliseconds (a limit on silence, never on the length of a transfer);
//  - `aoProgredir` (when set) hears every new byte count and may ask to
//    cancel.
class TransferWatch {
 public:
  enum class Stop { None, Silence, Cancel };
  // (Total, Current, Cancel): Total 0 while the size is not known.
  using Listener = std::function<void(std::int64_t, std::int64_t, bool&)>;

  // Installs the callback on `handle` for the next perform.
  void Attach(CURL* handle, std::int32_t limiteInatividade, Listener aoProgredir);
  Stop Reason() const { return reason_; }
  // The text of the stop, in the system's words.
  std::string StopText() const;

 private:
  static int Callback(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
  int Observe(std::int64_t total, std::int64_t atual);

  std::int32_t stallLimit_ = 0;
  Listener listener_;
  std::int64_t lastSeen_ = -1;
  std::chrono::steady_clock::time_point lastChange_;
  Stop reason_ = Stop::None;
};

// Writes what libcurl receives into a host file, remembering the system
// error of a failed write.
struct FileSink {
  std::FILE* file = nullptr;
  std::int64_t written = 0;
  int error = 0;
  // When set, answers whether the bytes belong in the file (an HTTP error
  // page does not); bytes refused are dropped.
  std::function<bool()> accept;

  static std::size_t Callback(char* dados, std::size_t tamanho, std::size_t quantidade, void* self);
};

// The local file of a download (a path of the data). The bytes go to its
// partial name beside it (PartialDownloadName), which a new download
// replaces; only a whole file gets the file's own name, by one rename in
// Finish. A transfer that breaks, or a process that is killed, never leaves
// part of a file under the file's name.
class DownloadFile {
 public:
  explicit DownloadFile(std::string nome);
  ~DownloadFile();
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  // Creates (again) the partial file; vr::Exception when it cannot be created.
  std::FILE* Create();
  // Closes it and renames it to the file's name; a failure of the last
  // writes raises EWriteError, a refused rename vr::Exception.
  void Finish();
  const std::string& Name() const { return targetName_; }

 private:
  void Close();
  std::string targetName_, host_, partialName_;
  std::FILE* stream_ = nullptr;
  bool created_ = false, completed_ = false;
};

// The name under which a download or copy to `nome` is written until it is
// whole: `nome` + ".vrpart", in the same folder; of the file's host path,
// the partial file's host path.
std::string PartialDownloadName(const std::string& nome);

// Removes the partial file at the host path `parcialHost`: one a transfer
// gives up, or one an interrupted run left. Best effort: a partial file
// never takes the file's name, and one that cannot be removed makes the next
// write under its name, which creates it anew, fail and say why.
void DropPartialFile(const std::string& parcialHost);

// The text of a failed local write of `arquivo`.
std::string WriteErrorText(const std::string& arquivo, int erro);

// True when the text holds a CR, an LF or a NUL: such a name would smuggle
// a command of its own into an FTP session.
bool HasFtpControlCharacters(const std::string& texto);

}  // namespace vr
