#include "core/tables/TableLines.h"

#include <cstring>
#include <functional>

#include "core/text/TextLines.h"
#include "core/system/Exception.h"

namespace vr {

namespace {

void Limitar(std::size_t bytes) {
  // Places are 32-bit: a table of 4 GiB is far beyond any list or history.
  if (bytes >= UINT32_MAX) throw Exception("A tabela de texto excede 4 GiB.");
}

// `a` and `b` share a byte.
bool Sobrepoe(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  const std::less<const char*> antes;
  return antes(a.data(), b.data() + b.size()) && antes(b.data(), a.data() + a.size());
}

}  // namespace

void TableLines::Clear() {
  texto_.clear();
  texto_.shrink_to_fit();
  contiguo_ = true;
  fim_.clear();
  fim_.shrink_to_fit();
  trechos_.clear();
  trechos_.shrink_to_fit();
  vivos_ = 0;
  mortos_ = 0;
  arvore_.clear();
  lixo_ = 0;
  ++geracao_;
}

bool TableLines::Assign(std::string_view texto) {
  Clear();
  Limitar(texto.size());
  // The lines are counted first, so that the text and the ends take exactly
  // their room.
  std::size_t linhas = 0;
  std::size_t bytes = 0;
  TextLineCursor contagem(texto);
  for (std::string_view linha; contagem.Next(linha);) {
    ++linhas;
    bytes += linha.size();
  }
  texto_.reserve(bytes);
  fim_.reserve(linhas);
  bool canonico = true;
  TextLineCursor cursor(texto);
  for (std::string_view linha; cursor.Next(linha);) {
    texto_.append(linha);
    fim_.push_back(static_cast<std::uint32_t>(texto_.size()));
    canonico = canonico && cursor.Break() == "\r\n";
  }
  vivos_ = static_cast<int>(fim_.size());
  return canonico;
}

int TableLines::Slots() const { return static_cast<int>(contiguo_ ? fim_.size() : trechos_.size()); }

bool TableLines::SlotLive(int slot) const { return contiguo_ || trechos_[static_cast<std::size_t>(slot)].tamanho != kMorto; }

std::string_view TableLines::Texto(int slot) const {
  const auto s = static_cast<std::size_t>(slot);
  if (contiguo_) {
    const std::uint32_t inicio = s == 0 ? 0 : fim_[s - 1];
    return std::string_view(texto_).substr(inicio, fim_[s] - inicio);
  }
  const Trecho& t = trechos_[s];
  return std::string_view(texto_).substr(t.inicio, t.tamanho);
}

int TableLines::Prefixo(int slots) const {
  int soma = 0;
  for (int i = slots; i > 0; i -= i & -i) soma += arvore_[static_cast<std::size_t>(i)];
  return soma;
}

int TableLines::SlotAt(int posicao) const {
  if (mortos_ == 0) return posicao;
  // The smallest slot count whose prefix holds posicao + 1 live slots.
  int slot = 0;
  int resto = posicao + 1;
  int passo = 1;
  while (passo * 2 < static_cast<int>(arvore_.size())) passo *= 2;
  for (; passo > 0; passo /= 2) {
    const int proximo = slot + passo;
    if (proximo < static_cast<int>(arvore_.size()) && arvore_[static_cast<std::size_t>(proximo)] < resto) {
      slot = proximo;
      resto -= arvore_[static_cast<std::size_t>(proximo)];
    }
  }
  return slot;  // the 1-based slot + 1 minus 1
}

int TableLines::PositionOfSlot(int slot) const { return mortos_ == 0 ? slot : Prefixo(slot); }

void TableLines::Separar() {
  if (!contiguo_) return;
  trechos_.resize(fim_.size());
  std::uint32_t inicio = 0;
  for (std::size_t s = 0; s < fim_.size(); ++s) {
    trechos_[s] = Trecho{inicio, fim_[s] - inicio};
    inicio = fim_[s];
  }
  fim_.clear();
  fim_.shrink_to_fit();
  contiguo_ = false;
}

void TableLines::MarcarArvore() {
  // Every slot live: the node of slot count i covers lowbit(i) slots.
  const int n = Slots();
  arvore_.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 1; i <= n; ++i) arvore_[static_cast<std::size_t>(i)] = i & -i;
}

void TableLines::AjustarArvore(int slot, int delta) {
  for (int i = slot + 1; i < static_cast<int>(arvore_.size()); i += i & -i) arvore_[static_cast<std::size_t>(i)] += delta;
}

std::uint32_t TableLines::Guardar(std::string_view linha) {
  Limitar(texto_.size() + linha.size());
  const auto inicio = static_cast<std::uint32_t>(texto_.size());
  texto_.append(linha);
  return inicio;
}

void TableLines::PushBack(std::string_view linha) {
  const std::uint32_t inicio = Guardar(linha);
  if (contiguo_) {
    fim_.push_back(static_cast<std::uint32_t>(texto_.size()));
  } else {
    trechos_.push_back(Trecho{inicio, static_cast<std::uint32_t>(linha.size())});
  }
  ++vivos_;
  if (!arvore_.empty()) {
    // The new node covers itself and the nodes below it that end before it.
    const int i = Slots();
    arvore_.push_back(1 + Prefixo(i - 1) - Prefixo(i - (i & -i)));
  }
}

void TableLines::Set(int posicao, std::string_view linha) {
  const int slot = SlotAt(posicao);
  if (contiguo_ && slot + 1 == Slots()) {
    // The last line, the usual case (a record just added): rewritten in
    // place. Its bytes are given up first, so a text taken from them is
    // copied before.
    if (Sobrepoe(linha, Texto(slot))) {
      Set(posicao, std::string(linha));
      return;
    }
    texto_.resize(slot == 0 ? 0 : fim_[static_cast<std::size_t>(slot) - 1]);
    Guardar(linha);
    fim_.back() = static_cast<std::uint32_t>(texto_.size());
    return;
  }
  Separar();
  Trecho& t = trechos_[static_cast<std::size_t>(slot)];
  lixo_ += t.tamanho;
  const std::uint32_t inicio = Guardar(linha);
  trechos_[static_cast<std::size_t>(slot)] = Trecho{inicio, static_cast<std::uint32_t>(linha.size())};
  RecolherTexto();
}

void TableLines::Erase(int posicao) {
  const int slot = SlotAt(posicao);
  if (slot + 1 == Slots()) {
    PopBack();
    return;
  }
  Separar();
  if (arvore_.empty()) MarcarArvore();
  Trecho& t = trechos_[static_cast<std::size_t>(slot)];
  lixo_ += t.tamanho;
  t = Trecho{0, kMorto};
  AjustarArvore(slot, -1);
  --vivos_;
  ++mortos_;
  RecolherTexto();
}

void TableLines::PopBack() {
  if (contiguo_) {
    fim_.pop_back();
    texto_.resize(fim_.empty() ? 0 : fim_.back());
  } else {
    lixo_ += trechos_.back().tamanho;
    trechos_.pop_back();
  }
  // The last node of a Fenwick tree covers only ranges that end with it.
  if (!arvore_.empty()) arvore_.pop_back();
  --vivos_;
  // Deleted slots left at the end go with it: the last slot always holds
  // the last line.
  while (!contiguo_ && !trechos_.empty() && trechos_.back().tamanho == kMorto) {
    trechos_.pop_back();
    if (!arvore_.empty()) arvore_.pop_back();
    --mortos_;
  }
  if (mortos_ == 0) arvore_.clear();
  RecolherTexto();
}

bool TableLines::WorthCompacting() const { return mortos_ > 64 && mortos_ > vivos_ / 2; }

void TableLines::Compact() {
  if (mortos_ == 0) return;
  std::vector<Trecho> vivos;
  vivos.reserve(static_cast<std::size_t>(vivos_));
  for (const Trecho& t : trechos_) {
    if (t.tamanho != kMorto) vivos.push_back(t);
  }
  trechos_.swap(vivos);
  mortos_ = 0;
  arvore_.clear();
  ++geracao_;
}

void TableLines::RecolherTexto() {
  // Text no line uses any more is given back once it is most of the text.
  if (contiguo_ || lixo_ < (64u << 10) || lixo_ < texto_.size() / 2) return;
  std::string novo;
  novo.reserve(texto_.size() - lixo_);
  for (Trecho& t : trechos_) {
    if (t.tamanho == kMorto) continue;
    const auto inicio = static_cast<std::uint32_t>(novo.size());
    novo.append(texto_, t.inicio, t.tamanho);
    t.inicio = inicio;
  }
  texto_.swap(novo);
  lixo_ = 0;
}

void TableLines::AppendCRLF(std::string& out) const {
  const int slots = Slots();
  std::size_t bytes = 0;
  if (contiguo_) {
    bytes = texto_.size() + 2 * static_cast<std::size_t>(slots);
  } else {
    for (const Trecho& t : trechos_) {
      if (t.tamanho != kMorto) bytes += t.tamanho + 2;
    }
  }
  out.reserve(out.size() + bytes);
  for (int s = 0; s < slots; ++s) {
    if (!SlotLive(s)) continue;
    out += Texto(s);
    out += "\r\n";
  }
}

}  // namespace vr
