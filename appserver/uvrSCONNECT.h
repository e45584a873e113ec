#pragma once
// The application server's block protocol: blocks and the encoding of
// values, the interpreter that turns remote calls into blocks and the proxy
// that stands for a remote object, and the two connections that carry the
// blocks: over TCP (TSocketConnection) and over HTTP(S) (TWebConnection).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/system/Exception.h"
#include "platform/automation.h"
#include "platform/host_sockets.h"

namespace vr {

using platform::DispParams;
using platform::ExcepInfo;
using platform::HRESULT;
using platform::IDispatch;
using platform::Variant;
using platform::VariantArray;

// The message of a block that breaks the protocol.
inline constexpr const char* kInvalidPacketText = "Base de dados inválida";

// A value that cannot be encoded or decoded, or an incoming action without
// a handler.
class EInterpreterError : public Exception {
 public:
  using Exception::Exception;
};

// Raised by the socket transport.
class ESocketConnectionError : public Exception {
 public:
  using Exception::Exception;
};

// Limits of what a peer may make us hold. The largest real reply, a
// requirement text of 100,000 objects, is far below the block limit.
inline constexpr std::int32_t kMaxDataBlockSize = 256 * 1024 * 1024;
inline constexpr int kMaxValueNesting = 32;
inline constexpr std::int32_t kMaxArrayDimensions = 32;
// What decoding the values of one received block may allocate: this many
// bytes per byte of its data area, plus a small allowance, so that a reply
// never makes us hold more than a small multiple of what it brought.
inline constexpr std::int64_t kDecodeBytesPerReceivedByte = 8;
inline constexpr std::int64_t kDecodeAllowance = 1024 * 1024;

// Action words and codes.
inline constexpr std::int32_t kMarkerCall = 0xDA;
inline constexpr std::int32_t kMarkerResult = 0xDB;
inline constexpr std::int32_t actError = 0x01;
inline constexpr std::int32_t actInvoke = 0x02;
inline constexpr std::int32_t actGetIDsOfNames = 0x03;
inline constexpr std::int32_t actCreateObject = 0x04;
inline constexpr std::int32_t actFreeObject = 0x05;
inline constexpr std::int32_t actGetServerList = 0x10;
inline constexpr std::int32_t actGetAppServers = 0x12;
inline constexpr std::int32_t CallSig = kMarkerCall << 8;
inline constexpr std::int32_t ResultSig = kMarkerResult << 8;

// A block: the 8-byte header (action word, data length) and the data area
// with the values one after another.
class IDataBlock {
 public:
  virtual ~IDataBlock() = default;
  virtual std::int32_t GetHeaderSize() const = 0;
  // Stamps the data length into the header; the start of header and data.
  virtual std::uint8_t* GetBuffer() = 0;
  virtual std::int32_t GetDataSize() const = 0;
  virtual void SetDataSize(std::int32_t size) = 0;
  // Stamps the data length; header and data as one piece.
  virtual std::span<const std::uint8_t> GetStream() = 0;
  virtual std::int32_t GetActionWord() const = 0;
  virtual void SetActionWord(std::int32_t word) = 0;
  virtual void Reset() = 0;
  virtual std::int32_t WriteData(const void* data, std::int32_t count) = 0;
  virtual std::int32_t ReadData(void* data, std::int32_t count) = 0;
  // Bytes of the data area not yet read.
  virtual std::int32_t Remaining() const = 0;
  // The next `count` bytes where they lie (the read position advances);
  // null when fewer remain.
  virtual const std::uint8_t* ReadInPlace(std::int32_t count) = 0;
  virtual std::int32_t LoadFromBuffer(const void* data, std::int32_t length, bool checkLength) = 0;
  // Charges `bytes` that decoding the block's values is about to allocate to
  // the block's budget (kDecodeBytesPerReceivedByte per data byte plus
  // kDecodeAllowance); false, and nothing charged, when they do not fit.
  virtual bool SpendDecodeBudget(std::int64_t bytes) = 0;
};
using IDataBlockPtr = std::shared_ptr<IDataBlock>;

class TDataBlock final : public IDataBlock {
 public:
  TDataBlock();
  static IDataBlockPtr Create() { return std::make_shared<TDataBlock>(); }

  std::int32_t GetHeaderSize() const override { return 8; }
  std::uint8_t* GetBuffer() override;
  std::int32_t GetDataSize() const override { return static_cast<std::int32_t>(size_) - 8; }
  // Bytes added are not cleared: the caller writes them (a receive fills
  // them from the socket).
  void SetDataSize(std::int32_t size) override;
  std::span<const std::uint8_t> GetStream() override;
  std::int32_t GetActionWord() const override;
  void SetActionWord(std::int32_t word) override;
  void Reset() override;
  std::int32_t WriteData(const void* data, std::int32_t count) override;
  std::int32_t ReadData(void* data, std::int32_t count) override;
  std::int32_t Remaining() const override;
  const std::uint8_t* ReadInPlace(std::int32_t count) override;
  std::int32_t LoadFromBuffer(const void* data, std::int32_t length, bool checkLength) override;
  // LoadFromBuffer in two steps, for bytes that arrived in pieces: the room
  // for a whole block of `length` bytes (header included), which the caller
  // fills, then the checks of the header, which answer the declared data
  // size. The bytes are never held twice.
  std::uint8_t* PrepareLoad(std::int32_t length);
  std::int32_t FinishLoad(bool checkLength);
  bool SpendDecodeBudget(std::int64_t bytes) override;

 private:
  void StampLength();
  // Header and data in size_ bytes of capacity_; room is allocated without
  // being cleared, as every byte up to size_ is written before it is read.
  void Resize(std::size_t size, bool spare);
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t size_ = 8;
  std::size_t capacity_ = 8;
  std::int32_t readPos_ = 8;
  std::int32_t writePos_ = 8;
  std::int64_t decodeSpent_ = 0;
};

// Raises the invalid-packet error unless bits 8-15 of the word are 0xDA or
// 0xDB.
void CheckPacketMarker(std::int32_t actionWord);

// What the interpreter sends its blocks through (the connection).
class ISendDataBlock {
 public:
  virtual ~ISendDataBlock() = default;
  // Sends the block; with `waitForResult`, the reply block (or none).
  virtual IDataBlockPtr Send(const IDataBlockPtr& data, bool waitForResult) = 0;
};

class TDataDispatch;

// Flags of a read value: held by reference; sent in the variant marker form.
struct ValueFlags {
  bool byRef = false;
  bool isVariant = false;
};

class TDataBlockInterpreter {
 public:
  TDataBlockInterpreter(ISendDataBlock* sender, std::string checkValue);
  virtual ~TDataBlockInterpreter();
  TDataBlockInterpreter(const TDataBlockInterpreter&) = delete;
  TDataBlockInterpreter& operator=(const TDataBlockInterpreter&) = delete;

  // Value encoding.
  void WriteValue(const Variant& value, IDataBlock& data);
  Variant ReadValue(IDataBlock& data, ValueFlags* flags = nullptr);
  void WriteArray(const Variant& value, IDataBlock& data);
  Variant ReadArray(std::uint16_t type, IDataBlock& data);
  // Stores a received value into a by-reference target.
  static void CopyByReference(const Variant& value, const Variant& target);

  // Proxies.
  void AddProxy(TDataDispatch* proxy);
  void RemoveProxy(TDataDispatch* proxy);

  // Calls to the peer.
  void RequestFreeObject(std::int32_t objectId);
  HRESULT RequestIDsOfNames(std::int32_t objectId, const std::vector<std::string>& names,
                            std::vector<platform::DISPID>& ids);
  HRESULT RequestInvoke(std::int32_t objectId, platform::DISPID id, std::uint16_t kind, DispParams& params,
                        Variant* result, ExcepInfo& error);
  Variant RequestAppServerList();
  Variant RequestCreateObject(const std::string& name);

  // Local objects handed to the peer.
  std::int32_t StoreObject(const Variant& object);
  Variant FetchObject(std::int32_t index);
  void ReturnObject(const Variant& object);
  void DropObject(std::int32_t index);
  bool IsCreationAllowed(const std::string& classId);
  Variant CreateObjectByName(const std::string& name);

  // Acts on a block that the peer sent: raises the server's message of an
  // error block; answers a call and sends the answer back.
  void HandleIncoming(const IDataBlockPtr& data);
  virtual bool HandleOtherAction(std::int32_t action, const IDataBlockPtr& data);

  const std::string& CheckValue() const { return checkValue_; }
  ISendDataBlock* Sender() const { return sender_; }

 private:
  Variant ReadValueAt(IDataBlock& data, ValueFlags* flags, int depth);
  Variant ReadArrayAt(std::uint16_t type, IDataBlock& data, int depth);
  void WriteValueAt(const Variant& value, IDataBlock& data, int depth);
  IDataBlockPtr SendAwaited(const IDataBlockPtr& data);
  void RaiseRemoteError(IDataBlock& data);
  void AnswerInvoke(IDataBlock& data);
  void AnswerIDsOfNames(IDataBlock& data);
  void AnswerCreateObject(IDataBlock& data);
  void AnswerFreeObject(IDataBlock& data);
  void AnswerServerList(IDataBlock& data);

  std::vector<TDataDispatch*> proxies_;
  std::vector<Variant> objects_;
  bool haveObjects_ = false;
  ISendDataBlock* sender_;
  std::string checkValue_;
};

// Stands for one object of the peer; releasing the last reference frees it
// there (one free-object call, never an exception).
class TDataDispatch final : public IDispatch {
 public:
  TDataDispatch(TDataBlockInterpreter* interpreter, std::int32_t objectId);
  ~TDataDispatch() override;
  TDataDispatch(const TDataDispatch&) = delete;
  TDataDispatch& operator=(const TDataDispatch&) = delete;

  HRESULT GetTypeInfoCount(std::uint32_t& count) override;
  HRESULT GetTypeInfo() override;
  HRESULT GetIDsOfNames(const std::vector<std::string>& names, std::vector<platform::DISPID>& ids) override;
  HRESULT Invoke(platform::DISPID id, std::uint16_t kind, DispParams& params, Variant* result,
                 ExcepInfo& error) override;

  std::int32_t ObjectId() const { return objectId_; }
  // The interpreter ends before the proxy: the proxy sends nothing more.
  void Orphan() { interpreter_ = nullptr; }

 private:
  std::int32_t objectId_;
  TDataBlockInterpreter* interpreter_;
};

// A late-bound call of `name` on `object` with `arguments` in the call's
// order (by-reference values receive what the peer returns): a name lookup,
// then an invoke. The call's result (empty when none is wanted). Failures
// raise vr::Exception with the system's texts.
Variant CallMethod(const Variant& object, const std::string& name, std::vector<Variant> arguments,
                   bool wantResult = true);

// The transport of a streamed connection.
class ITransport {
 public:
  virtual ~ITransport() = default;
  virtual bool GetConnected() = 0;
  virtual void SetTransportConnected(bool value) = 0;
  // The reply to the last send; none when `wait` is false and nothing has
  // come, or when the reply is empty.
  virtual IDataBlockPtr ReceiveBlock(bool wait, std::int32_t context) = 0;
  // Sends the block; the context of the following receive.
  virtual std::int32_t SendBlock(const IDataBlockPtr& data) = 0;
};

// A connection to an application server: opens the transport, creates the
// server object and carries the interpreter's blocks.
class TStreamedConnection : public ISendDataBlock {
 public:
  TStreamedConnection();
  ~TStreamedConnection() override;
  TStreamedConnection(const TStreamedConnection&) = delete;
  TStreamedConnection& operator=(const TStreamedConnection&) = delete;

  // The component's name, shown in its messages.
  std::string Name;

  // GUID of the server object, braced and upper case ("" when none). The
  // setter closes an open connection; a text that is not a GUID raises
  // "Invalid class string".
  const std::string& ServerGUID() const { return serverGuid_; }
  void SetServerGUID(const std::string& guid);
  const std::string& ServerName() const { return serverName_; }
  void SetServerName(const std::string& name);

  bool Connected() const;
  void SetConnected(bool value);
  // The server's proxy while connected; null otherwise.
  const Variant& ServerObject() const { return serverObject_; }

  bool SupportCallbacks() const { return supportCallbacks_; }
  void SetSupportCallbacks(bool value);

  IDataBlockPtr Send(const IDataBlockPtr& data, bool waitForResult) override;
  // The application servers the peer lists (array of strings or null).
  Variant ListAppServers();
  // The packet interceptors registered on this host: always null.
  Variant ListInterceptors();

  virtual TDataBlockInterpreter& BlockInterpreter();

 protected:
  virtual void OpenConnection();
  virtual void CloseConnection();
  virtual void OpenTransport();
  virtual void CloseTransport();
  virtual std::shared_ptr<ITransport> CreateTransport();
  void CloseIfConnected();

  std::shared_ptr<ITransport> transport_;
  std::unique_ptr<TDataBlockInterpreter> interpreter_;
  bool supportCallbacks_ = true;

 private:
  std::string serverGuid_, serverName_;
  Variant serverObject_;
};

// "Windows socket error: %s (%d), on API '%s'": the system's text of the
// error number, the number and the socket call that failed.
std::string SocketErrorText(int error, std::string_view call);

// True for a dotted IPv4 address (a ":port" suffix is ignored).
bool IsIPAddress(const std::string& text);

class TSocketTransport final : public ITransport {
 public:
  TSocketTransport() = default;
  void SetAddress(const std::string& address);
  std::string InterceptGUID;

  bool GetConnected() override;
  void SetTransportConnected(bool value) override;
  IDataBlockPtr ReceiveBlock(bool wait, std::int32_t context) override;
  std::int32_t SendBlock(const IDataBlockPtr& data) override;

 private:
  std::string address_, host_;
  int port_ = 211;
  platform::TcpSocket socket_;
};

// The connection over TCP (default port 211); its blocks pass through the
// cipher library when one is present.
class TSocketConnection : public TStreamedConnection {
 public:
  TSocketConnection();
  ~TSocketConnection() override;

  const std::string& Address() const { return address_; }
  void SetAddress(const std::string& address);
  const std::string& Host() const { return host_; }
  int Port() const { return port_; }

  const std::string& InterceptGUID() const { return interceptGuid_; }
  void SetInterceptGUID(const std::string& guid);
  const std::string& InterceptName() const { return interceptName_; }
  void SetInterceptName(const std::string& name);

 protected:
  std::shared_ptr<ITransport> CreateTransport() override;

 private:
  std::string address_, host_, interceptGuid_, interceptName_;
  int port_ = 211;
};

// The connection over HTTP or HTTPS: each block is the body of a POST to the
// URL, and the reply's body is the result block.
class TWebConnection final : public TStreamedConnection, public ITransport {
 public:
  TWebConnection();
  ~TWebConnection() override;

  std::string Agent;
  std::string UserName;
  std::string Password;
  std::string Proxy;
  std::string ProxyByPass;

  const std::string& URL() const { return url_; }
  void SetURL(const std::string& url);
  int URLPort() const { return urlPort_; }
  bool URLIsHttps() const { return urlScheme_ == 4; }

  // One more certificate (DER or PEM bytes) trusted for this connection's
  // HTTPS exchanges only, beside the system's authorities; empty for none.
  void SetTrustedCertificate(std::string certificate);

  TDataBlockInterpreter& BlockInterpreter() override;

  bool GetConnected() override;
  void SetTransportConnected(bool value) override;
  IDataBlockPtr ReceiveBlock(bool wait, std::int32_t context) override;
  std::int32_t SendBlock(const IDataBlockPtr& data) override;

 protected:
  std::shared_ptr<ITransport> CreateTransport() override;

 private:
  struct Session;
  std::string url_, urlHost_, urlPath_;
  int urlPort_ = 0;
  int urlScheme_ = 0;
  std::string trustedCertificate_;
  std::unique_ptr<Session> session_;
};

// The URL built into the HTTP connection, also shown in its URL message.
inline constexpr const char* kExampleUrl = "http://servidor/vrAppServer/httpsrvr";

}  // namespace vr
