#pragma once
// The lines of a text table, kept as one text and the places of the lines
// in it, not as one object per line: a text of n lines costs its bytes and
// 4 bytes per line while no line has changed or been deleted, 8 bytes per
// line after a change, and 4 more per line once a line has been deleted
// (until the slots are renumbered).
//
// Each line lives in a slot. Slots keep their order, so the position of a
// line (its place among the lines, from 0) is the number of lines in the
// slots before its own; deleting a line only marks its slot, and the
// positions are counted with a Fenwick tree once a slot has been marked, so
// a deletion costs O(log n) instead of moving every line after it. Slots
// are renumbered only by Compact.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vr {

class TableLines {
 public:
  // The lines of `texto`, as the system's files are read (TextLineCursor:
  // the end of the text ends the last line). True when every line of
  // `texto` ends with CR LF, so that AppendCRLF gives `texto` back byte for
  // byte.
  bool Assign(std::string_view texto);
  void Clear();

  int Size() const { return liveCount_; }
  bool Empty() const { return liveCount_ == 0; }
  // The line at `posicao` (0 <= posicao < Size()); valid until the lines
  // change.
  std::string_view At(int posicao) const { return SlotTextView(SlotAt(posicao)); }

  // `linha` may be a view of a line of this table.
  void PushBack(std::string_view linha);
  void Set(int posicao, std::string_view linha);
  void Erase(int posicao);
  // Removes the last line with its slot (and the deleted slots before it
  // that end the slots).
  void PopBack();

  // Slots.
  int Slots() const;
  int SlotAt(int posicao) const;
  // The position of the line in the live slot `slot`.
  int PositionOfSlot(int slot) const;
  bool SlotLive(int slot) const;
  std::string_view SlotText(int slot) const { return SlotTextView(slot); }
  // Changes whenever Compact renumbers the slots (and on Assign and Clear).
  std::uint64_t Generation() const { return generation_; }
  // Enough slots are marked for a renumbering to pay: more than 64, and
  // more than half as many as there are lines.
  bool WorthCompacting() const;
  // Drops the marked slots: every slot holds a line again, in the same
  // order.
  void Compact();

  // Every line followed by CR LF, added to `out`.
  void AppendCRLF(std::string& out) const;

  // The bytes of text the table keeps: those of its lines, and those that
  // no line uses any more (lines changed or deleted), which are given back
  // once they are more than 64 KiB and most of the text.
  std::size_t TextBytes() const { return allText_.size(); }

 private:
  struct SlotSpan {
    std::uint32_t spanStart;
    std::uint32_t spanSize;  // kDeletedSlot: the slot was deleted
  };
  static constexpr std::uint32_t kDeletedSlot = UINT32_MAX;

  std::string_view SlotTextView(int slot) const;
  // From one end per slot to a place and a size per slot.
  void SplitIntoSpans();
  void BuildLiveTree();
  void AdjustLiveTree(int slot, int delta);
  int LiveSlotsBefore(int slots) const;  // live slots among the first `slots`
  // Appends `linha` to allText_ and answers where it starts.
  std::uint32_t StoreText(std::string_view linha);
  void ReclaimText();

  std::string allText_;
  // While contiguous_: the lines lie back to back in allText_, lineEnds_ holds where
  // each ends. Otherwise spans_ holds each slot's place and size.
  bool contiguous_ = true;
  std::vector<std::uint32_t> lineEnds_;
  std::vector<SlotSpan> spans_;
  int liveCount_ = 0;
  int deletedCount_ = 0;
  // Fenwick tree over the slots (1 live, 0 deleted), 1-based; empty while
  // no slot is deleted (then a position is its slot).
  std::vector<int> liveTree_;
  std::size_t unusedBytes_ = 0;  // bytes of allText_ that no live line uses
  std::uint64_t generation_ = 0;
};

}  // namespace vr
