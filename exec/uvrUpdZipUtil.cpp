#include "exec/uvrUpdZipUtil.h"

#include <zip.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <ostream>
#include <vector>

#include "core/system/uvrUpdConstante.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/log/uvrUpdLog.h"
#include "core/system/uvrUpdTranslator.h"
#include "core/system/uvrUpdUtil.h"
#include "core/system/HostPath.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_open.h"
#include "platform/host_file_replace.h"
#include "platform/host_file_status.h"
#include "platform/host_paths.h"
#include "platform/host_processes.h"
#include "platform/unique_fd.h"

namespace vr {

namespace {

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Raised for an archive that is refused or cannot be read; becomes message 45.
class ZipFileError : public Exception {
 public:
  using Exception::Exception;
};

struct ArchiveEntry {
  zip_uint64_t entryIndex = 0;
  std::vector<std::string> pathParts;  // folders and name below the destination
  bool isFolder = false;
  std::time_t modified = 0;
  std::string archiveName;  // as the archive names it, for messages
};

bool IsLinkEntry(zip_t* zip, zip_uint64_t indice) {
  zip_uint8_t sistema = 0;
  zip_uint32_t atributos = 0;
  if (zip_file_get_external_attributes(zip, indice, 0, &sistema, &atributos) != 0) return false;
  if (sistema != ZIP_OPSYS_UNIX) return false;
  const zip_uint32_t modo = atributos >> 16;
  return (modo & 0170000u) == 0120000u;
}

// The parts of an entry name, or a refusal.
ArchiveEntry ReadZipEntry(zip_t* zip, zip_uint64_t indice) {
  const char* bruto = zip_get_name(zip, indice, ZIP_FL_ENC_GUESS);
  if (bruto == nullptr) throw ZipFileError("entrada " + std::to_string(indice) + " ilegível");
  ArchiveEntry entrada;
  entrada.entryIndex = indice;
  entrada.archiveName = bruto;
  const std::string& nome = entrada.archiveName;
  const auto recusar = [&](const char* motivo) {
    throw ZipFileError("a entrada \"" + nome + "\" foi recusada (" + motivo + ")");
  };
  if (nome.empty()) recusar("nome vazio");
  if (nome.find('\0') != std::string::npos) recusar("nome inválido");
  if (nome.front() == '/' || nome.front() == '\\') recusar("caminho absoluto");
  if (nome.find(':') != std::string::npos) recusar("letra de unidade");
  if (IsLinkEntry(zip, indice)) recusar("link");
  entrada.isFolder = nome.back() == '/' || nome.back() == '\\';
  std::string parte;
  for (size_t i = 0; i <= nome.size(); ++i) {
    if (i == nome.size() || nome[i] == '/' || nome[i] == '\\') {
      if (parte == "..") recusar("\"..\" no caminho");
      if (!parte.empty() && parte != ".") entrada.pathParts.push_back(parte);
      parte.clear();
    } else {
      parte += nome[i];
    }
  }
  if (entrada.pathParts.empty() && !entrada.isFolder) recusar("nome vazio");
  zip_stat_t estado;
  zip_stat_init(&estado);
  if (zip_stat_index(zip, indice, 0, &estado) == 0 && (estado.valid & ZIP_STAT_MTIME) != 0) entrada.modified = estado.mtime;
  return entrada;
}

// The host path of the entry `nome` of the folder `pasta`: an existing entry
// whose name differs only in case is the one meant, as archives are made for
// a system that does not tell such names apart; else the name as written.
std::string InFolder(const std::string& pasta, const std::string& nome) {
  const std::string escrito = pasta + "/" + nome;
  const std::string achado = HostPath(escrito);
  return platform::FolderPart(achado) == pasta + "/" ? achado : escrito;
}

// Creates the folders of `partes` (all but the last when `ultimaEhArquivo`)
// below `base`; a part that exists as a link or as a file is refused.
std::string CreateEntryFolders(const std::string& base, const std::vector<std::string>& partes, bool ultimaEhArquivo,
                        const std::string& nome) {
  std::string caminho = base;
  const size_t quantas = ultimaEhArquivo ? partes.size() - 1 : partes.size();
  for (size_t i = 0; i < quantas; ++i) {
    caminho = InFolder(caminho, partes[i]);
    if (platform::IsLink(caminho)) {
      throw ZipFileError("a pasta \"" + caminho + "\" de \"" + nome + "\" é um link");
    }
    platform::FileStatus estado;
    if (platform::StatFile(caminho, estado) == 0) {
      if (!estado.isDirectory) throw ZipFileError("\"" + caminho + "\" não é uma pasta");
      continue;
    }
    if (const int erro = platform::MakeFolder(caminho); erro != 0 && erro != EEXIST) {
      throw ZipFileError("não foi possível criar a pasta \"" + caminho + "\": " + MensagemErroSistema(erro));
    }
  }
  return caminho;
}

bool IsAccessRefusal(int erro) { return erro == EACCES || erro == EPERM || erro == EBUSY || erro == ETXTBSY; }

// Removes the temporary file of an entry that is not installed. Best effort:
// the unpacking fails anyway, and a temporary that stays is a file of ours
// under a unique name, never taken for an installed file.
void DescartarTemporario(const std::string& temporario) { (void)platform::RemoveUnlessReadOnly(temporario); }

void ExtractEntry(zip_t* zip, const ArchiveEntry& entrada, const std::string& base, TvrUpdLog* Log) {
  const std::string pasta = CreateEntryFolders(base, entrada.pathParts, true, entrada.archiveName);
  const std::string destino = InFolder(pasta, entrada.pathParts.back());
  if (platform::IsLink(destino)) throw ZipFileError("\"" + destino + "\" é um link");
  platform::FileStatus existente;
  if (platform::StatFile(destino, existente) == 0 && existente.isDirectory) {
    throw ZipFileError("\"" + destino + "\" é uma pasta");
  }

  std::string temporario;
  std::unique_ptr<std::iostream> saida;
  if (const int erro = platform::CreateUniqueFile(pasta, "Zip", temporario, &saida); erro != 0) {
    if (IsAccessRefusal(erro)) TUpdZipUtil::ArquivoIgnorado(entrada.archiveName);
    throw ZipFileError("não foi possível gravar em \"" + pasta + "\": " + MensagemErroSistema(erro));
  }
  const auto descartar = [&] {
    saida.reset();
    DescartarTemporario(temporario);
  };
  std::unique_ptr<zip_file_t, ZipFileCloser> arquivo(zip_fopen_index(zip, entrada.entryIndex, 0));
  if (!arquivo) {
    descartar();
    throw ZipFileError("\"" + entrada.archiveName + "\": " + zip_strerror(zip));
  }
  std::vector<char> bloco(1 << 16);
  for (;;) {
    const zip_int64_t lidos = zip_fread(arquivo.get(), bloco.data(), bloco.size());
    if (lidos < 0) {
      const std::string motivo = zip_file_strerror(arquivo.get());
      descartar();
      throw ZipFileError("\"" + entrada.archiveName + "\": " + motivo);
    }
    if (lidos == 0) break;
    saida->write(bloco.data(), static_cast<std::streamsize>(lidos));
    if (!*saida) {
      descartar();
      throw ZipFileError("não foi possível gravar \"" + destino + "\"");
    }
  }
  saida->flush();
  const bool gravado = static_cast<bool>(*saida);
  saida.reset();
  if (!gravado) {
    DescartarTemporario(temporario);
    throw ZipFileError("não foi possível gravar \"" + destino + "\"");
  }

  // Read-only files are replaced like any other. Best effort: a mark that
  // stays refuses the replacement below, as a file in use does.
  if (existente.exists && existente.readOnly) (void)platform::SetReadOnly(destino, false);
  // The new file keeps the access rights of the installed one (a program
  // stays a program) and takes the entry's date.
  platform::NewVersionOptions versao;
  versao.replaced = destino;
  if (entrada.modified != 0) versao.lastWriteUnix = entrada.modified;
  versao.publish = platform::PublishRule::ReplaceUnlessReadOnly;
  const platform::NewVersionResult colocado = platform::PlaceNewVersion(temporario, destino, versao);
  // A file with another date is still the file: that is only told.
  if (colocado.date != 0 && Log != nullptr) {
    Log->Adicionar("Não foi possível ajustar a data de \"" + destino + "\": " + MensagemErroSistema(colocado.date));
  }
  if (colocado.published) return;
  DescartarTemporario(temporario);
  if (colocado.bits != 0) {
    throw ZipFileError("não foi possível ajustar as permissões de \"" + destino + "\": " +
                         MensagemErroSistema(colocado.bits));
  }
  if (IsAccessRefusal(colocado.publish)) TUpdZipUtil::ArquivoIgnorado(entrada.archiveName);
  throw ZipFileError("não foi possível substituir \"" + destino + "\": " + MensagemErroSistema(colocado.publish));
}

}  // namespace

void TUpdZipUtil::ArquivoIgnorado(const std::string& NomeEntrada) {
  throw EArquivoBloqueadoOuEmUso("o arquivo " + std::string(platform::NamePart(NomeEntrada)) +
                                 " pode estar em uso ou bloqueado por outra aplicação.");
}

void TUpdZipUtil::Unpack(const std::string& Arquivo, const std::string& Pasta, TvrUpdLog* Log) {
  // The archive itself, never what a link there points to, and without
  // waiting on a pipe; the archive library takes the descriptor over.
  platform::UniqueFd arquivo;
  if (const int e = platform::OpenFile(Arquivo, platform::OpenPolicy{}, arquivo); e != 0) {
    throw ZipFileError("não foi possível abrir \"" + Arquivo + "\": " + MensagemErroSistema(e));
  }
  int erro = 0;
  std::unique_ptr<zip_t, ZipCloser> zip(zip_fdopen(arquivo.Get(), ZIP_RDONLY, &erro));
  if (zip) arquivo.Release();  // closed by the library (a copy of it stays with the archive)
  if (!zip) {
    zip_error_t motivo;
    zip_error_init_with_code(&motivo, erro);
    const std::string texto = zip_error_strerror(&motivo);
    zip_error_fini(&motivo);
    throw ZipFileError(texto);
  }
  const zip_int64_t quantidade = zip_get_num_entries(zip.get(), 0);
  std::vector<ArchiveEntry> entradas;
  // Every name is checked before anything is written.
  for (zip_int64_t i = 0; i < quantidade; ++i) entradas.push_back(ReadZipEntry(zip.get(), static_cast<zip_uint64_t>(i)));

  std::string base = HostPath(Pasta);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (platform::IsLink(base)) throw ZipFileError("a pasta \"" + Pasta + "\" é um link");
  for (const ArchiveEntry& entrada : entradas) {
    if (entrada.isFolder) {
      CreateEntryFolders(base, entrada.pathParts, false, entrada.archiveName);
    } else {
      ExtractEntry(zip.get(), entrada, base, Log);
    }
    platform::ProcessWaitingMessages();
  }
}

bool TUpdZipUtil::CopieEDescompacte(const std::string& Origem, const std::string& Destino, const std::string& Usuario,
                                    const std::string& Senha, TvrUpdLog& Log) {
  const std::string temporario = DiretorioTemporario() + std::string(platform::NamePart(Destino));
  Log.Adicionar("Arquivo temporário : " + temporario);
  if (FileExistsOnHost(temporario)) {
    Log.Adicionar("Excluindo arquivo temporário antigo");
    // Best effort: the copy below moves a file that stays aside first.
    (void)ExcluirArquivo(temporario);
  }
  Log.Adicionar("Copiando o arquivo para local temporário...");
  Log.Adicionar(" - De : " + HidePassword(Origem));
  Log.Adicionar(" - Para : " + temporario);
  if (!CopiarArquivo(Origem, temporario, Usuario, Senha, true, &Log)) {
    throw Exception("Não foi possível atualizar \"" + temporario + "\" a partir de \"" + HidePassword(Origem) + "\"\n\r" +
                    UltimoErro);
  }
  Log.Adicionar("Copia OK");
  Log.Adicionar("Descompactando o arquivo ZIP");
  Log.Adicionar("Setando o nome do arquivo ZIP : " + temporario);
  const std::string pasta(platform::FolderPart(Destino));
  // Best effort: the unpacking makes the folders it needs and names the one
  // it cannot make.
  (void)CriarDiretorioArquivo(Destino);
  Log.Adicionar("Diretório para extração dos dados : " + pasta);
  Log.Adicionar("Iniciando a extração dos dados...");
  try {
    Unpack(HostPath(temporario), pasta, &Log);
  } catch (const EArquivoBloqueadoOuEmUso&) {
    throw;
  } catch (const std::exception& erro) {
    throw Exception(Traduzir(45, temporario, pasta, erro.what()));
  }
  Log.Adicionar("Extração de dados bem sucedida");
  Log.Adicionar("Excluindo arquivo temporário antigo");
  // Best effort: the next copy of the same name deletes it first.
  (void)ExcluirArquivo(temporario);
  return true;
}

}  // namespace vr
