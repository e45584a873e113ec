#pragma once
// The FTP client of one transfer: one control connection kept for the whole
// session (open, folder change, listings, receive or send), on libcurl. Its
// failures raise EFTPSError with the server's reply code and reply text.
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <functional>
#include <string>
#include <vector>

#include "core/net/CurlSupport.h"
#include "core/text/PeerText.h"
#include "core/system/Exception.h"

namespace vr {

class EFTPSError : public Exception {
 public:
  // Mensagem is the server's reply ("530 Login incorrect.") or, when the
  // server gave none, the client's own text; TextoCliente is the client's
  // short text of the failure.
  EFTPSError(int ErrorCode, const std::string& Mensagem, std::string TextoCliente)
      : Exception(Mensagem), errorCode_(ErrorCode), clientText_(std::move(TextoCliente)) {}
  // The server's reply as the message, shown as every peer's text is.
  EFTPSError(int ErrorCode, const PeerString& Resposta, std::string TextoCliente)
      : EFTPSError(ErrorCode, Resposta.Shown(), std::move(TextoCliente)) {}

  // The server's reply code; without a reply the system error number of the
  // connection; 0 when there is neither.
  int ErrorCode() const { return errorCode_; }
  // MensagemErroSistema of the code, or the client's own text without one.
  std::string TranslatedText() const;

 private:
  int errorCode_;
  std::string clientText_;
};

class FtpClient {
 public:
  FtpClient();
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  bool PassiveMode = false;
  // Host name or address, optionally followed by ":" and a port.
  std::string Address;
  std::string Username;
  std::string Password;
  // Milliseconds of silence after which a connect, a login or a command
  // fails, and after which a running transfer fails.
  std::int32_t SocketTimeout = 60000;
  std::int32_t TransferTimeout = 60000;
  // Bytes read from the network in one block.
  static constexpr std::int64_t FTPBufferSize = 256 * 1024;
  // Progress of receive and send: (Total, Current, Cancel).
  TransferWatch::Listener OnProgress;

  // Connects and logs in.
  void Open();
  // The text of an address that names no server, as the messages show it.
  static std::string InvalidAddressText(const std::string& Mostrado);
  // CWD. TryChangeDir keeps the session when the server refuses and then
  // answers False.
  void ChangeDir(const std::string& Pasta);
  bool TryChangeDir(const std::string& Pasta);
  // NLST and LIST of the current folder, read line by line as they arrive:
  // `PorLinha` hears every line (CR LF, a lone CR and a lone LF end one).
  // A line longer than MaxListingLine bytes names nothing and is passed
  // over; a listing longer than MaxListingBytes bytes is refused with
  // EFTPSError.
  using LineHandler = std::function<void(const std::string&)>;
  static constexpr std::size_t MaxListingLine = 8192;
  static constexpr std::int64_t MaxListingBytes = 16 * 1024 * 1024;
  void NameList(const LineHandler& PorLinha);
  void LongList(const LineHandler& PorLinha);
  // RETR of Nome into Destino (an open file; NomeLocal names it in errors);
  // answers the bytes written. A failed local write raises EWriteError.
  std::int64_t Receive(const std::string& Nome, std::FILE* Destino, const std::string& NomeLocal);
  // STOR of Tamanho bytes of Origem under Nome.
  void Send(std::istream& Origem, std::int64_t Tamanho, const std::string& Nome);
  // DELE.
  void Delete(const std::string& Nome);

 private:
  struct Reply {
    std::string answeredVerb;  // the verb that was answered ("" for the greeting)
    int replyCode = 0;
    PeerString replyText;     // the reply's lines joined by blanks
  };

  void Prepare(const std::string& caminho, std::int32_t limite, bool comProgresso);
  void Perform();
  // Sends one command on the control connection (a leading "*" lets the
  // server refuse it without ending the session).
  void SendCommand(const std::string& comando);
  const Reply* ReplyTo(const std::string& verbo) const;
  void List(bool soNomes, const LineHandler& onLine);
  std::string Url(const std::string& caminho) const;
  static void CheckName(const std::string& nome);

  static int OnDebug(CURL* handle, curl_infotype tipo, char* dados, size_t tamanho, void* self);
  static int BeforeRequest(void* self, char* ipServidor, char* ipLocal, int portaServidor, int portaLocal);
  void OnReplyLine(std::string linha);

  CurlHandle handle_;
  TransferWatch watch_;
  char errorText_[CURL_ERROR_SIZE] = {};
  long localPort_ = -1;
  bool sessionLost_ = false;
  std::string pendingVerb_;
  std::string partialLine_;
  std::string replyLines_;
  std::vector<Reply> replies_;
};

}  // namespace vr
