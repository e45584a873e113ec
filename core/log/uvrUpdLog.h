#pragma once
// The in-memory run log. Each program keeps one for its whole run and at the
// end writes it on top of its log file, so the newest run is read first.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/PeerText.h"
#include "platform/host_system.h"

namespace vr {

// The entries of a run log, stored as the log file holds them: one after the
// other, each followed by CR LF, in large blocks. A decision over a hundred
// thousand requirements writes more than a million entries; one allocation
// per entry scattered them over the heap, and every pass over them (growing
// the list, saving, freeing) cost more per entry the longer the run was.
class LogLines {
 public:
  // Reading yields copies of the entries.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string;

    const_iterator() = default;
    const_iterator(const LogLines* lines, std::size_t index) : lines_(lines), index_(index) {}
    std::string operator*() const { return std::string(lines_->View(index_)); }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    const LogLines* lines_ = nullptr;
    std::size_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string;
  using size_type = std::size_t;

  LogLines() = default;
  LogLines(const LogLines& other);
  LogLines& operator=(const LogLines& other);
  LogLines(LogLines&&) noexcept = default;
  LogLines& operator=(LogLines&&) noexcept = default;

  std::size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  void clear();
  // The entry at `index` (< size()), without its CR LF.
  std::string_view View(std::size_t index) const;
  std::string operator[](std::size_t index) const { return std::string(View(index)); }
  std::string front() const { return (*this)[0]; }
  std::string back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

  void push_back(std::string_view entry) { Append({entry}); }
  // One entry made of the parts, joined.
  void Append(std::initializer_list<std::string_view> parts);
  // Every entry followed by CR LF, appended to `text`.
  void AppendTextTo(std::string& text) const;
  // The same text as views of the blocks, in order, appended to `pieces`
  // (valid while the entries are unchanged).
  void AppendPiecesTo(std::vector<std::string_view>& pieces) const;

  friend bool operator==(const LogLines& lines, const std::vector<std::string>& other);

 private:
  struct Start {
    std::uint32_t block;
    std::uint32_t offset;
  };
  // The starts of the entries in pieces of a fixed size: a list of a million
  // entries and more is never moved whole to grow, nor kept at twice its size.
  class Starts {
   public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Start& operator[](std::size_t index) const { return pieces_[index / kPiece][index % kPiece]; }
    void push_back(const Start& start) {
      if (size_ % kPiece == 0) {
        pieces_.emplace_back();
        pieces_.back().reserve(kPiece);
      }
      pieces_.back().push_back(start);
      ++size_;
    }
    void clear() {
      pieces_.clear();
      pieces_.shrink_to_fit();
      size_ = 0;
    }

   private:
    static constexpr std::size_t kPiece = std::size_t{1} << 16;
    std::vector<std::vector<Start>> pieces_;
    std::size_t size_ = 0;
  };
  // A block of entries. The first block of a log is ordinary memory; a log
  // that outgrows it takes large buffers, whose pages the system makes at
  // once: a run of a hundred thousand requirements writes tens of megabytes.
  class Block {
   public:
    explicit Block(std::size_t capacity, bool large);
    Block(const Block& other);
    Block(Block&& other) noexcept;
    Block& operator=(Block other) noexcept;
    ~Block();
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    std::string_view View() const { return std::string_view(data_, size_); }
    void Append(std::string_view part);

   private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool large_ = false;
  };
  std::vector<Block> blocks_;
  Starts starts_;
};

class TvrUpdLog {
 public:
  // The entries in the order they were added.
  LogLines Linhas;

  // time + " : " + Mensagem
  void Adicionar(std::string_view Mensagem);
  // time + " : " + " - " + Mensagem
  void AdicionarItem(std::string_view Mensagem);
  // time + " : " + " # " + Mensagem
  void AdicionarTitulo(std::string_view Mensagem);
  // time + " : " + " - " + "Erro: " + Mensagem
  void AdicionarErro(std::string_view Mensagem);
  // Every line of Texto as an entry of its own, without time.
  void AdicionarTexto(std::string_view Texto);
  // The same for a peer's text (a server's message): its ShownLines, each
  // an entry of its own.
  void AdicionarTexto(const PeerString& Texto);
  // Linha as one entry, unchanged.
  void AdicionarLinhaSimples(std::string_view Linha);

  // All entries, each followed by CR LF.
  std::string Texto() const;

  // Writes the entries on top of Arquivo (with an empty line, 54 "=" and an
  // empty line between them and the older content when Separador is True and
  // the file existed) and empties the log. The file is replaced through a
  // temporary name; on failure the exception reaches the caller, the file is
  // unchanged and the log keeps its entries. The file is read and written
  // without following a link: a link at its name is replaced by the file,
  // what it points to is neither read nor changed, and one item says so in
  // Aviso (this log itself when none is given, so the file holds it).
  //
  // Of the older content only its newest part is read and kept: the start of
  // the file, at most kMaxLogAnterior bytes, ended at the last line break
  // within them. What was left out is said in one line below it,
  // OmittedEarlierLogText; when Aviso is given (a file of result lines,
  // which holds nothing else) in one item of Aviso instead.
  void Salvar(const std::string& Arquivo, bool Separador, TvrUpdLog* Aviso = nullptr);

 private:
  // time + " : " + the parts
  void AddTimed(std::initializer_list<std::string_view> parts);
};

// The older runs a saved log keeps below the new one: their newest 8 MiB.
// A start of the loader with nothing to do adds about 14 KB, so this is
// several hundred starts; every start rewrites the whole file, and without a
// bound a log grew, and cost, without end.
inline constexpr std::size_t kMaxLogAnterior = std::size_t{8} << 20;

// The line below the older runs kept that says how many bytes of older runs
// were left out.
std::string OmittedEarlierLogText(std::uint64_t Bytes);

// The item that says that the file Arquivo was a link and was replaced by
// a file of its own, the link's target neither read nor changed.
std::string ReplacedLinkText(const std::string& Arquivo);

// "DD/MM/YYYY HH:MM:SS" of the current local time.
std::string NowDateTimeText();

}  // namespace vr
