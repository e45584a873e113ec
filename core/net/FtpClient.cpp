#include "core/net/FtpClient.h"

#include <cctype>
#include <cerrno>
#include <istream>
#include <memory>

#include "core/text/TextLines.h"
#include "core/text/Windows1252.h"
#include "core/system/uvrUpdUtil.h"
#include "platform/host_text.h"

namespace vr {

std::string EFTPSError::TranslatedText() const {
  return errorCode_ != 0 ? MensagemErroSistema(errorCode_) : clientText_;
}

namespace {

// Host names, addresses and an optional port: nothing that could turn the
// address into another part of a URL (user, path, query).
bool IsPlainAddress(const std::string& endereco) {
  if (endereco.empty()) return false;
  for (const char c : endereco) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

bool StartsWithCode(const std::string& linha) {
  return linha.size() >= 3 && std::isdigit(static_cast<unsigned char>(linha[0])) &&
         std::isdigit(static_cast<unsigned char>(linha[1])) && std::isdigit(static_cast<unsigned char>(linha[2]));
}

// Splits a listing into lines as its bytes arrive, holding at most one line.
struct ListingLines {
  explicit ListingLines(const FtpClient::LineHandler& handler) : onLine(&handler) {}
  const FtpClient::LineHandler* onLine;
  std::string pendingLine;
  bool lineTooLong = false;  // the current line passed the limit: dropped
  bool afterCr = false;       // the last byte was a CR (a following LF belongs to it)
  std::int64_t total = 0;
  bool listingTooBig = false;

  void EndLine() {
    if (!lineTooLong) (*onLine)(pendingLine);
    pendingLine.clear();
    lineTooLong = false;
  }
  void Add(const char* dados, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const char c = dados[i];
      if (c == '\n' && afterCr) {
        afterCr = false;
        continue;
      }
      afterCr = c == '\r';
      if (c == '\r' || c == '\n') {
        EndLine();
      } else if (pendingLine.size() < FtpClient::MaxListingLine) {
        pendingLine += c;
      } else {
        lineTooLong = true;
      }
    }
  }
  void Finish() {
    if (!pendingLine.empty() || lineTooLong) EndLine();
  }
  static size_t Callback(char* dados, size_t tamanho, size_t quantidade, void* self) {
    auto* lines = static_cast<ListingLines*>(self);
    const size_t n = tamanho * quantidade;
    lines->total += static_cast<std::int64_t>(n);
    if (lines->total > FtpClient::MaxListingBytes) {
      lines->listingTooBig = true;
      return 0;  // libcurl stops the listing
    }
    lines->Add(dados, n);
    return n;
  }
};

struct FileSource {
  std::istream& sourceStream;
  int sourceReadError = 0;
  static size_t ReadCallback(char* dados, size_t tamanho, size_t quantidade, void* self) {
    auto* fonte = static_cast<FileSource*>(self);
    fonte->sourceStream.read(dados, static_cast<std::streamsize>(tamanho * quantidade));
    const auto lidos = static_cast<size_t>(fonte->sourceStream.gcount());
    if (lidos == 0 && fonte->sourceStream.bad()) {
      fonte->sourceReadError = errno != 0 ? errno : EIO;
      return CURL_READFUNC_ABORT;
    }
    return lidos;
  }
};

}  // namespace

FtpClient::FtpClient() : handle_(NewCurlHandle()) {}

FtpClient::~FtpClient() = default;

void FtpClient::CheckName(const std::string& nome) {
  if (HasFtpControlCharacters(nome)) {
    throw Exception("Nome recusado: contém caracteres de controle que o servidor de FTP leria como comandos.");
  }
}

std::string FtpClient::Url(const std::string& caminho) const {
  std::string url = UrlWithDecimalHost("ftp://" + Address + "/");
  if (!caminho.empty()) {
    char* escapado = curl_easy_escape(handle_.get(), caminho.data(), static_cast<int>(caminho.size()));
    if (escapado == nullptr) throw Exception("Nome inválido para o servidor de FTP.");
    url += escapado;
    curl_free(escapado);
  }
  return url;
}

void FtpClient::Prepare(const std::string& caminho, std::int32_t limite, bool comProgresso) {
  CURL* h = handle_.get();
  // A reset keeps the open connection; every request states all it needs.
  curl_easy_reset(h);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, Url(caminho).c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_USERNAME, Username.c_str());
  curl_easy_setopt(h, CURLOPT_PASSWORD, Password.c_str());
  // The session's folder is ours: names are sent as they are, with no
  // folder changes of the library's own.
  curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  // The classic PASV and PORT, which every server speaks.
  curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 0L);
  curl_easy_setopt(h, CURLOPT_FTP_USE_EPRT, 0L);
  if (!PassiveMode) curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limite));
  curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(limite));
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(FTPBufferSize));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText_);
  // The dialogue is watched for the server's replies; the commands are kept
  // only by their verb, so no password is ever held.
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &FtpClient::OnDebug);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
  if (localPort_ >= 0) {
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &FtpClient::BeforeRequest);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, this);
  }
  watch_.Attach(h, limite, comProgresso ? OnProgress : TransferWatch::Listener());
  errorText_[0] = '\0';
  sessionLost_ = false;
  replies_.clear();
  pendingVerb_.clear();
  partialLine_.clear();
  replyLines_.clear();
}

void FtpClient::Perform() {
  const CURLcode rc = curl_easy_perform(handle_.get());
  if (rc != CURLE_OK) {
    long erroSistema = 0;
    curl_easy_getinfo(handle_.get(), CURLINFO_OS_ERRNO, &erroSistema);
    if (watch_.Reason() != TransferWatch::Stop::None) {
      throw EFTPSError(0, watch_.StopText(), watch_.StopText());
    }
    if (sessionLost_) {
      const std::string texto = "A sessão com o servidor de FTP foi perdida.";
      throw EFTPSError(0, texto, texto);
    }
    const std::string textoCliente = curl_easy_strerror(rc);
    for (auto r = replies_.rbegin(); r != replies_.rend(); ++r) {
      if (r->replyCode >= 400) throw EFTPSError(r->replyCode, r->replyText, textoCliente);
    }
    throw EFTPSError(static_cast<int>(erroSistema), errorText_[0] != '\0' ? std::string(errorText_) : textoCliente, textoCliente);
  }
}

const FtpClient::Reply* FtpClient::ReplyTo(const std::string& verbo) const {
  for (auto r = replies_.rbegin(); r != replies_.rend(); ++r) {
    if (r->answeredVerb == verbo) return &*r;
  }
  return nullptr;
}

std::string FtpClient::InvalidAddressText(const std::string& Mostrado) {
  return "Endereço inválido do servidor de FTP: \"" + Mostrado + "\"";
}

void FtpClient::Open() {
  if (!IsPlainAddress(Address)) {
    // An address made from a web address may carry "user:password@".
    const size_t arroba = Address.rfind('@');
    const std::string mostrado = arroba == std::string::npos ? Address : "***" + Address.substr(arroba);
    const std::string texto = InvalidAddressText(mostrado);
    throw EFTPSError(0, texto, texto);
  }
  // A line break or NUL in the login would end the USER or PASS command and
  // let the rest be read as a command of its own. The texts are not shown.
  if (HasFtpControlCharacters(Username) || HasFtpControlCharacters(Password)) {
    const std::string texto =
        "Usuário ou senha recusados: contêm caracteres de controle que o servidor de FTP leria como comandos.";
    throw EFTPSError(0, texto, texto);
  }
  localPort_ = -1;
  Prepare("", SocketTimeout, false);
  curl_easy_setopt(handle_.get(), CURLOPT_NOBODY, 1L);
  Perform();
  // Every later request must run on this same connection: the current
  // folder lives in it.
  curl_easy_getinfo(handle_.get(), CURLINFO_LOCAL_PORT, &localPort_);
}

void FtpClient::SendCommand(const std::string& comando) {
  Prepare("", SocketTimeout, false);
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> comandos(
      curl_slist_append(nullptr, comando.c_str()), &curl_slist_free_all);
  curl_easy_setopt(handle_.get(), CURLOPT_QUOTE, comandos.get());
  curl_easy_setopt(handle_.get(), CURLOPT_NOBODY, 1L);
  Perform();
}

void FtpClient::ChangeDir(const std::string& Pasta) {
  CheckName(Pasta);
  SendCommand("CWD " + Pasta);
}

bool FtpClient::TryChangeDir(const std::string& Pasta) {
  CheckName(Pasta);
  // "*": a refusal of this command does not end the session.
  SendCommand("*CWD " + Pasta);
  const Reply* r = ReplyTo("CWD");
  return r != nullptr && r->replyCode >= 200 && r->replyCode < 300;
}

void FtpClient::Delete(const std::string& Nome) {
  CheckName(Nome);
  SendCommand("*DELE " + Nome);
  const Reply* r = ReplyTo("DELE");
  if (r == nullptr) {
    const std::string texto = "O servidor de FTP não respondeu ao comando DELE.";
    throw EFTPSError(0, texto, texto);
  }
  if (r->replyCode < 200 || r->replyCode >= 300) throw EFTPSError(r->replyCode, r->replyText, r->replyText.Shown());
}

void FtpClient::List(bool soNomes, const LineHandler& onLine) {
  Prepare("", TransferTimeout, false);
  ListingLines linhas(onLine);
  curl_easy_setopt(handle_.get(), CURLOPT_DIRLISTONLY, soNomes ? 1L : 0L);
  curl_easy_setopt(handle_.get(), CURLOPT_WRITEFUNCTION, &ListingLines::Callback);
  curl_easy_setopt(handle_.get(), CURLOPT_WRITEDATA, &linhas);
  try {
    Perform();
  } catch (const EFTPSError&) {
    if (!linhas.listingTooBig) throw;
    const std::string texto = "A listagem do servidor de FTP passa de " +
                              std::to_string(MaxListingBytes / (1024 * 1024)) + " MiB e foi recusada.";
    throw EFTPSError(0, texto, texto);
  }
  linhas.Finish();
}

void FtpClient::NameList(const LineHandler& PorLinha) { List(true, PorLinha); }
void FtpClient::LongList(const LineHandler& PorLinha) { List(false, PorLinha); }

std::int64_t FtpClient::Receive(const std::string& Nome, std::FILE* Destino, const std::string& NomeLocal) {
  CheckName(Nome);
  Prepare(Nome, TransferTimeout, true);
  FileSink sink;
  sink.file = Destino;
  curl_easy_setopt(handle_.get(), CURLOPT_WRITEFUNCTION, &FileSink::Callback);
  curl_easy_setopt(handle_.get(), CURLOPT_WRITEDATA, &sink);
  try {
    Perform();
  } catch (const EFTPSError&) {
    if (sink.error != 0) throw EWriteError(WriteErrorText(NomeLocal, sink.error));
    throw;
  }
  return sink.written;
}

void FtpClient::Send(std::istream& Origem, std::int64_t Tamanho, const std::string& Nome) {
  CheckName(Nome);
  Prepare(Nome, TransferTimeout, true);
  FileSource fonte{Origem};
  curl_easy_setopt(handle_.get(), CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(handle_.get(), CURLOPT_READFUNCTION, &FileSource::ReadCallback);
  curl_easy_setopt(handle_.get(), CURLOPT_READDATA, &fonte);
  curl_easy_setopt(handle_.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(Tamanho));
  try {
    Perform();
  } catch (const EFTPSError&) {
    if (fonte.sourceReadError != 0) throw Exception("Erro ao ler o arquivo a enviar: " + MensagemErroSistema(fonte.sourceReadError));
    throw;
  }
}

int FtpClient::BeforeRequest(void* self, char*, char*, int, int portaLocal) {
  auto* cliente = static_cast<FtpClient*>(self);
  if (portaLocal != cliente->localPort_) {
    // The library had to open a new connection: the folder of the session
    // is gone, and a name sent now would land elsewhere.
    cliente->sessionLost_ = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

int FtpClient::OnDebug(CURL*, curl_infotype tipo, char* dados, size_t tamanho, void* self) {
  auto* cliente = static_cast<FtpClient*>(self);
  if (tipo == CURLINFO_HEADER_OUT) {
    // Only the verb: the argument of PASS is the password.
    std::string comando(dados, tamanho);
    comando = comando.substr(0, comando.find_first_of(" \r\n"));
    cliente->pendingVerb_ = platform::AsciiUpperCase(comando);
  } else if (tipo == CURLINFO_HEADER_IN) {
    cliente->partialLine_.append(dados, tamanho);
    size_t fim;
    while ((fim = cliente->partialLine_.find('\n')) != std::string::npos) {
      std::string linha = cliente->partialLine_.substr(0, fim);
      cliente->partialLine_.erase(0, fim + 1);
      if (!linha.empty() && linha.back() == '\r') linha.pop_back();
      cliente->OnReplyLine(std::move(linha));
    }
  }
  return 0;
}

void FtpClient::OnReplyLine(std::string linha) {
  // The reply reaches messages and the run log only as a peer's text
  // (PeerString): its control characters become blanks there.
  if (!replyLines_.empty()) replyLines_ += ' ';
  replyLines_ += linha;
  // A reply ends with the line that holds its code followed by a blank.
  if (StartsWithCode(linha) && (linha.size() == 3 || linha[3] == ' ')) {
    Reply r;
    r.answeredVerb = pendingVerb_;
    r.replyCode = std::stoi(linha.substr(0, 3));
    // Servers on the system's original platform answer in Windows-1252.
    r.replyText = PeerString(Utf8FromUtf8OrWindows1252(Trim(replyLines_)));
    replies_.push_back(std::move(r));
    replyLines_.clear();
  }
}

}  // namespace vr
