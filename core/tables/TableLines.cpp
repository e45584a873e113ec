#include "core/tables/TableLines.h"

#include <cstring>
#include <functional>

#include "core/text/TextLines.h"
#include "core/system/Exception.h"

namespace vr {

namespace {

void CheckTableSize(std::size_t bytes) {
  // Places are 32-bit: a table of 4 GiB is far beyond any list or history.
  if (bytes >= UINT32_MAX) throw Exception("A tabela de texto excede 4 GiB.");
}

// `a` and `b` share a byte.
bool Overlaps(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  const std::less<const char*> antes;
  return antes(a.data(), b.data() + b.size()) && antes(b.data(), a.data() + a.size());
}

}  // namespace

void TableLines::Clear() {
  allText_.clear();
  allText_.shrink_to_fit();
  contiguous_ = true;
  lineEnds_.clear();
  lineEnds_.shrink_to_fit();
  spans_.clear();
  spans_.shrink_to_fit();
  liveCount_ = 0;
  deletedCount_ = 0;
  liveTree_.clear();
  unusedBytes_ = 0;
  ++generation_;
}

bool TableLines::Assign(std::string_view texto) {
  Clear();
  CheckTableSize(texto.size());
  // The lines are counted first, so that the text and the ends take exactly
  // their room.
  std::size_t linhas = 0;
  std::size_t bytes = 0;
  TextLineCursor contagem(texto);
  for (std::string_view linha; contagem.Next(linha);) {
    ++linhas;
    bytes += linha.size();
  }
  allText_.reserve(bytes);
  lineEnds_.reserve(linhas);
  bool canonico = true;
  TextLineCursor cursor(texto);
  for (std::string_view linha; cursor.Next(linha);) {
    allText_.append(linha);
    lineEnds_.push_back(static_cast<std::uint32_t>(allText_.size()));
    canonico = canonico && cursor.Break() == "\r\n";
  }
  liveCount_ = static_cast<int>(lineEnds_.size());
  return canonico;
}

int TableLines::Slots() const { return static_cast<int>(contiguous_ ? lineEnds_.size() : spans_.size()); }

bool TableLines::SlotLive(int slot) const { return contiguous_ || spans_[static_cast<std::size_t>(slot)].spanSize != kDeletedSlot; }

std::string_view TableLines::SlotTextView(int slot) const {
  const auto s = static_cast<std::size_t>(slot);
  if (contiguous_) {
    const std::uint32_t inicio = s == 0 ? 0 : lineEnds_[s - 1];
    return std::string_view(allText_).substr(inicio, lineEnds_[s] - inicio);
  }
  const SlotSpan& t = spans_[s];
  return std::string_view(allText_).substr(t.spanStart, t.spanSize);
}

int TableLines::LiveSlotsBefore(int slots) const {
  int soma = 0;
  for (int i = slots; i > 0; i -= i & -i) soma += liveTree_[static_cast<std::size_t>(i)];
  return soma;
}

int TableLines::SlotAt(int posicao) const {
  if (deletedCount_ == 0) return posicao;
  // The smallest slot count whose prefix holds posicao + 1 live slots.
  int slot = 0;
  int resto = posicao + 1;
  int passo = 1;
  while (passo * 2 < static_cast<int>(liveTree_.size())) passo *= 2;
  for (; passo > 0; passo /= 2) {
    const int proximo = slot + passo;
    if (proximo < static_cast<int>(liveTree_.size()) && liveTree_[static_cast<std::size_t>(proximo)] < resto) {
      slot = proximo;
      resto -= liveTree_[static_cast<std::size_t>(proximo)];
    }
  }
  return slot;  // the 1-based slot + 1 minus 1
}

int TableLines::PositionOfSlot(int slot) const { return deletedCount_ == 0 ? slot : LiveSlotsBefore(slot); }

void TableLines::SplitIntoSpans() {
  if (!contiguous_) return;
  spans_.resize(lineEnds_.size());
  std::uint32_t inicio = 0;
  for (std::size_t s = 0; s < lineEnds_.size(); ++s) {
    spans_[s] = SlotSpan{inicio, lineEnds_[s] - inicio};
    inicio = lineEnds_[s];
  }
  lineEnds_.clear();
  lineEnds_.shrink_to_fit();
  contiguous_ = false;
}

void TableLines::BuildLiveTree() {
  // Every slot live: the node of slot count i covers lowbit(i) slots.
  const int n = Slots();
  liveTree_.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 1; i <= n; ++i) liveTree_[static_cast<std::size_t>(i)] = i & -i;
}

void TableLines::AdjustLiveTree(int slot, int delta) {
  for (int i = slot + 1; i < static_cast<int>(liveTree_.size()); i += i & -i) liveTree_[static_cast<std::size_t>(i)] += delta;
}

std::uint32_t TableLines::StoreText(std::string_view linha) {
  CheckTableSize(allText_.size() + linha.size());
  const auto inicio = static_cast<std::uint32_t>(allText_.size());
  allText_.append(linha);
  return inicio;
}

void TableLines::PushBack(std::string_view linha) {
  const std::uint32_t inicio = StoreText(linha);
  if (contiguous_) {
    lineEnds_.push_back(static_cast<std::uint32_t>(allText_.size()));
  } else {
    spans_.push_back(SlotSpan{inicio, static_cast<std::uint32_t>(linha.size())});
  }
  ++liveCount_;
  if (!liveTree_.empty()) {
    // The new node covers itself and the nodes below it that end before it.
    const int i = Slots();
    liveTree_.push_back(1 + LiveSlotsBefore(i - 1) - LiveSlotsBefore(i - (i & -i)));
  }
}

void TableLines::Set(int posicao, std::string_view linha) {
  const int slot = SlotAt(posicao);
  if (contiguous_ && slot + 1 == Slots()) {
    // The last line, the usual case (a record just added): rewritten in
    // place. Its bytes are given up first, so a text taken from them is
    // copied before.
    if (Overlaps(linha, SlotTextView(slot))) {
      Set(posicao, std::string(linha));
      return;
    }
    allText_.resize(slot == 0 ? 0 : lineEnds_[static_cast<std::size_t>(slot) - 1]);
    StoreText(linha);
    lineEnds_.back() = static_cast<std::uint32_t>(allText_.size());
    return;
  }
  SplitIntoSpans();
  SlotSpan& t = spans_[static_cast<std::size_t>(slot)];
  unusedBytes_ += t.spanSize;
  const std::uint32_t inicio = StoreText(linha);
  spans_[static_cast<std::size_t>(slot)] = SlotSpan{inicio, static_cast<std::uint32_t>(linha.size())};
  ReclaimText();
}

void TableLines::Erase(int posicao) {
  const int slot = SlotAt(posicao);
  if (slot + 1 == Slots()) {
    PopBack();
    return;
  }
  SplitIntoSpans();
  if (liveTree_.empty()) BuildLiveTree();
  SlotSpan& t = spans_[static_cast<std::size_t>(slot)];
  unusedBytes_ += t.spanSize;
  t = SlotSpan{0, kDeletedSlot};
  AdjustLiveTree(slot, -1);
  --liveCount_;
  ++deletedCount_;
  ReclaimText();
}

void TableLines::PopBack() {
  if (contiguous_) {
    lineEnds_.pop_back();
    allText_.resize(lineEnds_.empty() ? 0 : lineEnds_.back());
  } else {
    unusedBytes_ += spans_.back().spanSize;
    spans_.pop_back();
  }
  // The last node of a Fenwick tree covers only ranges that end with it.
  if (!liveTree_.empty()) liveTree_.pop_back();
  --liveCount_;
  // Deleted slots left at the end go with it: the last slot always holds
  // the last line.
  while (!contiguous_ && !spans_.empty() && spans_.back().spanSize == kDeletedSlot) {
    spans_.pop_back();
    if (!liveTree_.empty()) liveTree_.pop_back();
    --deletedCount_;
  }
  if (deletedCount_ == 0) liveTree_.clear();
  ReclaimText();
}

bool TableLines::WorthCompacting() const { return deletedCount_ > 64 && deletedCount_ > liveCount_ / 2; }

void TableLines::Compact() {
  if (deletedCount_ == 0) return;
  std::vector<SlotSpan> vivos;
  vivos.reserve(static_cast<std::size_t>(liveCount_));
  for (const SlotSpan& t : spans_) {
    if (t.spanSize != kDeletedSlot) vivos.push_back(t);
  }
  spans_.swap(vivos);
  deletedCount_ = 0;
  liveTree_.clear();
  ++generation_;
}

void TableLines::ReclaimText() {
  // Text no line uses any more is given back once it is most of the text.
  if (contiguous_ || unusedBytes_ < (64u << 10) || unusedBytes_ < allText_.size() / 2) return;
  std::string novo;
  novo.reserve(allText_.size() - unusedBytes_);
  for (SlotSpan& t : spans_) {
    if (t.spanSize == kDeletedSlot) continue;
    const auto inicio = static_cast<std::uint32_t>(novo.size());
    novo.append(allText_, t.spanStart, t.spanSize);
    t.spanStart = inicio;
  }
  allText_.swap(novo);
  unusedBytes_ = 0;
}

void TableLines::AppendCRLF(std::string& out) const {
  const int slots = Slots();
  std::size_t bytes = 0;
  if (contiguous_) {
    bytes = allText_.size() + 2 * static_cast<std::size_t>(slots);
  } else {
    for (const SlotSpan& t : spans_) {
      if (t.spanSize != kDeletedSlot) bytes += t.spanSize + 2;
    }
  }
  out.reserve(out.size() + bytes);
  for (int s = 0; s < slots; ++s) {
    if (!SlotLive(s)) continue;
    out += SlotTextView(s);
    out += "\r\n";
  }
}

}  // namespace vr
