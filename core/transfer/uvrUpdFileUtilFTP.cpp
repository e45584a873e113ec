// The FTP branch of the transfer unit.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "core/net/ClienteFTP.h"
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
  std::string host, caminho, nome, pasta;
};

FtpLocation DividirFtpLocation(const std::string& servidor) {
  FtpLocation e;
  const size_t barra = servidor.find('\\');
  if (barra == std::string::npos) return e;
  e.host = Trim(std::string_view(servidor).substr(0, barra));
  e.caminho = Trim(std::string_view(servidor).substr(barra + 1));
  const size_t separador = e.caminho.find_last_of("\\/");
  if (separador == std::string::npos) {
    e.nome = e.caminho;
  } else {
    e.nome = e.caminho.substr(separador + 1);
    e.pasta = ParaBarrasURL(e.caminho.substr(0, separador));
  }
  return e;
}

// Publishes the client and the handler of the running transfer in the unit's
// globals, and takes them back on every way out.
class TransferPublication {
 public:
  TransferPublication(ClienteFTP& cliente, TransferHandler& handler) {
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
void ReceiveWhole(ClienteFTP& cliente, const std::string& nome, DownloadFile& local, std::int64_t tamanho) {
  const std::int64_t recebidos = cliente.Receive(nome, local.Create(), local.Name());
  if (tamanho >= 0 && recebidos != tamanho) {
    const std::string texto = "Transferência incompleta: " + std::to_string(recebidos) + " de " +
                              std::to_string(tamanho) + " bytes recebidos.";
    throw EFTPSError(0, texto, texto);
  }
  local.Finish();
}

void SendFile(ClienteFTP& cliente, const std::string& arquivoLocal, const std::string& nome) {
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
std::string ServidorMostrado(const std::string& servidor) {
  const size_t arroba = servidor.rfind('@');
  return arroba == std::string::npos ? servidor : "***" + servidor.substr(arroba);
}

// A size field of a listing: decimal digits only, at most 18 of them, so an
// absurd number reads as no size rather than failing the transfer.
bool LerTamanho(const std::string& texto, std::int64_t& tamanho) {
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
      return LerTamanho(terceiro, tamanho);
    }
  }
  // Unix form: the month follows the size; the name starts after day and
  // time or year.
  for (size_t k = 2; k + 3 < campos.size(); ++k) {
    const std::string mes = platform::AsciiUpperCase(campo(k));
    bool ehMes = false;
    for (const char* m : kMeses) ehMes = ehMes || mes == m;
    std::int64_t numero = 0;
    if (!ehMes || !LerTamanho(campo(k - 1), numero)) continue;
    arquivoComum = !linha.empty() && linha[0] == '-';
    tamanho = numero;
    nome = linha.substr(campos[k + 3].first);
    return true;
  }
  return false;
}

}  // namespace

bool LerLinhaListagemFTP(const std::string& Linha, bool& ArquivoComum, std::int64_t& Tamanho, std::string& Nome) {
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

std::string ObterNomeListadoFTP(ClienteFTP& Cliente, const std::string& Nome) {
  const std::string procurado = platform::AsciiUpperCase(Nome);
  std::optional<std::string> listado;
  Cliente.NameList([&](const std::string& linha) {
    if (!listado && platform::AsciiUpperCase(linha) == procurado) listado = linha;
  });
  if (!listado) throw Exception(Traduzir(17, Nome));
  return *listado;
}

std::int64_t ObterTamanhoArquivoFTP(ClienteFTP& Cliente, const std::string& Nome) {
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

bool TransferirFTP(const std::string& Origem, const std::string& Destino, const std::string& Usuario,
                   const std::string& Senha) {
  std::string origem = Origem;
  std::string destino = Destino;
  const bool passivoOrigem = TakePassiveMarker(origem);
  const bool passivoDestino = TakePassiveMarker(destino);

  UltimoErro.clear();
  ClienteFTP cliente;
  TFTPHandler handler;
  handler.TamanhoArquivo = 0;
  TransferPublication publicacao(cliente, handler);
  cliente.TransferTimeout = TempoLimiteTransferencia;

  const bool download = EhFTP(origem);
  const FtpLocation endereco = DividirFtpLocation(RemoverPrefixoFTP(download ? origem : destino));
  const std::string& arquivoLocal = download ? destino : origem;
  std::string nome = endereco.nome;

  cliente.PassiveMode = passivoOrigem || passivoDestino;
  cliente.Address = endereco.host;
  cliente.Username = Usuario;
  cliente.Password = Senha.empty() ? kAnonymousPassword : Senha;
  // The listing's size stands in when the server does not announce one.
  cliente.OnProgress = [&handler](std::int64_t total, std::int64_t atual, bool& cancelar) {
    if (total <= 0 && handler.TamanhoArquivo > 0) total = static_cast<std::int64_t>(handler.TamanhoArquivo);
    handler.AtualizarProgresso(total, atual, cancelar);
  };

  if (endereco.host.empty()) {
    const std::string mostrado = ServidorMostrado(download ? Origem : Destino);
    const std::string texto = ClienteFTP::TextoEnderecoInvalido(mostrado);
    UltimoErro = Traduzir(21, mostrado, texto, texto) + kFtpErrorClass;
    return false;
  }

  try {
    try {
      cliente.SocketTimeout = 3500;
      cliente.Open();
      cliente.SocketTimeout = TempoLimiteTransferencia;
    } catch (const EFTPSError& e) {
      switch (e.CodigoErro()) {
        case 421:
          UltimoErro = Traduzir(19, endereco.host, e.what());
          break;
        case 530:
          UltimoErro = Traduzir(20, endereco.host, e.what());
          break;
        default:
          UltimoErro = Traduzir(21, endereco.host, e.TextoTraduzido(), e.what());
      }
      UltimoErro += kFtpErrorClass;
      return false;
    }

    if (!endereco.pasta.empty()) {
      try {
        if (!cliente.TryChangeDir("~")) cliente.ChangeDir("/");
        cliente.ChangeDir(endereco.pasta);
      } catch (const EFTPSError& e) {
        UltimoErro = Traduzir(e.CodigoErro() == 550 ? 22 : 23, endereco.pasta, e.what()) + kFtpErrorClass;
        return false;
      }
    }

    if (download) {
      try {
        VerificarArquivoNoServidorFTP(nome);
      } catch (const EFTPSError&) {
        throw;
      } catch (const Exception& e) {
        UltimoErro = e.what();
        throw;
      }
    }

    if (!CriarDiretorioArquivo(arquivoLocal)) return false;

    DownloadFile local(arquivoLocal);
    bool tamanhoConhecido = false;
    try {
      if (download) {
        const std::int64_t tamanho = ObterTamanhoArquivoFTP(cliente, nome);
        handler.TamanhoArquivo = static_cast<double>(tamanho);
        tamanhoConhecido = tamanho != -1;
        ReceiveWhole(cliente, nome, local, tamanho);
      } else {
        tamanhoConhecido = true;
        try {
          cliente.Delete(nome);
        } catch (const EFTPSError& e) {
          if (e.CodigoErro() != 550) throw;  // no such file yet: nothing to delete
        }
        SendFile(cliente, arquivoLocal, nome);
      }
    } catch (const EFTPSError& e) {
      if (tamanhoConhecido) {
        UltimoErro = Traduzir(24, nome, e.TextoTraduzido(), e.what());
        return false;
      }
      // The long listing did not give the size: the server may spell the
      // name otherwise; ask for it as the name listing writes it.
      try {
        nome = ObterNomeListadoFTP(cliente, nome);
        const std::int64_t tamanho = ObterTamanhoArquivoFTP(cliente, nome);
        handler.TamanhoArquivo = static_cast<double>(tamanho);
        ReceiveWhole(cliente, nome, local, tamanho);
      } catch (const std::exception& e2) {
        UltimoErro = Traduzir(25, nome, e2.what());
        return false;
      }
    }
    return true;
  } catch (const EWriteError& e) {
    UltimoErro = Traduzir(27, nome, e.what());
    return false;
  } catch (const std::exception& e) {
    if (!UltimoErro.empty()) throw;
    UltimoErro = Traduzir(15, e.what());
    return false;
  }
}

}  // namespace vr
