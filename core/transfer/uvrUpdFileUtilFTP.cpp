// The FTP branch of the transfer unit.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "core/net/FtpClient.h"
#include "core/text/TextLines.h"
#include "core/system/uvrUpdConstante.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/system/uvrUpdTranslator.h"
#include "core/system/uvrUpdUtil.h"
#include "core/system/HostPath.h"
#include "platform/host_file_open.h"
#include "platform/host_file_streams.h"
#include "platform/host_paths.h"
#include "platform/host_text.h"

namespace vr {

namespace {

// Password sent for a login without one, in the form servers expect from
// anonymous users.
constexpr const char* kAnonymousPassword = "vrupdate@localhost";

// Replaces the first "FTPPASSIVO:" (any case) by "ftp:"; True when found.
bool TakePassiveMarker(std::string& texto) {
  const size_t pos = platform::AsciiUpperCase(texto).find("FTPPASSIVO:");
  if (pos == std::string::npos) return false;
  texto.replace(pos, 11, "ftp:");
  return true;
}

struct FtpLocation {
  std::string host, pathPart, namePart, folderPart;
};

FtpLocation SplitFtpLocation(const std::string& servidor) {
  FtpLocation e;
  const size_t barra = servidor.find('\\');
  if (barra == std::string::npos) return e;
  e.host = Trim(std::string_view(servidor).substr(0, barra));
  e.pathPart = Trim(std::string_view(servidor).substr(barra + 1));
  const size_t separador = e.pathPart.find_last_of("\\/");
  if (separador == std::string::npos) {
    e.namePart = e.pathPart;
  } else {
    e.namePart = e.pathPart.substr(separador + 1);
    e.folderPart = ParaBarrasURL(e.pathPart.substr(0, separador));
  }
  return e;
}

// Publishes the client and the handler of the running transfer in the unit's
// globals, and takes them back on every way out.
class TransferPublication {
 public:
  TransferPublication(FtpClient& cliente, TransferHandler& handler) {
    ClienteFTPAtual = &cliente;
    HandlerTransferenciaAtual = &handler;
  }
  ~TransferPublication() {
    ClienteFTPAtual = nullptr;
    HandlerTransferenciaAtual = nullptr;
  }
  TransferPublication(const TransferPublication&) = delete;
  TransferPublication& operator=(const TransferPublication&) = delete;
};

// Receives Nome into the local file and checks that the whole file came: a
// listing that gave the size must see that many bytes.
void ReceiveWhole(FtpClient& cliente, const std::string& nome, DownloadFile& local, std::int64_t tamanho) {
  const std::int64_t recebidos = cliente.Receive(nome, local.Create(), local.Name());
  if (tamanho >= 0 && recebidos != tamanho) {
    const std::string texto = "Transferência incompleta: " + std::to_string(recebidos) + " de " +
                              std::to_string(tamanho) + " bytes recebidos.";
    throw EFTPSError(0, texto, texto);
  }
  local.Finish();
}

void SendFile(FtpClient& cliente, const std::string& arquivoLocal, const std::string& nome) {
  // The file itself, never what a link there points to (a file only the
  // running user may read would leave for the server), and without waiting
  // on a pipe.
  std::unique_ptr<std::iostream> origem;
  std::int64_t tamanho = 0;
  const int erro = platform::OpenStream(HostPath(arquivoLocal), platform::OpenPolicy{}, origem, &tamanho);
  if (erro != 0) {
    throw Exception("Não foi possível abrir o arquivo \"" + arquivoLocal + "\". " + MensagemErroSistema(erro));
  }
  cliente.Send(*origem, tamanho, nome);
}

const char* const kFtpErrorClass = "\r\nExceptionClass=EFTPSError";

// A server string whose host part is empty ("FTP://host/...", whose slashes
// became backslashes, or one without any backslash) names no server: its
// messages name the string as given, a login in it hidden as the client
// hides one in a host.
std::string ShownServer(const std::string& servidor) {
  const size_t arroba = servidor.rfind('@');
  return arroba == std::string::npos ? servidor : "***" + servidor.substr(arroba);
}

// A size field of a listing: decimal digits only, at most 18 of them, so an
// absurd number reads as no size rather than failing the transfer.
bool ParseListedSize(const std::string& texto, std::int64_t& tamanho) {
  if (texto.empty() || texto.size() > 18 || texto.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  tamanho = std::stoll(texto);
  return true;
}

// One entry of a long listing, in either form servers use:
//   -rw-r--r--   1 owner group   1234 Jan 01 12:00 name with blanks
//   01-15-24  10:30AM       1234 name with blanks      (or <DIR> for a folder)
// Answers False for lines of any other form.
bool ParseListLine(const std::string& linha, bool& arquivoComum, std::int64_t& tamanho, std::string& nome) {
  static const char* const kMeses[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  std::vector<std::pair<size_t, size_t>> campos;  // start, length
  size_t i = 0;
  while (i < linha.size() && campos.size() < 12) {
    while (i < linha.size() && linha[i] == ' ') ++i;
    const size_t inicio = i;
    while (i < linha.size() && linha[i] != ' ') ++i;
    if (i > inicio) campos.emplace_back(inicio, i - inicio);
  }
  auto campo = [&](size_t k) { return linha.substr(campos[k].first, campos[k].second); };
  // DOS form: date with "-", time ending in AM or PM, size or <DIR>, name.
  if (campos.size() >= 4 && campo(0).find('-') != std::string::npos) {
    const std::string hora = platform::AsciiUpperCase(campo(1));
    if (hora.size() > 2 && (hora.ends_with("AM") || hora.ends_with("PM"))) {
      const std::string terceiro = platform::AsciiUpperCase(campo(2));
      nome = linha.substr(campos[3].first);
      if (terceiro == "<DIR>") {
        arquivoComum = false;
        tamanho = -1;
        return true;
      }
      arquivoComum = true;
      return ParseListedSize(terceiro, tamanho);
    }
  }
  // Unix form: the month follows the size; the name starts after day and
  // time or year.
  for (size_t k = 2; k + 3 < campos.size(); ++k) {
    const std::string mes = platform::AsciiUpperCase(campo(k));
    bool ehMes = false;
    for (const char* m : kMeses) ehMes = ehMes || mes == m;
    std::int64_t numero = 0;
    if (!ehMes || !ParseListedSize(campo(k - 1), numero)) continue;
    arquivoComum = !linha.empty() && linha[0] == '-';
    tamanho = numero;
    nome = linha.substr(campos[k + 3].first);
    return true;
  }
  return false;
}

}  // namespace

bool ParseFtpListingLine(const std::string& Linha, bool& ArquivoComum, std::int64_t& Tamanho, std::string& Nome) {
  return ParseListLine(Linha, ArquivoComum, Tamanho, Nome);
}

std::string RemoverPrefixoFTP(const std::string& Texto) { return Texto.size() > 4 ? Texto.substr(4) : ""; }

std::string ParaBarrasURL(const std::string& Pasta) {
  std::string resultado = Pasta;
  for (char& c : resultado) {
    if (c == '\\') c = '/';
  }
  if (!resultado.empty() && resultado.back() != '/') resultado += '/';
  return resultado;
}

std::string ObterNomeListadoFTP(FtpClient& Cliente, const std::string& Nome) {
  const std::string procurado = platform::AsciiUpperCase(Nome);
  std::optional<std::string> listado;
  Cliente.NameList([&](const std::string& linha) {
    if (!listado && platform::AsciiUpperCase(linha) == procurado) listado = linha;
  });
  if (!listado) throw Exception(Traduzir(17, Nome));
  return *listado;
}

std::int64_t ObterTamanhoArquivoFTP(FtpClient& Cliente, const std::string& Nome) {
  const std::string procurado = platform::AsciiUpperCase(Nome);
  std::int64_t achado = -1;
  Cliente.LongList([&](const std::string& linha) {
    bool arquivoComum = false;
    std::int64_t tamanho = 0;
    std::string nome;
    if (achado == -1 && ParseListLine(linha, arquivoComum, tamanho, nome) && arquivoComum &&
        platform::AsciiUpperCase(nome) == procurado) {
      achado = tamanho;
    }
  });
  return achado;
}

bool VerificarArquivoNoServidorFTP(const std::string& Nome) {
  try {
    ObterNomeListadoFTP(*ClienteFTPAtual, Nome);
  } catch (const EFTPSError&) {
    throw;
  } catch (const Exception& e) {
    throw Exception(std::string(e.what()) + " FTP: " + ClienteFTPAtual->Address);
  }
  return true;
}

namespace {

// The steps of an FTP transfer, by which its failures are told.
enum class FtpStep {
  Connect,             // connect and log in
  ChangeFolder,        // to the remote folder
  FindFile,            // the file in the name listing (downloads)
  LocalFolder,         // the local file's folder
  Transfer,            // receive or send
  TransferListedName,  // receive again under the name as the listing spells it
};

// One FTP transfer: what the server strings name, and the client and its
// progress handler, published in the unit's globals while it lives.
class FtpTransfer {
 public:
  FtpTransfer(const std::string& Origem, const std::string& Destino, const std::string& Usuario,
              const std::string& Senha)
      : origem_(Origem), destination_(Destino) {
    const bool passivoOrigem = TakePassiveMarker(origem_);
    const bool passivoDestino = TakePassiveMarker(destination_);
    handler_.TamanhoArquivo = 0;
    cliente_.TransferTimeout = TempoLimiteTransferencia;
    download_ = EhFTP(origem_);
    location_ = SplitFtpLocation(RemoverPrefixoFTP(download_ ? origem_ : destination_));
    targetName_ = location_.namePart;
    cliente_.PassiveMode = passivoOrigem || passivoDestino;
    cliente_.Address = location_.host;
    cliente_.Username = Usuario;
    cliente_.Password = Senha.empty() ? kAnonymousPassword : Senha;
    // The listing's size stands in when the server does not announce one.
    cliente_.OnProgress = [this](std::int64_t total, std::int64_t atual, bool& cancelar) {
      if (total <= 0 && handler_.TamanhoArquivo > 0) total = static_cast<std::int64_t>(handler_.TamanhoArquivo);
      handler_.AtualizarProgresso(total, atual, cancelar);
    };
  }

  bool Download() const { return download_; }
  const FtpLocation& Location() const { return location_; }
  const std::string& Nome() const { return targetName_; }
  const std::string& LocalFile() const { return download_ ? destination_ : origem_; }

  void Connect() {
    cliente_.SocketTimeout = 3500;
    cliente_.Open();
    cliente_.SocketTimeout = TempoLimiteTransferencia;
  }

  void ChangeToFolder() {
    if (location_.folderPart.empty()) return;
    if (!cliente_.TryChangeDir("~")) cliente_.ChangeDir("/");
    cliente_.ChangeDir(location_.folderPart);
  }

  void FindFile() {
    if (download_) VerificarArquivoNoServidorFTP(targetName_);
  }

  // Receives or sends the file. False when a download failed before the
  // listing gave its size: the server may spell the name otherwise.
  bool Move() {
    local_.emplace(LocalFile());
    try {
      if (download_) {
        const std::int64_t tamanho = ObterTamanhoArquivoFTP(cliente_, targetName_);
        handler_.TamanhoArquivo = static_cast<double>(tamanho);
        knownSize_ = tamanho != -1;
        ReceiveWhole(cliente_, targetName_, *local_, tamanho);
      } else {
        knownSize_ = true;
        DeleteRemoteFile();
        SendFile(cliente_, origem_, targetName_);
      }
    } catch (const EFTPSError&) {
      if (knownSize_) throw;
      return false;
    }
    return true;
  }

  // Receives the file under its name as the name listing writes it.
  void ReceiveAsListed() {
    targetName_ = ObterNomeListadoFTP(cliente_, targetName_);
    const std::int64_t tamanho = ObterTamanhoArquivoFTP(cliente_, targetName_);
    handler_.TamanhoArquivo = static_cast<double>(tamanho);
    ReceiveWhole(cliente_, targetName_, *local_, tamanho);
  }

 private:
  // An upload replaces the remote file: it is deleted first; a missing one
  // (550) is no error.
  void DeleteRemoteFile() {
    try {
      cliente_.Delete(targetName_);
    } catch (const EFTPSError& e) {
      if (e.ErrorCode() != 550) throw;
    }
  }

  std::string origem_, destination_;
  FtpClient cliente_;
  TFTPHandler handler_;
  TransferPublication publicacao_{cliente_, handler_};
  bool download_ = false;
  FtpLocation location_;
  std::string targetName_;
  std::optional<DownloadFile> local_;
  bool knownSize_ = false;
};

// The text UltimoErro keeps for the failure of `step` being handled; False.
// The one failure that leaves TransferirFTP, a file missing from the name
// listing (message 17), is raised again once its text is kept.
bool FtpFailure(FtpStep step, const FtpTransfer& transfer) {
  const FtpLocation& endereco = transfer.Location();
  try {
    throw;
  } catch (const EFTPSError& e) {
    switch (step) {
      case FtpStep::Connect:
        UltimoErro = e.ErrorCode() == 421   ? Traduzir(19, endereco.host, e.what())
                     : e.ErrorCode() == 530 ? Traduzir(20, endereco.host, e.what())
                                             : Traduzir(21, endereco.host, e.TranslatedText(), e.what());
        UltimoErro += kFtpErrorClass;
        return false;
      case FtpStep::ChangeFolder:
        UltimoErro = Traduzir(e.ErrorCode() == 550 ? 22 : 23, endereco.folderPart, e.what()) + kFtpErrorClass;
        return false;
      case FtpStep::Transfer:
        UltimoErro = Traduzir(24, transfer.Nome(), e.TranslatedText(), e.what());
        return false;
      case FtpStep::TransferListedName:
        UltimoErro = Traduzir(25, transfer.Nome(), e.what());
        return false;
      case FtpStep::FindFile:
      case FtpStep::LocalFolder:
        UltimoErro = Traduzir(15, e.what());
        return false;
    }
  } catch (const Exception& e) {
    if (step == FtpStep::FindFile) {
      UltimoErro = e.what();
      throw;
    }
    if (step == FtpStep::TransferListedName) {
      UltimoErro = Traduzir(25, transfer.Nome(), e.what());
    } else if (dynamic_cast<const EWriteError*>(&e) != nullptr) {
      UltimoErro = Traduzir(27, transfer.Nome(), e.what());  // the local disk is full
    } else {
      UltimoErro = Traduzir(15, e.what());
    }
    return false;
  } catch (const std::exception& e) {
    UltimoErro = step == FtpStep::TransferListedName ? Traduzir(25, transfer.Nome(), e.what()) : Traduzir(15, e.what());
    return false;
  }
  return false;
}

}  // namespace

bool TransferirFTP(const std::string& Origem, const std::string& Destino, const std::string& Usuario,
                   const std::string& Senha) {
  UltimoErro.clear();
  FtpTransfer transfer(Origem, Destino, Usuario, Senha);
  if (transfer.Location().host.empty()) {
    // The string names no server.
    const std::string mostrado = ShownServer(transfer.Download() ? Origem : Destino);
    const std::string texto = FtpClient::InvalidAddressText(mostrado);
    UltimoErro = Traduzir(21, mostrado, texto, texto) + kFtpErrorClass;
    return false;
  }
  FtpStep step = FtpStep::Connect;
  try {
    transfer.Connect();
    step = FtpStep::ChangeFolder;
    transfer.ChangeToFolder();
    step = FtpStep::FindFile;
    transfer.FindFile();
    step = FtpStep::LocalFolder;
    if (!CriarDiretorioArquivo(transfer.LocalFile())) return false;
    step = FtpStep::Transfer;
    if (!transfer.Move()) {
      step = FtpStep::TransferListedName;
      transfer.ReceiveAsListed();
    }
    return true;
  } catch (...) {
    return FtpFailure(step, transfer);
  }
}

}  // namespace vr
