// The streamed connection (opening, closing, the send of calls) and the
// connection over TCP with its transport and the cipher hook.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "appserver/uVRSOCKETCLIENT.h"
#include "appserver/uvrSCONNECT.h"
#include "platform/host_system.h"
#include "platform/host_text.h"

namespace vr {

namespace {

constexpr int kDefaultSocketPort = 211;
// What a received block may take at once before its bytes arrive.
constexpr std::int64_t kFirstPiece = 16 << 20;

// The decimal integer of the whole text, or `fallback`.
int IntegerOr(const std::string& text, int fallback) {
  if (text.empty()) return fallback;
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return fallback;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return fallback;
    value = value * 10 + (text[i] - '0');
    if (value > 0x7FFFFFFFLL) return fallback;
  }
  return static_cast<int>(text[0] == '-' ? -value : value);
}

void SplitAddress(const std::string& address, std::string& host, int& port) {
  const std::size_t colon = address.find(':');
  if (colon == std::string::npos) {
    host = address;
    port = kDefaultSocketPort;
  } else {
    host = address.substr(0, colon);
    port = IntegerOr(address.substr(colon + 1), kDefaultSocketPort);
  }
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, or "" for the
// empty text; anything else is not a GUID.
std::string NormalizedGuid(const std::string& text) {
  if (text.empty()) return {};
  static constexpr char kPattern[] = "{........-....-....-....-............}";
  bool valid = text.size() == sizeof kPattern - 1;
  std::string guid = text;
  for (std::size_t i = 0; valid && i < guid.size(); ++i) {
    if (kPattern[i] == '.') {
      valid = std::isxdigit(static_cast<unsigned char>(guid[i])) != 0;
      guid[i] = platform::AsciiUpper(guid[i]);
    } else {
      valid = guid[i] == kPattern[i];
    }
  }
  if (!valid) throw Exception("Invalid class string");
  if (guid == "{00000000-0000-0000-0000-000000000000}") return {};
  return guid;
}

// Receives `count` bytes; false when the peer closed first. A failed
// receive raises the socket's error.
bool ReadFull(platform::TcpSocket& socket, std::uint8_t* into, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    std::size_t n = 0;
    if (const int error = socket.Receive(into + got, count - got, n); error != 0) {
      throw Exception(SocketErrorText(error, "recv"));
    }
    if (n == 0) return false;
    got += n;
  }
  return true;
}

std::int32_t Int32At(const std::uint8_t* bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

// The cipher hook: from the 5th data byte to the end of the block, in place.
void ApplyCipher(IDataBlock& data, bool outgoing) {
  const TVRSOCKETCLIENT& client = SocketClient();
  if (!client.DllCarregada()) return;
  std::int32_t length = data.GetDataSize() - 4;
  // Nothing to encipher: the library is not handed an empty or negative
  // length.
  if (length <= 0) return;
  std::uint8_t* start = data.GetBuffer() + 12;
  if (outgoing) {
    client.Cypher(start, length, start, &length);
  } else {
    client.UnCypher(start, length, start, &length);
  }
}

}  // namespace

std::string SocketErrorText(int error, std::string_view call) {
  return "Windows socket error: " + platform::SystemErrorText(error) + " (" + std::to_string(error) + "), on API '" +
         std::string(call) + "'";
}

bool IsIPAddress(const std::string& text) {
  // The one reading of a written host: leading zeros allowed, groups decimal.
  std::uint32_t address = 0;
  return platform::ReadDottedIPv4(std::string_view(text).substr(0, text.find(':')), address);
}

// ---------------------------------------------------------------- streamed connection

TStreamedConnection::TStreamedConnection() = default;

TStreamedConnection::~TStreamedConnection() { CloseIfConnected(); }

void TStreamedConnection::CloseIfConnected() {
  try {
    if (Connected()) {
      CloseConnection();
    } else {
      CloseTransport();
    }
  } catch (...) {
    // Closing never throws out of a destructor.
  }
}

void TStreamedConnection::SetServerGUID(const std::string& guid) {
  const std::string normalized = NormalizedGuid(guid);
  CloseIfConnected();
  serverGuid_ = normalized;
  // The program identifier of a GUID comes from the host's class registry,
  // which this host does not have.
  serverName_.clear();
}

void TStreamedConnection::SetServerName(const std::string& name) {
  CloseIfConnected();
  serverName_ = name;
}

bool TStreamedConnection::Connected() const {
  return serverObject_.Kind() == platform::varDispatch && serverObject_.Object() != nullptr;
}

void TStreamedConnection::SetConnected(bool value) {
  if (value == Connected()) return;
  if (value) {
    OpenConnection();
  } else {
    CloseConnection();
  }
}

void TStreamedConnection::SetSupportCallbacks(bool value) {
  CloseIfConnected();
  supportCallbacks_ = value;
}

TDataBlockInterpreter& TStreamedConnection::BlockInterpreter() {
  if (!interpreter_) interpreter_ = std::make_unique<TDataBlockInterpreter>(this, "Sockets");
  return *interpreter_;
}

void TStreamedConnection::OpenConnection() {
  const std::string name = !serverGuid_.empty() ? serverGuid_ : serverName_;
  try {
    if (name.empty()) {
      throw Exception("Não é possível conectar, " + Name + " necessita do ServerName ou ServerGUID validos");
    }
    OpenTransport();
    serverObject_ = BlockInterpreter().RequestCreateObject(name);
  } catch (...) {
    serverObject_ = Variant();
    CloseTransport();
    throw;
  }
}

void TStreamedConnection::CloseConnection() {
  // The server's proxy goes first: its free-object call leaves while the
  // transport is still open.
  serverObject_ = Variant();
  CloseTransport();
}

void TStreamedConnection::OpenTransport() {
  transport_ = CreateTransport();
  if (transport_) transport_->SetTransportConnected(true);
}

void TStreamedConnection::CloseTransport() {
  std::shared_ptr<ITransport> transport = std::move(transport_);
  transport_.reset();
  if (transport) transport->SetTransportConnected(false);
}

std::shared_ptr<ITransport> TStreamedConnection::CreateTransport() { return nullptr; }

IDataBlockPtr TStreamedConnection::Send(const IDataBlockPtr& data, bool waitForResult) {
  if (!transport_) return nullptr;
  const std::int32_t context = transport_->SendBlock(data);
  if (!supportCallbacks_) {
    IDataBlockPtr reply = transport_->ReceiveBlock(waitForResult, context);
    if (reply && (reply->GetActionWord() & 0xFF) == actError) BlockInterpreter().HandleIncoming(reply);
    return reply;
  }
  // With callbacks the peer may call our objects before it answers: each of
  // its calls is answered here, until the reply comes.
  if (!waitForResult) return nullptr;
  for (;;) {
    if (!transport_) throw Exception("Não foi recebido nenhum valor de retorno que era aguardado");
    IDataBlockPtr reply = transport_->ReceiveBlock(true, context);
    if (!reply) throw Exception("Não foi recebido nenhum valor de retorno que era aguardado");
    const std::int32_t word = reply->GetActionWord();
    if (((word >> 8) & 0xFF) == kMarkerCall || (word & 0xFF) == actError) {
      BlockInterpreter().HandleIncoming(reply);
      continue;
    }
    return reply;
  }
}

Variant TStreamedConnection::ListAppServers() {
  const bool opened = !transport_;
  if (opened) OpenTransport();
  try {
    Variant list = BlockInterpreter().RequestAppServerList();
    if (opened) CloseTransport();
    return list;
  } catch (...) {
    if (opened) CloseTransport();
    throw;
  }
}

Variant TStreamedConnection::ListInterceptors() { return Variant::Null(); }

// ---------------------------------------------------------------- socket connection

TSocketConnection::TSocketConnection() { Name = "SocketConnection"; }

TSocketConnection::~TSocketConnection() { CloseIfConnected(); }

void TSocketConnection::SetAddress(const std::string& address) {
  if (address != address_) CloseIfConnected();
  address_ = address;
  SplitAddress(address, host_, port_);
}

void TSocketConnection::SetInterceptGUID(const std::string& guid) {
  const std::string normalized = NormalizedGuid(guid);
  CloseIfConnected();
  interceptGuid_ = normalized;
  interceptName_.clear();
}

void TSocketConnection::SetInterceptName(const std::string& name) {
  CloseIfConnected();
  interceptName_ = name;
  interceptGuid_.clear();
}

std::shared_ptr<ITransport> TSocketConnection::CreateTransport() {
  if (address_.empty()) throw ESocketConnectionError("No address specified");
  auto transport = std::make_shared<TSocketTransport>();
  transport->SetAddress(address_);
  transport->InterceptGUID = interceptGuid_;
  return transport;
}

// ---------------------------------------------------------------- socket transport

void TSocketTransport::SetAddress(const std::string& address) {
  address_ = address;
  SplitAddress(address, host_, port_);
}

bool TSocketTransport::GetConnected() { return socket_.IsOpen(); }

void TSocketTransport::SetTransportConnected(bool value) {
  if (!value) {
    socket_.Close();
    return;
  }
  if (socket_.IsOpen()) return;
  if (address_.empty()) throw ESocketConnectionError("No address specified");
  std::string call;
  if (const int error = platform::TcpSocket::Connect(host_, port_, IsIPAddress(host_), socket_, call); error != 0) {
    throw Exception(SocketErrorText(error, call));
  }
}

std::int32_t TSocketTransport::SendBlock(const IDataBlockPtr& data) {
  ApplyCipher(*data, true);
  const std::uint8_t* bytes = data->GetBuffer();
  if (const int error = socket_.SendAll(bytes, 8 + static_cast<std::size_t>(data->GetDataSize())); error != 0) {
    throw Exception(SocketErrorText(error, "send"));
  }
  return 0;
}

IDataBlockPtr TSocketTransport::ReceiveBlock(bool wait, std::int32_t) {
  bool readable = false;
  if (const int error = socket_.WaitReadable(wait ? -1 : 0, readable); error != 0) {
    throw ESocketConnectionError(platform::SystemErrorText(error));
  }
  if (!readable) return nullptr;
  std::uint8_t header[8];
  // A header that comes in pieces is read until it is whole.
  if (!ReadFull(socket_, header, 4)) throw ESocketConnectionError("Erro de leitura no socket");
  const std::int32_t word = Int32At(header);
  CheckPacketMarker(word);
  if (!ReadFull(socket_, header + 4, 4)) throw ESocketConnectionError("Erro de leitura no socket");
  const std::int32_t length = Int32At(header + 4);
  if (length < 0 || length > kMaxDataBlockSize) throw Exception(kInvalidPacketText);
  // The block grows as its bytes arrive: a header's length alone never
  // makes us hold memory the peer does not send.
  auto block = std::make_shared<TDataBlock>();
  block->SetActionWord(word);
  std::int32_t got = 0, allocated = 0;
  while (got < length) {
    if (got == allocated) {
      allocated = static_cast<std::int32_t>(
          std::min<std::int64_t>(length, std::max<std::int64_t>(2LL * allocated, kFirstPiece)));
      block->SetDataSize(allocated);
    }
    std::uint8_t* into = block->GetBuffer() + 8 + got;
    std::size_t n = 0;
    if (const int error = socket_.Receive(into, static_cast<std::size_t>(allocated - got), n); error != 0) {
      throw Exception(SocketErrorText(error, "recv"));
    }
    if (n == 0) throw ESocketConnectionError("Erro de leitura no socket");
    got += static_cast<std::int32_t>(n);
  }
  ApplyCipher(*block, false);
  return block;
}

}  // namespace vr
