#pragma once
// Client of the file-distribution service: password login for a bearer
// token, the hosts' polling parameters, the location of a file (waiting while
// the service prepares it and following it to a parent host) and its download.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/text/PeerText.h"
#include "core/distribution/uKVSConnectionAPI.h"

namespace vr {

class IKVSConnection;

// The service's replies to a login, a host's parameters and a location are
// small documents: a reply past this size is refused.
inline constexpr std::size_t kMaxKVSReplyBytes = 4 * 1024 * 1024;
// Those requests end within the transfer time-out as a whole; the download
// of a file ends within this limit as a whole (besides stopping after the
// transfer time-out without a byte).
inline constexpr std::int64_t kMaxKVSDownloadMs = 60LL * 60 * 1000;

// Events of a connection; Sender is the connection that fires them.
using TKVSDownloadBeginEvent = std::function<void(IKVSConnection& Sender, std::int64_t Size)>;
using TKVSProgressEvent = std::function<void(IKVSConnection& Sender, std::int64_t Position)>;
using TKVSNotifyEvent = std::function<void(IKVSConnection& Sender)>;
using TKVSWaitEvent = std::function<void(IKVSConnection& Sender, std::int32_t Remaining)>;
using TKVSLogEvent = std::function<void(IKVSConnection& Sender, const std::string& Line)>;
using TKVSErrorEvent = std::function<void(IKVSConnection& Sender, const std::string& Message)>;

class IKVSConnection {
 public:
  virtual ~IKVSConnection() = default;

  // Registers a host (appended after the ones already there).
  virtual void AddHost(std::unique_ptr<TKVSConnectionParams> Params) = 0;
  virtual void AddHost(const std::string& ClientId, const std::string& UserName, const std::string& Password,
                       const std::string& GrantType, const std::string& Url) = 0;
  // Drops the token and moves to the next registered host; False when there
  // is none (then no host is current).
  virtual bool NextHost() = 0;
  // Logs in at the current host; the token stays empty on failure.
  virtual void Authenticate() = 0;
  // Asks where FileName can be downloaded, waiting while it is prepared and
  // following it to a parent host. Gives back the URL (empty when there is
  // none), the last status and whether the answer is still for a patch.
  // Raises EKVSUnregisteredHost when the service points to a host that was
  // not registered.
  virtual void GetFileLocation(const std::string& FileName, std::string& Url, PeerString& Status,
                               bool& IsPatch) = 0;
  // Downloads Url into the file FileName. The file is left only when the
  // whole body arrived; a failed or cut download removes it. A URL that is not
  // on a registered host raises EKVSUnregisteredHost before anything is
  // written or sent.
  virtual void DownloadFile(const std::string& Url, const std::string& FileName) = 0;
  // True for an empty status and for "PATCH_SOURCE_DOES_NOT_EXISTS".
  virtual bool IsStatusAccepted(const PeerString& Status) const = 0;
  virtual TKVSConnectionParams& GetHost(std::uint8_t Index) = 0;
  virtual TKVSConnectionParams& GetCurrentHost() = 0;

  virtual TKVSDownloadBeginEvent GetOnDownloadBegin() const = 0;
  virtual void SetOnDownloadBegin(TKVSDownloadBeginEvent Value) = 0;
  virtual TKVSProgressEvent GetOnProgress() const = 0;
  virtual void SetOnProgress(TKVSProgressEvent Value) = 0;
  virtual TKVSNotifyEvent GetOnDownloadEnd() const = 0;
  virtual void SetOnDownloadEnd(TKVSNotifyEvent Value) = 0;
  virtual TKVSWaitEvent GetOnWait() const = 0;
  virtual void SetOnWait(TKVSWaitEvent Value) = 0;
  virtual TKVSLogEvent GetOnLog() const = 0;
  virtual void SetOnLog(TKVSLogEvent Value) = 0;
  virtual TKVSErrorEvent GetOnError() const = 0;
  virtual void SetOnError(TKVSErrorEvent Value) = 0;

  virtual bool HasToken() const = 0;
};

class TKVSConnection final : public IKVSConnection {
 public:
  TKVSConnection();
  ~TKVSConnection() override;
  TKVSConnection(const TKVSConnection&) = delete;
  TKVSConnection& operator=(const TKVSConnection&) = delete;

  void AddHost(std::unique_ptr<TKVSConnectionParams> Params) override;
  void AddHost(const std::string& ClientId, const std::string& UserName, const std::string& Password,
               const std::string& GrantType, const std::string& Url) override;
  bool NextHost() override;
  void Authenticate() override;
  void GetFileLocation(const std::string& FileName, std::string& Url, PeerString& Status,
                       bool& IsPatch) override;
  void DownloadFile(const std::string& Url, const std::string& FileName) override;
  bool IsStatusAccepted(const PeerString& Status) const override;
  TKVSConnectionParams& GetHost(std::uint8_t Index) override;
  TKVSConnectionParams& GetCurrentHost() override;

  TKVSDownloadBeginEvent GetOnDownloadBegin() const override { return FOnDownloadBegin; }
  void SetOnDownloadBegin(TKVSDownloadBeginEvent Value) override { FOnDownloadBegin = std::move(Value); }
  TKVSProgressEvent GetOnProgress() const override { return FOnProgress; }
  void SetOnProgress(TKVSProgressEvent Value) override { FOnProgress = std::move(Value); }
  TKVSNotifyEvent GetOnDownloadEnd() const override { return FOnDownloadEnd; }
  void SetOnDownloadEnd(TKVSNotifyEvent Value) override { FOnDownloadEnd = std::move(Value); }
  TKVSWaitEvent GetOnWait() const override { return FOnWait; }
  void SetOnWait(TKVSWaitEvent Value) override { FOnWait = std::move(Value); }
  TKVSLogEvent GetOnLog() const override { return FOnLog; }
  void SetOnLog(TKVSLogEvent Value) override { FOnLog = std::move(Value); }
  TKVSErrorEvent GetOnError() const override { return FOnError; }
  void SetOnError(TKVSErrorEvent Value) override { FOnError = std::move(Value); }

  bool HasToken() const override { return !FToken.empty(); }

  // Scheme (or, when Scheme is empty, Text's own scheme) + the host and port
  // of Text: "KVS://srv:8080/arquivos/DOZIDO_120" with "http://" gives
  // "http://srv:8080". Empty Text gives an empty result.
  static std::string GetBaseURL(const std::string& Text, const std::string& Scheme);
  // The whole-file name of a patch name: PATCH_DOZIDO_119_120 gives
  // DOZIDO_120; other names are returned unchanged.
  static std::string GetWholeFileName(const std::string& FileName);

 private:
  class HttpClient;  // the one HTTP client of the connection

  void RequestFileLocation(const std::string& Name, std::string& Url, bool& IsFile, PeerString& Status);
  void LoadHostSettings();
  // GET (or POST of Corpo) of Url; a failure is reported through AddError
  // and answers False.
  bool RequestText(const std::string& Url, const std::string* Corpo, std::string& Resposta);
  void AddLog(std::string Line);
  void AddError(const std::string& Message);
  void DoWorkBegin(std::int64_t Size);
  void DoWork(std::int64_t Position);
  void DoWorkEnd();
  bool IsRegisteredHost(const std::string& BaseUrl) const;
  // The custom request headers that go with a request to Url: the bearer
  // header only to the host whose token it carries.
  std::vector<std::string> HeadersFor(const std::string& Url) const;
  void ClearCustomHeaders();

  std::vector<std::unique_ptr<TKVSConnectionParams>> FHosts;
  std::int32_t FHostIndex = 0;
  std::unique_ptr<HttpClient> FoIdHTTP;
  std::string FToken;
  std::int32_t FWaitCount = 0;
  // The bearer header of the last location request and the host it was made
  // for (the host that issued the token).
  std::string FBearerHeader;
  std::string FBearerHost;

  TKVSDownloadBeginEvent FOnDownloadBegin;
  TKVSProgressEvent FOnProgress;
  TKVSNotifyEvent FOnDownloadEnd;
  TKVSWaitEvent FOnWait;
  TKVSLogEvent FOnLog;
  TKVSErrorEvent FOnError;
};

}  // namespace vr
