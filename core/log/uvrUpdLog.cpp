#include "core/log/uvrUpdLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "core/text/DateTimeText.h"
#include "core/text/TextLines.h"
#include "core/system/Exception.h"
#include "core/files/uvrUpdFileUtil.h"
#include "core/system/uvrUpdUtil.h"
#include "core/system/HostPath.h"
#include "platform/host_file_modes.h"
#include "platform/host_file_replace.h"
#include "platform/host_file_streams.h"
#include "platform/host_memory.h"
#include "platform/host_system.h"

namespace vr {

namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;
constexpr std::string_view kCRLF = "\r\n";

// The time text of the current second. A run writes many entries within one
// second, and the text of a second never changes, so it is made once.
struct CurrentTimeText {
  std::time_t second = -1;
  std::string text;
};

const std::string& TimeTextNow() {
  thread_local CurrentTimeText current;
  const auto now = static_cast<std::time_t>(platform::UnixNow());
  if (now != current.second || current.text.empty()) {
    current.text = DateTimeTextOf(platform::LocalFromUnix(now));
    current.second = now;
  }
  return current.text;
}

// True when every line of `texto` already ends with CR LF and no CR or LF
// stands alone: the text is then its own form with CR LF line breaks. Every
// LF follows a CR of its own, and there are as many CRs as LFs. (The older
// runs below a new one are megabytes: the text is scanned for one byte at a
// time, never with a set of two.)
bool HasOnlyCrLfBreaks(std::string_view texto) {
  if (texto.empty()) return true;
  if (texto.size() < 2 || texto.substr(texto.size() - 2) != kCRLF) return false;
  std::size_t quebras = 0;
  for (std::size_t lf = texto.find('\n'); lf != std::string_view::npos; lf = texto.find('\n', lf + 1)) {
    if (lf == 0 || texto[lf - 1] != '\r') return false;
    ++quebras;
  }
  return static_cast<std::size_t>(std::count(texto.begin(), texto.end(), '\r')) == quebras;
}

// The length of the longest start of `texto` made of whole lines, `texto`
// being the start of a longer file: a CR at its very end may be the first
// half of a CR LF, so it ends no line here.
std::size_t WholeLinesLength(std::string_view texto) {
  std::size_t fim = texto.size();
  if (fim > 0 && texto[fim - 1] == '\r') --fim;
  const std::string_view antes = texto.substr(0, fim);
  // Searched for one byte at a time (a search for a set of two tests each
  // byte against the set): megabytes without a line break are read once.
  const std::size_t lf = antes.rfind('\n');
  const std::size_t depoisLf = lf == std::string_view::npos ? 0 : lf + 1;
  // A CR after the last LF ends a line of its own.
  const std::size_t cr = antes.substr(depoisLf).rfind('\r');
  return cr == std::string_view::npos ? depoisLf : depoisLf + cr + 1;
}

}  // namespace

std::string NowDateTimeText() { return TimeTextNow(); }

// ---------------------------------------------------------------------------
// LogLines

LogLines::Block::Block(std::size_t capacity, bool large) : capacity_(capacity) {
  if (large) {
    capacity_ = (capacity + platform::kLargeBufferUnit - 1) / platform::kLargeBufferUnit * platform::kLargeBufferUnit;
    data_ = platform::AllocateLargeBuffer(capacity_);
    large_ = data_ != nullptr;
  }
  if (data_ == nullptr) {
    capacity_ = capacity;
    data_ = new char[capacity_];
  }
}

LogLines::Block::Block(const Block& other) : Block(other.capacity_, other.large_) {
  Append(other.View());
}

LogLines::Block::Block(Block&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      large_(std::exchange(other.large_, false)) {}

LogLines::Block& LogLines::Block::operator=(Block other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
  std::swap(large_, other.large_);
  return *this;
}

LogLines::Block::~Block() {
  if (large_) {
    platform::FreeLargeBuffer(data_, capacity_);
  } else {
    delete[] data_;
  }
}

void LogLines::Block::Append(std::string_view part) {
  std::memcpy(data_ + size_, part.data(), part.size());
  size_ += part.size();
}

LogLines::LogLines(const LogLines& other) : blocks_(other.blocks_), starts_(other.starts_) {}

LogLines& LogLines::operator=(const LogLines& other) {
  if (this != &other) *this = LogLines(other);
  return *this;
}

void LogLines::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  starts_.clear();
}

std::string_view LogLines::View(std::size_t index) const {
  const Start start = starts_[index];
  const Block& block = blocks_[start.block];
  const bool nextInBlock = index + 1 < starts_.size() && starts_[index + 1].block == start.block;
  const std::size_t end = (nextInBlock ? starts_[index + 1].offset : block.size()) - kCRLF.size();
  return block.View().substr(start.offset, end - start.offset);
}

void LogLines::Append(std::initializer_list<std::string_view> parts) {
  std::size_t length = kCRLF.size();
  for (const std::string_view part : parts) length += part.size();
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < length) {
    // An entry never spans two blocks, so that it can be viewed in place.
    blocks_.emplace_back(std::max(kBlockSize, length), !blocks_.empty());
  }
  Block& block = blocks_.back();
  starts_.push_back(Start{static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(block.size())});
  for (const std::string_view part : parts) block.Append(part);
  block.Append(kCRLF);
}

void LogLines::AppendTextTo(std::string& text) const {
  std::size_t total = text.size();
  for (const Block& block : blocks_) total += block.size();
  text.reserve(total);
  for (const Block& block : blocks_) text += block.View();
}

void LogLines::AppendPiecesTo(std::vector<std::string_view>& pieces) const {
  for (const Block& block : blocks_) pieces.emplace_back(block.View());
}

bool operator==(const LogLines& lines, const std::vector<std::string>& other) {
  if (lines.size() != other.size()) return false;
  for (std::size_t i = 0; i < other.size(); ++i) {
    if (lines.View(i) != other[i]) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// TvrUpdLog

void TvrUpdLog::AddTimed(std::initializer_list<std::string_view> parts) {
  const std::string& hora = TimeTextNow();
  switch (parts.size()) {
    case 1:
      Linhas.Append({hora, " : ", parts.begin()[0]});
      break;
    case 2:
      Linhas.Append({hora, " : ", parts.begin()[0], parts.begin()[1]});
      break;
    default:
      Linhas.Append({hora, " : ", parts.begin()[0], parts.begin()[1], parts.begin()[2]});
      break;
  }
}

void TvrUpdLog::Adicionar(std::string_view Mensagem) { AddTimed({Mensagem}); }

void TvrUpdLog::AdicionarItem(std::string_view Mensagem) { AddTimed({" - ", Mensagem}); }

void TvrUpdLog::AdicionarTitulo(std::string_view Mensagem) { AddTimed({" # ", Mensagem}); }

void TvrUpdLog::AdicionarErro(std::string_view Mensagem) { AddTimed({" - ", "Erro: ", Mensagem}); }

void TvrUpdLog::AdicionarTexto(std::string_view Texto) {
  TextLineCursor linhas(Texto);
  for (std::string_view linha; linhas.Next(linha);) Linhas.push_back(linha);
}

void TvrUpdLog::AdicionarTexto(const PeerString& Texto) {
  for (const std::string& linha : Texto.ShownLines()) Linhas.push_back(linha);
}

void TvrUpdLog::AdicionarLinhaSimples(std::string_view Linha) { Linhas.push_back(Linha); }

std::string TvrUpdLog::Texto() const {
  std::string texto;
  Linhas.AppendTextTo(texto);
  return texto;
}

std::string OmittedEarlierLogText(std::uint64_t Bytes) {
  return "[... mais " + std::to_string(Bytes) + " bytes de execuções anteriores omitidos]";
}

std::string ReplacedLinkText(const std::string& Arquivo) {
  return "O arquivo \"" + Arquivo +
         "\" era um link: foi substituído por um arquivo comum, sem ler nem alterar o destino do link.";
}

void TvrUpdLog::Salvar(const std::string& Arquivo, bool Separador, TvrUpdLog* Aviso) {
  // Best effort: the new content takes the name by a rename, which a mark
  // that stays does not stop.
  (void)RemoverSomenteLeitura(Arquivo);
  const std::string caminho = HostPath(Arquivo);

  // The log folder is writable by every user of the workstation: what
  // stands under the name may be another user's link, or a file of any size.
  // Only the newest part of the older runs is read and kept: the start of
  // the file, up to kMaxLogAnterior bytes, ended at a line break.
  std::string antigo;
  std::int64_t tamanhoAntigo = 0;
  const int erroLeitura = platform::ReadFileStart(caminho, kMaxLogAnterior, antigo, tamanhoAntigo);
  TvrUpdLog& aviso = Aviso != nullptr ? *Aviso : *this;
  if (erroLeitura == ELOOP) aviso.AdicionarItem(ReplacedLinkText(Arquivo));
  if (erroLeitura != 0 && erroLeitura != ENOENT && erroLeitura != ELOOP) {
    throw Exception("Erro ao ler o arquivo de log \"" + Arquivo + "\": " + MensagemErroSistema(erroLeitura));
  }
  std::uint64_t omitidos = 0;
  if (erroLeitura == 0 && static_cast<std::uint64_t>(tamanhoAntigo) > antigo.size()) {
    antigo.resize(WholeLinesLength(antigo));
    omitidos = static_cast<std::uint64_t>(tamanhoAntigo) - antigo.size();
  }
  // The entries are written from their blocks, not joined into one more
  // copy of a log that may hold tens of megabytes.
  std::vector<std::string_view> pecas;
  Linhas.AppendPiecesTo(pecas);
  const std::string separador = "\r\n" + std::string(54, '=') + "\r\n\r\n";
  std::string linhaOmitidos;
  if (erroLeitura == 0) {
    if (Separador) pecas.emplace_back(separador);
    if (!HasOnlyCrLfBreaks(antigo)) antigo = WithCrLfBreaks(antigo);
    pecas.emplace_back(antigo);
    if (omitidos > 0 && Aviso == nullptr) {
      linhaOmitidos = OmittedEarlierLogText(omitidos) + "\r\n";
      pecas.emplace_back(linhaOmitidos);
    }
  }
  // Every user's runs write it in turn: its bits are those of a new file,
  // never those of whatever stood at its name.
  platform::ReplaceOptions opcoes;
  opcoes.sync = true;
  opcoes.role = platform::FileRole::SharedLogFile;
  if (const int erro = platform::ReplaceFileContents(caminho, pecas, opcoes); erro != 0) {
    throw Exception("Erro ao gravar o arquivo de log \"" + Arquivo + "\": " + MensagemErroSistema(erro));
  }
  Linhas.clear();
  if (omitidos > 0 && Aviso != nullptr) {
    Aviso->AdicionarItem("As linhas mais antigas do arquivo \"" + Arquivo + "\" foram omitidas (" +
                         std::to_string(omitidos) + " bytes): ele guarda até " + std::to_string(kMaxLogAnterior) +
                         " bytes das execuções anteriores.");
  }
}

}  // namespace vr
