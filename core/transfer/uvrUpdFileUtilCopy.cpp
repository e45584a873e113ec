// The transfer routine: CopiarArquivo with its backups, its attempt loop and
// the local copy.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <optional>

#include "core/net/CurlSupport.h"
#include "core/config/IniFile.h"
#include "core/text/PeerText.h"
#include "core/text/TextLines.h"
#include "core/transfer/MovedAsideFiles.h"
#include "core/transfer/uvrBinaryPatch.h"
#include "core/system/uvrUpdConstante.h"
#include "core/system/Exception.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/config/uvrUpdIni.h"
#include "core/log/uvrUpdLog.h"
#include "core/system/uvrUpdTranslator.h"
#include "core/system/uvrUpdUtil.h"
#include "core/system/HostPath.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_replace.h"
#include "platform/host_file_status.h"
#include "platform/host_paths.h"
#include "platform/host_processes.h"

namespace vr {

namespace {

// Folder part without its separator, and name part, of a destination.
std::string FolderOf(const std::string& d) {
  const std::string_view pasta = platform::FolderPart(d);
  return std::string(pasta.empty() ? pasta : pasta.substr(0, pasta.size() - 1));
}

bool IsNetworkDestination(const std::string& d) { return EhFTP(d) || EhHTTP(d) || EhHTTPS(d); }

// Deletes a file after clearing its read-only attribute; False leaves
// message 10 in UltimoErro.
bool DeleteOrExplain(const std::string& arquivo) {
  if (!RemoverSomenteLeitura(arquivo)) {
    UltimoErro = Traduzir(10, arquivo, UltimoErro);
    return false;
  }
  if (const int erro = platform::RemoveFile(HostPath(arquivo)); erro != 0) {
    UltimoErro = Traduzir(10, arquivo, MensagemErroSistema(erro));
    return false;
  }
  return true;
}

std::int32_t ConfiguredAttempts() { return oUpdIni ? oUpdIni->MaximoTentativasDownload() : 1; }
std::int32_t ConfiguredWait() {
  return oUpdIni ? oUpdIni->TempoEsperaSegundosNovaTentativaDownload() : 1;
}

// What an attempt's exception tells of its cause, for the attempt's log
// line: the status line the server answered, or the text of the transfer
// library (refused, host not found, time-out, certificate).
std::string FailureReason(const std::exception& e) {
  if (const auto* status = dynamic_cast<const EHttpStatus*>(&e)) return status->ReasonText();
  return PeerText(HidePassword(e.what()));
}

// Tries Transferencia up to "MaximoTentativasDownload" times, waiting after
// every failed attempt (the last one included). An exception of an attempt
// is dropped while attempts remain by the count, its cause kept in the
// attempt's log line; with a count below 1 it reaches the caller.
bool RunAttempts(const std::function<bool()>& Transferencia, const char* Palavra,
                         const std::string& Origem, TvrUpdLog* Log) {
  std::int32_t i = 1;
  do {
    bool ok = false;
    std::string motivo;
    try {
      ok = Transferencia();
    } catch (const std::exception& e) {
      if (ConfiguredAttempts() < i) throw;
      motivo = FailureReason(e);
    } catch (...) {
      if (ConfiguredAttempts() < i) throw;
    }
    if (ok) return true;
    const std::int32_t espera = ConfiguredWait();
    if (Log != nullptr) {
      Log->AdicionarItem(" - Tentativa (" + std::to_string(i) + "/" + std::to_string(ConfiguredAttempts()) +
                         ") de download por " + Palavra + " de " + HidePassword(Origem) + " falhou. Aguardando " +
                         std::to_string(espera) + " segundos antes de tentar novamente " +
                         (motivo.empty() ? std::string() : "(Motivo: " + motivo + ")"));
    }
    ++i;
    platform::Pause(static_cast<int>(std::clamp<std::int64_t>(std::int64_t{espera} * 1000, 0, INT_MAX)));
  } while (i <= ConfiguredAttempts());
  return false;
}

// Gives the whole file written under `parcialHost` the name Destino (whose
// host path is `destinoHost`), in one step. With `aguardarDisco` its bytes
// are on the disk first: for a file that cannot be fetched again as it is.
void PublishWholeFile(const std::string& parcialHost, const std::string& Destino, const std::string& destinoHost,
                      bool aguardarDisco) {
  const int erro = platform::PublishFile(parcialHost, destinoHost, platform::PublishOptions{.sync = aguardarDisco});
  if (erro != 0) throw Exception(Traduzir(13, PartialDownloadName(Destino), Destino, MensagemErroSistema(erro)));
}

void DropPatchFile(const std::string& patch, TvrUpdLog& Log) {
  if (!FileExistsOnHost(patch)) return;
  Log.AdicionarItem(" - Apagando arquivo de Patch");
  // Best effort: a patch that stays is removed before the next one of that
  // destination takes its name.
  (void)platform::RemoveFile(HostPath(patch));
}

// Turns the patch that the service sent to Destino into the new version of
// the file, from the old one under its backup name. The patch file is gone
// afterwards, whatever happened; a failure of the tool reaches the caller,
// and so does a result without the required CRC (when one is given).
void ApplyReceivedPatch(const std::string& Destino, TvrUpdLog& Log, const std::string& CRCRequerido) {
  const std::string original = NomeBackup(Destino);
  const std::string patch = NomePatch(Destino);
  Log.AdicionarItem(" - Aplicando Patch");
  Log.AdicionarItem(" - sFilenameOriginal: " + original);
  Log.AdicionarItem(" - sFilenamePatch: " + patch);
  const std::string patchHost = HostPath(patch);
  try {
    // A patch left by an interrupted run must not be applied in place of
    // the one just received: the patch takes a free name, or the patch step
    // fails. (Best effort: one that cannot be removed makes that rename fail.)
    (void)platform::RemoveFile(patchHost);
    if (const int erro = platform::MoveFileNoReplace(HostPath(Destino), patchHost); erro != 0) {
      throw Exception(Traduzir(13, Destino, patch, MensagemErroSistema(erro)));
    }
    // The tool writes the new version under the partial name; only a whole
    // one gets the destination's name.
    const std::string parcial = PartialDownloadName(Destino);
    const std::string parcialHost = HostPath(parcial);
    try {
      TvrBinaryPatch::AplicarPatch(original, parcial, patch);
      if (EstaPreenchido(Trim(CRCRequerido))) {
        const auto obtido = static_cast<std::int32_t>(CalcularCRCArquivo(parcial));
        if (obtido != ToInteger(Trim(CRCRequerido))) {
          throw Exception("O arquivo gerado pelo patch não corresponde à versão requerida (CRC " +
                          std::to_string(obtido) + ", requerido " + Trim(CRCRequerido) + ").");
        }
      }
      // The new version was made from the old one, which goes when the run
      // deletes the backup; the service's next patch starts from it.
      PublishWholeFile(parcialHost, Destino, HostPath(Destino), true);
    } catch (...) {
      DropPartialFile(parcialHost);
      throw;
    }
    Log.AdicionarItem(" - Patch Aplicado com Sucesso");
  } catch (...) {
    DropPatchFile(patch, Log);
    throw;
  }
  DropPatchFile(patch, Log);
}

}  // namespace

std::string HidePassword(const std::string& Texto) {
  std::string texto = Texto;
  for (size_t esquema = texto.find("://"); esquema != std::string::npos; esquema = texto.find("://", esquema + 3)) {
    const size_t inicio = esquema + 3;
    const size_t proximo = texto.find("://", inicio);
    const size_t fim = proximo == std::string::npos ? texto.size() : proximo;
    const size_t arroba = texto.rfind('@', fim - 1);
    if (arroba == std::string::npos || arroba < inicio) continue;
    const size_t doisPontos = texto.find(':', inicio);
    if (doisPontos == std::string::npos || doisPontos > arroba) continue;
    texto.replace(doisPontos + 1, arroba - doisPontos - 1, "***");
    esquema = doisPontos;
  }
  return texto;
}

std::string NomeBackup(const std::string& D) { return FolderOf(D) + "\\_" + std::string(platform::NamePart(D)); }

std::string NomePatch(const std::string& D) {
  return FolderOf(D) + "\\PATCH_" + std::string(platform::NamePart(D));
}

namespace {

// A local destination and the names beside it, each looked up once: the
// destination and its backup before the backup is made (which changes the
// folder), the partial file named after the destination's host path.
struct LocalNames {
  std::string host;
  platform::FileStatus status;  // of `host`, links followed; exists is false when missing
  int statusError = 0;          // 0, or why the status is not known
  std::string backupHost;
  platform::FileStatus backupStatus;  // links followed
  bool backupFound = false;
  std::string partialHost;
  int folderError = 0;  // why the destination's folder could not be made

  explicit LocalNames(const std::string& D) {
    bool ausente = false;
    host = HostPath(D, ausente, status);
    if (ausente) {
      status = platform::FileStatus{};
    } else if (!status.exists || status.isLink) {
      statusError = platform::StatFile(host, status);
      if (statusError == ENOENT || statusError == ENOTDIR) statusError = 0;
    }
    backupFound = FileStatusOf(NomeBackup(D), backupStatus, backupHost);
    partialHost = PartialDownloadName(host);
  }
  std::string HostFolder() const {
    const std::string_view pasta = platform::FolderPart(host);
    return std::string(pasta.size() > 1 ? pasta.substr(0, pasta.size() - 1) : pasta);
  }
};

// CriarBackup with the names looked up.
bool CreateBackup(const std::string& D, LocalNames& nomes) {
  UltimoErro.clear();
  const std::string pasta = FolderOf(D);
  // Checked before anything is touched: without a folder the backup name
  // would point at the root of the disk.
  if (pasta.empty()) throw Exception("Não foi possível criar o diretório do arquivo \"" + D + "\".");
  const std::string b = NomeBackup(D);
  if (nomes.statusError != 0) {
    // Whether the file is there is not known: nothing is touched.
    UltimoErro = Traduzir(13, D, b, MensagemErroSistema(nomes.statusError));
    return false;
  }
  const bool existeD = nomes.status.exists;
  if (nomes.backupFound && !existeD && IsInstallationFileUnderBackupName(nomes.backupHost)) {
    // A file of the installation bears the backup's name with nothing under
    // the file's own: it is no original moved aside, and it stays as it is.
    nomes.backupFound = false;
  } else if (nomes.backupFound && !nomes.backupStatus.isDirectory) {
    // A backup without its file is the original that an interrupted run
    // moved aside: it stays the backup. (The file itself is only ever
    // written whole, so one that is there is a complete file.)
    if (!existeD) {
      DropPartialFile(nomes.partialHost);  // left by that run
      return true;
    }
    if (!DeleteOrExplain(b)) return false;
    nomes.backupHost = HostPath(b);
  }
  nomes.backupFound = false;
  if (!existeD) nomes.folderError = platform::CreateFolders(nomes.HostFolder());
  DropPartialFile(nomes.partialHost);  // left by an interrupted transfer
  if (!existeD) return true;
  const int erro = platform::MoveFileNoReplace(nomes.host, nomes.backupHost);
  if (erro != 0 && erro != ENOENT) {
    UltimoErro = Traduzir(13, D, b, MensagemErroSistema(erro));
    return false;
  }
  nomes.backupFound = erro == 0;
  return true;
}

}  // namespace

bool CriarBackup(const std::string& D) {
  if (IsNetworkDestination(D)) return true;
  LocalNames nomes(D);
  return CreateBackup(D, nomes);
}

bool RestaurarBackup(const std::string& D) {
  if (EhFTP(D)) return true;
  const std::string motivo = UltimoErro;
  const std::string b = NomeBackup(D);
  const bool existeD = FileExistsOnHost(D);
  // A file of the installation under the backup's name is no backup (the
  // transfer moves the installed file aside only after it removed that one).
  const bool existeB = FileExistsOnHost(b) && !IsInstallationFileUnderBackupName(HostPath(b));
  if (existeD && !existeB) {
    UltimoErro = motivo;
    return true;
  }
  if (existeD && !DeleteOrExplain(D)) return false;
  if (existeB) {
    if (const int erro = platform::MoveFileNoReplace(HostPath(b), HostPath(D)); erro != 0) {
      UltimoErro = Traduzir(13, b, D, MensagemErroSistema(erro));
      return false;
    }
  }
  UltimoErro = motivo;
  return true;
}

namespace {

// ApagarBackup of D, whose backup's host path `backupHost` was looked up
// before the transfer changed the folder.
bool DropBackup(const std::string& D, const std::string& backupHost) {
  if (EhFTP(D)) return true;
  UltimoErro.clear();
  platform::FileStatus estado;
  if (platform::StatFile(backupHost, estado) != 0 || estado.isDirectory) return true;
  if (IsInstallationFileUnderBackupName(backupHost)) return true;  // no backup: it stays
  return DeleteOrExplain(NomeBackup(D));
}

// The local copy of CopiarArquivoLocal into the destination whose names
// were looked up (and whose folder is there).
bool CopyLocal(const std::string& Origem, const std::string& Destino, const LocalNames& nomes) {
  if (nomes.folderError != 0) {
    const std::string pasta = FolderOf(Destino);
    UltimoErro = Traduzir(14, pasta, MensagemErroSistema(nomes.folderError));
    return false;
  }
  // The source's status comes from the look-up of its name.
  bool ausente = false;
  platform::FileStatus estado;
  const std::string origem = HostPath(Origem, ausente, estado);
  if (!ausente && estado.exists && !estado.isLink && estado.readOnly) {
    if (const int erro = platform::SetReadOnly(origem, false); erro != 0) {
      UltimoErro = MensagemErroSistema(erro);
      return false;
    }
  } else if (!ausente && !estado.exists && !RemoverSomenteLeitura(Origem)) {
    return false;
  }
  // Copied under the partial name; only a whole copy gets the destination's
  // name, replacing an existing file in one step. Nothing waits for the
  // disk: the update location still holds the file. The copy keeps the
  // last-write time of its source, as the system's file copy does on a
  // workstation. (The backup removed what an interrupted copy left under the
  // partial name.)
  const int erro = platform::CopyToNewFile(origem, nomes.partialHost);
  if (erro == 0) {
    try {
      PublishWholeFile(nomes.partialHost, Destino, nomes.host, false);
    } catch (const std::exception& e) {
      DropPartialFile(nomes.partialHost);
      UltimoErro = e.what();
      return false;
    }
    return true;
  }
  DropPartialFile(nomes.partialHost);
  UltimoErro = Traduzir(12, Origem, Destino, MensagemErroSistema(erro));
  return false;
}

}  // namespace

bool ApagarBackup(const std::string& D) {
  if (EhFTP(D)) return true;
  return DropBackup(D, HostPath(NomeBackup(D)));
}

bool CopiarArquivoLocal(const std::string& Origem, const std::string& Destino) {
  UltimoErro.clear();
  if (!CriarDiretorioArquivo(Destino)) return false;
  if (!RemoverSomenteLeitura(Origem)) return false;
  // Copied under the partial name; only a whole copy gets the destination's
  // name, replacing an existing file in one step. (Its name is looked up
  // before the partial file changes the folder.) Nothing waits for the disk:
  // the update location still holds the file.
  const std::string origem = HostPath(Origem);
  const std::string destino = HostPath(Destino);
  const std::string parcial = PartialDownloadName(destino);
  DropPartialFile(parcial);  // left by an interrupted copy
  // The copy keeps the last-write time of its source, as the system's file
  // copy does on a workstation.
  const int erro = platform::CopyToNewFile(origem, parcial);
  if (erro == 0) {
    try {
      PublishWholeFile(parcial, Destino, destino, false);
    } catch (const std::exception& e) {
      DropPartialFile(parcial);
      UltimoErro = e.what();
      return false;
    }
    return true;
  }
  DropPartialFile(parcial);
  UltimoErro = Traduzir(12, Origem, Destino, MensagemErroSistema(erro));
  return false;
}

namespace {

// Puts the installed file back after a failed transfer. Best effort: the
// transfer has failed already; a restore that fails leaves its own reason
// (message 10 or 13) in UltimoErro, and the original stays under the backup
// name, which the next transfer of the destination keeps as its backup.
void PutOriginalBack(const std::string& destino) { (void)RestaurarBackup(destino); }

// What the branch of the transfer did.
struct Fetched {
  bool ok = false;
  bool distribution = false;  // the distribution service's branch ran
  bool patch = false;         // and the service sent a patch
  bool localCopy = false;     // a local or network copy: it has taken its source's bits
};

// The ways a transfer fails.
enum class Failure {
  BlankOrigin,  // nothing to fetch
  Folder,       // the destination is a folder
  Backup,       // the installed file could not be moved aside
  Fetch,        // the branch of the transfer failed
  Bits,         // the new version could not be given its bits
  DropBackup,   // the backup could not be deleted after the transfer
  Exception,    // anything raised on the way
};

// One call of CopiarArquivo: its parameters and what its steps learn.
class FileTransfer {
 public:
  FileTransfer(const std::string& Origem, const std::string& Destino, const std::string& Usuario,
               const std::string& Senha, bool FazerBackup, TvrUpdLog* Log, std::span<FileOrigin> Outras,
               std::int32_t Versao, const std::string& CRCRequerido)
      : origem_(Origem), destination_(WithoutQuotes(Destino)), usuario_(Usuario), senha_(Senha),
        fazerBackup_(FazerBackup), log_(Log), outras_(Outras), version_(Versao), crcRequerido_(CRCRequerido) {}

  // The steps, in order.
  bool Run() {
    if (Trim(origem_).empty()) return Failed(Failure::BlankOrigin);
    if (!LookUpDestination()) return Failed(Failure::Folder);
    if (!MakeBackup()) return Failed(Failure::Backup);
    const Fetched fetched = Fetch();
    if (!fetched.ok) return Failed(Failure::Fetch, fetched);
    if (fetched.patch) ApplyReceivedPatch(destination_, ServiceLog(), crcRequerido_);
    if (const int erro = GiveNewVersionItsBits(fetched); erro != 0) {
      return Failed(Failure::Bits, fetched, MensagemErroSistema(erro));
    }
    if (!DropTheBackup()) return Failed(Failure::DropBackup);
    return true;
  }

  // The one place where a failure becomes the text in UltimoErro and the
  // installed file goes back under its name; answers False.
  bool Failed(Failure failure, const Fetched& fetched = {}, const std::string& detail = {}) {
    switch (failure) {
      case Failure::BlankOrigin:  // nothing was touched, nothing is told
      case Failure::Backup:       // its message 10 or 13 is there; nothing was moved
      case Failure::DropBackup:   // its message 10 is there; the new file stays
        return false;
      case Failure::Folder:
        // Neither the folder nor anything in it has moved.
        UltimoErro = Traduzir(12, HidePassword(origem_), destination_, MensagemErroSistema(EISDIR));
        return false;
      case Failure::Fetch:
        // The branch's own text stays (HTTP(S) and the service leave none).
        if (fazerBackup_) PutOriginalBack(destination_);
        if (fetched.distribution && !outras_.empty()) outras_[0].Available = false;
        return false;
      case Failure::Bits:
        UltimoErro = Traduzir(12, HidePassword(origem_), destination_, detail);
        PutOriginalBack(destination_);
        return false;
      case Failure::Exception:
        UltimoErro = Traduzir(16, detail);
        // Whatever failed, the installed file goes back under its own name.
        if (backupMade_) {
          try {
            PutOriginalBack(destination_);
          } catch (...) {
            // Nothing more can be done: the original stays under the backup name.
          }
        }
        return false;
    }
    return false;
  }

 private:
  // A name with blanks comes in a pair of quotes, which is no part of it:
  // the names made from the destination (backup, partial file) are made
  // from the path itself.
  static std::string WithoutQuotes(const std::string& destino) {
    if (destino.size() >= 2 && destino.front() == '"' && destino.back() == '"') {
      return destino.substr(1, destino.size() - 2);
    }
    return destino;
  }

  // The destination and the names beside it are looked up once, before the
  // backup and the transfer change the folder: the transfer's new entries
  // are never a spelling of the backup's name. False when the destination is
  // a folder, which would be moved aside whole and a file put in its place.
  bool LookUpDestination() {
    if (IsNetworkDestination(destination_)) return true;
    localNames_.emplace(destination_);
    return !(localNames_->status.exists && localNames_->status.isDirectory);
  }

  bool MakeBackup() {
    if (!fazerBackup_) return true;
    if (localNames_ ? !CreateBackup(destination_, *localNames_) : !CriarBackup(destination_)) return false;
    backupMade_ = true;
    // The version replaced is the one moved aside (or found moved aside);
    // without one, the new version is a new file.
    if (localNames_) backupHost_ = localNames_->backupFound ? localNames_->backupHost : std::string();
    return true;
  }

  // The branch the server strings choose.
  Fetched Fetch() {
    Fetched fetched;
    if (EhHTTP(origem_) || EhHTTPS(origem_)) {
      MostrarControlesTransferencia(true);
      fetched.ok =
          RunAttempts([&] { return BaixarHTTP(origem_, destination_, usuario_, senha_); }, "HTTP", origem_, log_);
    } else if (!EhHTTP(destination_) && !EhHTTPS(destination_) && EhKVS(origem_)) {
      fetched.distribution = true;
      fetched.ok = FetchFromDistributionService(fetched.patch);
    } else {
      // An upload to a web address goes by FTP to the same host and path.
      if (EhHTTP(destination_) || EhHTTPS(destination_)) destination_ = ConverterDestinoHTTPParaFTP(destination_);
      if (EhFTP(origem_) || EhFTP(destination_)) {
        MostrarControlesTransferencia(true);
        fetched.ok =
            RunAttempts([&] { return TransferirFTP(origem_, destination_, usuario_, senha_); }, "FTP", origem_, log_);
      } else {
        MostrarControlesTransferencia(false);
        fetched.localCopy = true;
        // With the backup made, the destination's folder is there.
        fetched.ok = localNames_ && fazerBackup_ ? CopyLocal(origem_, destination_, *localNames_)
                                            : CopiarArquivoLocal(origem_, destination_);
      }
    }
    return fetched;
  }

  bool FetchFromDistributionService(bool& ehPatch) {
    const std::string backup = NomeBackup(destination_);
    const bool backupExiste = FileExistsOnHost(backup) && !IsInstallationFileUnderBackupName(HostPath(backup));
    ServiceLog().AdicionarItem(backupExiste ? " - bArqTemporarioExiste: SIM" : " - bArqTemporarioExiste: NÃO");
    const auto outra = [&](std::size_t k) {
      return k < outras_.size() && outras_[k].Available ? outras_[k].OriginAddress : std::string();
    };
    return BaixarKVS(origem_, outra(0), outra(1), destination_, usuario_, senha_, version_, backupExiste, ServiceLog(),
                     ehPatch);
  }

  // A server sends no access rights: a file fetched from one keeps the
  // read, write and run bits of the version it replaces, so a replaced
  // program stays runnable, and a new one gets those of a new file, with
  // the right to run when it is a program of this host; like a new file on
  // the workstation it is not read-only. (A local or network copy has taken
  // its source's.) Answers 0 or the error number.
  int GiveNewVersionItsBits(const Fetched& fetched) const {
    if (fetched.localCopy || IsNetworkDestination(destination_)) return 0;
    const std::string novo = HostPath(destination_);
    platform::NewVersionOptions versao;
    versao.replaced = backupHost_;
    versao.runnableWhenProgram = true;
    versao.writable = true;
    versao.publish = platform::PublishRule::AlreadyInPlace;
    const int erro = platform::PlaceNewVersion(novo, novo, versao).bits;
    return erro == ENOENT ? 0 : erro;
  }

  bool DropTheBackup() {
    if (!fazerBackup_) return true;
    // A backup that was neither found nor made is not looked for again.
    if (localNames_ && !localNames_->backupFound) return true;
    return backupHost_.empty() ? ApagarBackup(destination_) : DropBackup(destination_, backupHost_);
  }

  // The service's steps always write to a log.
  TvrUpdLog& ServiceLog() { return log_ != nullptr ? *log_ : ownLog_; }

  const std::string& origem_;
  std::string destination_;
  const std::string& usuario_;
  const std::string& senha_;
  const bool fazerBackup_;
  TvrUpdLog* const log_;
  std::span<FileOrigin> outras_;
  const std::int32_t version_;
  const std::string& crcRequerido_;
  TvrUpdLog ownLog_;
  std::optional<LocalNames> localNames_;
  bool backupMade_ = false;
  std::string backupHost_;
};

}  // namespace

bool CopiarArquivo(const std::string& Origem, const std::string& Destino, const std::string& Usuario,
                   const std::string& Senha, bool FazerBackup, TvrUpdLog* Log, std::int32_t Versao,
                   const std::string& CRCRequerido) {
  return CopiarArquivo(Origem, Destino, Usuario, Senha, FazerBackup, Log, std::span<FileOrigin>(), Versao,
                       CRCRequerido);
}

bool CopiarArquivo(const std::string& Origem, const std::string& Destino, const std::string& Usuario,
                   const std::string& Senha, bool FazerBackup, TvrUpdLog* Log, std::span<FileOrigin> Outras,
                   std::int32_t Versao, const std::string& CRCRequerido) {
  platform::ReentrantGuard guarda(SecaoCriticaArquivos());
  UltimoErro.clear();
  FileTransfer transfer(Origem, Destino, Usuario, Senha, FazerBackup, Log, Outras, Versao, CRCRequerido);
  try {
    return transfer.Run();
  } catch (const std::exception& e) {
    return transfer.Failed(Failure::Exception, {}, HidePassword(e.what()));
  } catch (...) {
    return transfer.Failed(Failure::Exception, {}, "exceção desconhecida");
  }
}

}  // namespace vr
