// Blocks, the encoding of values, the interpreter's calls and answers, and
// the proxy of remote objects.
#include "appserver/uvrSCONNECT.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "appserver/WideText.h"
#include "core/text/PeerText.h"

namespace vr {

using platform::DISPID;
using platform::kVariantSizes;
using platform::varArray;
using platform::varByRef;
using platform::varTypeMask;

namespace {

// Every malformed-input path ends here, so a reader never goes on past a bad length, count or
// marker.
[[noreturn]] void InvalidPacket() { throw Exception(kInvalidPacketText); }

// Reserves room in the block's decoding budget before an allocation; a block
// whose values would cost more than its size allows is refused.
void Spend(IDataBlock& data, std::int64_t bytes) {
  // The budget grows with the block's received size, so a small block cannot make the reader
  // allocate a large string or array before the bytes behind it have been checked.
  if (!data.SpendDecodeBudget(bytes)) {
    throw EInterpreterError("Bloco de dados recusado: seus valores ocupariam mais memória do que o tamanho recebido "
                            "permite");
  }
}

std::string Hex4(std::uint32_t code) {
  char text[16];
  // %.4X gives at least four upper-case hex digits: code 0x4C shows as 004C.
  std::snprintf(text, sizeof text, "%.4X", code);
  return text;
}

[[noreturn]] void Unsupported(std::uint32_t code) {
  throw EInterpreterError("Tipo de variante: " + Hex4(code) + " não suportado");
}

void WriteInt32(IDataBlock& data, std::int32_t value) {
  std::uint8_t bytes[4];
  // Little-endian whatever the host: 0x01020304 is written as the bytes 04 03 02 01, the order
  // ReadInt32 puts back together.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
  data.WriteData(bytes, 4);
}

// Reads exactly `count` bytes; a block that ends before them breaks the
// protocol.
void ReadExact(IDataBlock& data, void* into, std::int32_t count) {
  // Remaining is checked first because ReadData quietly reads less when short; this way a value is
  // never half-read. A negative count is refused as well.
  if (count < 0 || data.Remaining() < count || data.ReadData(into, count) != count) InvalidPacket();
}

std::int32_t ReadInt32(IDataBlock& data) {
  std::uint8_t bytes[4];
  ReadExact(data, bytes, 4);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                   (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                   (static_cast<std::uint32_t>(bytes[3]) << 24));
}

void WriteIntValue(TDataBlockInterpreter& interpreter, IDataBlock& data, std::int32_t value) {
  // Integers travel as full tagged values (their type code, then their bytes) rather than as bare
  // words, so the peer reads them with the same value reader.
  interpreter.WriteValue(Variant(value), data);
}

std::int32_t ReadIntValue(TDataBlockInterpreter& interpreter, IDataBlock& data) {
  return interpreter.ReadValue(data).AsInt32();
}

// Shifts and masks are done on the unsigned bits, so a negative word is not sign-extended; -1
// gives 0xFFFFFFFF.
std::uint32_t Word32(std::int32_t value) { return static_cast<std::uint32_t>(value); }

}  // namespace

// ---------------------------------------------------------------- blocks

TDataBlock::TDataBlock() : buffer_(new std::uint8_t[8]()) {}

// Only ever grows the room. A smaller size just moves size_ and keeps the buffer and its capacity.
void TDataBlock::Resize(std::size_t size, bool spare) {
  if (size > capacity_) {
    // Written piece by piece, the room doubles; a size set at once is taken
    // as it is.
    const std::size_t capacity = spare ? std::max(size, 2 * capacity_) : size;
    // The new room is not zeroed. Only the first size_ bytes are copied, so nothing past what was
    // written or loaded holds defined data.
    std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[capacity]);
    std::memcpy(grown.get(), buffer_.get(), size_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }
  size_ = size;
}

void TDataBlock::StampLength() {
  // The header is the action word followed by the payload length. Stamping it just before the
  // buffer or stream is handed out keeps the length in step with every write: a 20-byte block
  // stamps 12.
  const std::uint32_t length = static_cast<std::uint32_t>(size_ - 8);
  for (int i = 0; i < 4; ++i) buffer_[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
}

std::uint8_t* TDataBlock::GetBuffer() {
  StampLength();
  return buffer_.get();
}

std::span<const std::uint8_t> TDataBlock::GetStream() {
  StampLength();
  return {buffer_.get(), size_};
}

void TDataBlock::SetDataSize(std::int32_t size) {
  if (size < 0) InvalidPacket();
  Resize(static_cast<std::size_t>(size) + 8, false);
  // A write position beyond a shrunken size is pulled back to the new end, so the next WriteData
  // appends there.
  writePos_ = std::min<std::int32_t>(writePos_, static_cast<std::int32_t>(size_));
}

std::int32_t TDataBlock::GetActionWord() const {
  std::uint32_t word = 0;
  // The action word is the first four bytes, read little-endian.
  for (int i = 0; i < 4; ++i) word |= static_cast<std::uint32_t>(buffer_[static_cast<std::size_t>(i)]) << (8 * i);
  return static_cast<std::int32_t>(word);
}

void TDataBlock::SetActionWord(std::int32_t word) {
  for (int i = 0; i < 4; ++i) {
    buffer_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(word) >> (8 * i));
  }
}

// Keeps the room for reuse: each answer is written into the block that carried its call. The first
// four bytes are not cleared, so SetActionWord must follow.
void TDataBlock::Reset() {
  Resize(8, false);
  readPos_ = writePos_ = 8;
  decodeSpent_ = 0;
}

bool TDataBlock::SpendDecodeBudget(std::int64_t bytes) {
  // The budget is the data size times kDecodeBytesPerReceivedByte plus kDecodeAllowance, shared by
  // everything decoded since the last load or reset. A negative request, or one above what is
  // left, is refused and spends nothing.
  const std::int64_t budget = kDecodeBytesPerReceivedByte * GetDataSize() + kDecodeAllowance;
  if (bytes < 0 || bytes > budget - decodeSpent_) return false;
  decodeSpent_ += bytes;
  return true;
}

std::int32_t TDataBlock::WriteData(const void* data, std::int32_t count) {
  if (count <= 0) return 0;
  // Comparing against max minus writePos_ keeps writePos_ + count from overflowing int32 before
  // the test.
  if (count > std::numeric_limits<std::int32_t>::max() - writePos_) {
    throw EInterpreterError("Bloco de dados grande demais");
  }
  const std::size_t end = static_cast<std::size_t>(writePos_) + static_cast<std::size_t>(count);
  // Growth is spare (doubling), so writing many small values does not copy the whole buffer each
  // time.
  if (end > size_) Resize(end, true);
  std::memcpy(buffer_.get() + writePos_, data, static_cast<std::size_t>(count));
  writePos_ += count;
  return count;
}

std::int32_t TDataBlock::ReadData(void* data, std::int32_t count) {
  const std::int32_t available = Remaining();
  // A short block gives fewer bytes rather than failing, and a negative count gives none.
  // ReadExact is the reader that turns a short read into a protocol error.
  const std::int32_t n = std::max<std::int32_t>(0, std::min(count, available));
  if (n > 0) std::memcpy(data, buffer_.get() + readPos_, static_cast<std::size_t>(n));
  readPos_ += n;
  return n;
}

// Returns a pointer into the buffer itself, with no copy. It stays valid only until the buffer
// next grows or is reloaded.
const std::uint8_t* TDataBlock::ReadInPlace(std::int32_t count) {
  if (count < 0 || Remaining() < count) return nullptr;
  const std::uint8_t* at = buffer_.get() + readPos_;
  readPos_ += count;
  return at;
}

std::int32_t TDataBlock::Remaining() const {
  return std::max<std::int32_t>(0, static_cast<std::int32_t>(size_) - readPos_);
}

std::int32_t TDataBlock::LoadFromBuffer(const void* data, std::int32_t length, bool checkLength) {
  // A buffer shorter than the 8-byte header is refused before its first word is read.
  if (length < 8) InvalidPacket();
  // The marker is checked before anything is copied.
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  CheckPacketMarker(static_cast<std::int32_t>(word));
  // PrepareLoad sizes the buffer to exactly length bytes. FinishLoad then checks the marker again
  // and, if asked, the declared length.
  std::memcpy(PrepareLoad(length), bytes, static_cast<std::size_t>(length));
  return FinishLoad(checkLength);
}

// Setting size_ to 8 first makes Resize copy only the old header when it grows, not a payload that
// is about to be overwritten. The caller fills the returned buffer and then calls FinishLoad.
std::uint8_t* TDataBlock::PrepareLoad(std::int32_t length) {
  if (length < 8) InvalidPacket();
  size_ = 8;
  Resize(static_cast<std::size_t>(length), false);
  return buffer_.get();
}

std::int32_t TDataBlock::FinishLoad(bool checkLength) {
  const std::int32_t word = GetActionWord();
  CheckPacketMarker(word);
  std::uint32_t declared = 0;
  for (int i = 0; i < 4; ++i) declared |= static_cast<std::uint32_t>(buffer_[4 + static_cast<std::size_t>(i)]) << (8 * i);
  // With checkLength, the stamped length must equal the bytes loaded minus the header: a 28-byte
  // load must declare 20. The int32 cast makes a declared 0xFFFFFFFF read as -1, which never
  // matches.
  if (checkLength && static_cast<std::int64_t>(static_cast<std::int32_t>(declared)) + 8 !=
                         static_cast<std::int64_t>(size_)) {
    InvalidPacket();
  }
  // Reading restarts after the header, writing appends after the loaded bytes, and the decoding
  // budget restarts for the new content.
  decodeSpent_ = 0;
  readPos_ = 8;
  writePos_ = static_cast<std::int32_t>(size_);
  return static_cast<std::int32_t>(declared);
}

void CheckPacketMarker(std::int32_t actionWord) {
  // The marker is the second byte of the action word: 0x00001234 has marker 0x12 and action 0x34.
  // Any marker other than the call or the result marker is refused.
  const std::uint32_t marker = (Word32(actionWord) >> 8) & 0xFF;
  if (marker != kMarkerCall && marker != kMarkerResult) InvalidPacket();
}

// ---------------------------------------------------------------- values

TDataBlockInterpreter::TDataBlockInterpreter(ISendDataBlock* sender, std::string checkValue)
    : sender_(sender), checkValue_(std::move(checkValue)) {}

TDataBlockInterpreter::~TDataBlockInterpreter() {
  // Every proxy still registered is orphaned, newest first, before the interpreter goes away. Its
  // GetIDsOfNames and Invoke then answer with the disconnected result instead of reaching this
  // object.
  for (auto it = proxies_.rbegin(); it != proxies_.rend(); ++it) (*it)->Orphan();
}

void TDataBlockInterpreter::WriteValue(const Variant& value, IDataBlock& data) { WriteValueAt(value, data, 0); }

void TDataBlockInterpreter::WriteValueAt(const Variant& value, IDataBlock& data, int depth) {
  // Depth grows only through by-reference variants. Array items are written at depth 1, so a chain
  // of references deeper than kMaxValueNesting is refused.
  if (depth > kMaxValueNesting) Unsupported(value.Type());
  const std::uint16_t c = value.Type();
  const bool byRef = value.IsByRef();
  // A by-reference value with no target has nothing to send.
  if (byRef && value.Target() == nullptr) Unsupported(c);
  // Arrays are handled before the switch, since an array's code carries its element kind in the
  // low bits.
  if (value.IsArray()) {
    WriteArray(value, data);
    return;
  }
  const std::uint16_t kind = c & varTypeMask;
  switch (kind) {
    case platform::varEmpty:
    case platform::varNull:
      // Empty and null are sent as their code alone, with no content.
      WriteInt32(data, c);
      return;
    case platform::varOleStr: {
      const std::u16string text = Utf8ToUtf16(byRef ? value.Target()->Text() : value.Text());
      // The limit keeps the byte count, twice the number of units, within the block's maximum and
      // within int32.
      if (text.size() > static_cast<std::size_t>(kMaxDataBlockSize / 2)) throw EInterpreterError("Texto grande demais");
      WriteInt32(data, c);
      WriteInt32(data, static_cast<std::int32_t>(text.size()));
      // Each unit is laid out low byte first, the order Utf16LEBytesToUtf8 expects on the reading
      // side.
      std::vector<std::uint8_t> bytes(text.size() * 2);
      for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
      }
      data.WriteData(bytes.data(), static_cast<std::int32_t>(bytes.size()));
      return;
    }
    case platform::varDispatch: {
      if (byRef) Unsupported(c);
      // The object stays in this side's table and only its index crosses. The peer reads it as a
      // proxy holding that index.
      const std::int32_t index = StoreObject(value);
      WriteInt32(data, c);
      WriteInt32(data, index);
      return;
    }
    case platform::varVariant:
      if (!byRef) Unsupported(c);
      WriteInt32(data, varByRef);
      // A by-reference variant goes out as the bare varByRef code followed by the value it points
      // to; ReadValue reports this as isVariant.
      WriteValueAt(*value.Target(), data, depth + 1);
      return;
    default:
      // Only kinds below 20, other than varUnknown, are sent as the raw bytes kVariantSizes[kind]
      // gives; any other kind is refused.
      if (kind == platform::varUnknown || kind >= 20) Unsupported(c);
      WriteInt32(data, c);
      // These are the value's in-memory bytes, copied as they are.
      data.WriteData(byRef ? value.Target()->Data() : value.Data(), kVariantSizes[kind]);
      return;
  }
}

Variant TDataBlockInterpreter::ReadValue(IDataBlock& data, ValueFlags* flags) {
  return ReadValueAt(data, flags, 0);
}

Variant TDataBlockInterpreter::ReadValueAt(IDataBlock& data, ValueFlags* flags, int depth) {
  if (depth > kMaxValueNesting) InvalidPacket();
  // Flags are cleared first, so a refused or nested read never leaves stale ones.
  if (flags != nullptr) *flags = {};
  const std::int32_t code = ReadInt32(data);
  // Any bit outside 0x6FFF, for example one in the upper 16 bits, makes the code unsupported.
  if ((Word32(code) & ~0x6FFFu) != 0) Unsupported(Word32(code));
  std::uint16_t c = static_cast<std::uint16_t>(code);
  const bool byRef = (c & varByRef) != 0;
  if (flags != nullptr) flags->byRef = byRef;
  // The bare varByRef code wraps a variant whose content follows as a value of its own. Its inner
  // flags are not passed on: the caller learns only byRef and isVariant.
  if (c == varByRef) {
    if (flags != nullptr) flags->isVariant = true;
    return ReadValueAt(data, nullptr, depth + 1);
  }
  // The by-reference bit only changes how the argument is handed over, not how its content is
  // read.
  c = static_cast<std::uint16_t>(c & ~varByRef);
  if ((c & varArray) != 0) return ReadArrayAt(c, data, depth + 1);
  const std::uint16_t kind = c & varTypeMask;
  switch (kind) {
    case platform::varEmpty:
      return {};
    case platform::varNull:
      return Variant::Null();
    case platform::varOleStr: {
      const std::int32_t count = ReadInt32(data);
      // Comparing against Remaining()/2 before any multiply keeps count * 2 from overflowing: with
      // 10 bytes left, at most 5 units are allowed.
      if (count < 0 || count > data.Remaining() / 2) InvalidPacket();
      // A UTF-16 unit takes at most three bytes in UTF-8.
      Spend(data, 3 * static_cast<std::int64_t>(count));
      // The units are decoded straight from the buffer, with no copy.
      const std::uint8_t* units = data.ReadInPlace(count * 2);
      if (units == nullptr) InvalidPacket();
      return Variant(Utf16LEBytesToUtf8(units, static_cast<std::size_t>(count)));
    }
    case platform::varDispatch: {
      const std::int32_t index = ReadInt32(data);
      // Each proxy costs budget, so a block of many object codes cannot create proxies without
      // limit.
      Spend(data, static_cast<std::int64_t>(sizeof(TDataDispatch)) + 64);
      // The index names an object in the peer's table. The proxy registers itself with this
      // interpreter and asks the peer to free the object when it is destroyed.
      return Variant(std::shared_ptr<IDispatch>(std::make_shared<TDataDispatch>(this, index)));
    }
    case platform::varUnknown:
      Unsupported(c);
    default: {
      // Also a variant code outside the marker form (12, or 0x400C without
      // its bit): a value of that code with no content, as for 14 and 15.
      if (kind >= 20) Unsupported(c);
      // Zero-filled, so a kind smaller than eight bytes still yields defined bytes beyond its
      // size.
      std::uint8_t bytes[8] = {};
      ReadExact(data, bytes, kVariantSizes[kind]);
      return Variant::Simple(c, bytes, kVariantSizes[kind]);
    }
  }
}

void TDataBlockInterpreter::WriteArray(const Variant& value, IDataBlock& data) {
  const Variant& source = value.IsByRef() ? *value.Target() : value;
  // A by-reference array is written from its target, but the code sent is the original one,
  // by-reference bit included.
  if (!source.IsArray()) Unsupported(value.Type());
  const VariantArray& array = source.ArrayValue();
  const std::uint16_t kind = array.elementType & varTypeMask;
  // Layout: type code, number of dimensions, all lower bounds, then all upper bounds, the order
  // ReadArrayAt reads.
  WriteInt32(data, value.Type());
  WriteInt32(data, static_cast<std::int32_t>(array.bounds.size()));
  for (const auto& bound : array.bounds) WriteInt32(data, bound.first);
  for (const auto& bound : array.bounds) WriteInt32(data, bound.second);
  const std::size_t count = array.ElementCount();
  if (platform::IsSimpleArrayKind(kind)) {
    const std::size_t bytes = count * kVariantSizes[kind];
    // The packed memory must hold exactly count elements of kVariantSizes[kind] bytes each: 3
    // elements of 8 bytes need 24.
    if (array.memory.size() != bytes || bytes > static_cast<std::size_t>(kMaxDataBlockSize)) Unsupported(value.Type());
    WriteInt32(data, static_cast<std::int32_t>(bytes));
    data.WriteData(array.memory.data(), static_cast<std::int32_t>(bytes));
    return;
  }
  if (array.items.size() != count) Unsupported(value.Type());
  // Other element kinds are written one by one as full values at depth 1, each with its own code.
  for (const Variant& item : array.items) WriteValueAt(item, data, 1);
}

Variant TDataBlockInterpreter::ReadArray(std::uint16_t type, IDataBlock& data) { return ReadArrayAt(type, data, 1); }

Variant TDataBlockInterpreter::ReadArrayAt(std::uint16_t type, IDataBlock& data, int depth) {
  if (depth > kMaxValueNesting) InvalidPacket();
  const std::uint16_t kind = type & varTypeMask;
  const std::int32_t dimensions = ReadInt32(data);
  // At least one dimension and at most kMaxArrayDimensions, before any bounds are read.
  if (dimensions < 1 || dimensions > kMaxArrayDimensions) InvalidPacket();
  Spend(data, static_cast<std::int64_t>(sizeof(VariantArray)) + 64 + 8 * static_cast<std::int64_t>(dimensions));
  VariantArray array;
  array.elementType = kind;
  array.bounds.resize(static_cast<std::size_t>(dimensions));
  for (auto& bound : array.bounds) bound.first = ReadInt32(data);
  for (auto& bound : array.bounds) bound.second = ReadInt32(data);
  const bool simple = platform::IsSimpleArrayKind(kind);
  // Besides the simple kinds, only texts, objects and variants are accepted as element kinds.
  if (!simple && kind != platform::varOleStr && kind != platform::varDispatch && kind != platform::varVariant) {
    Unsupported(type);
  }
  // Each element takes at least one byte of what remains (four when it is
  // encoded as a value of its own): a count above that is a lie.
  const std::int64_t room = data.Remaining() / (simple ? 1 : 4);
  std::int64_t count = 1;
  for (const auto& [low, high] : array.bounds) {
    // Worked out in 64 bits, so extreme int32 bounds cannot overflow. Bounds 1..3 and 0..4 give 3
    // × 5 = 15 elements, bounds 5..4 give an empty array, and 5..3 gives -1, which is refused.
    const std::int64_t length = static_cast<std::int64_t>(high) - low + 1;
    if (length < 0) InvalidPacket();
    count *= length;
    // Checked after each factor, so the running product stays within room before the next multiply
    // and within int64 during it.
    if (count > room) InvalidPacket();
  }
  if (simple) {
    const std::int32_t bytes = ReadInt32(data);
    // The byte count must match the bounds: 15 elements of 4 bytes must say 60.
    if (static_cast<std::int64_t>(bytes) != count * kVariantSizes[kind]) InvalidPacket();
    Spend(data, bytes);
    array.memory.resize(static_cast<std::size_t>(bytes));
    ReadExact(data, array.memory.data(), bytes);
    return Variant::Array(std::move(array));
  }
  // Every element becomes a value object, however few bytes it took.
  Spend(data, count * static_cast<std::int64_t>(sizeof(Variant)));
  array.items.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    Variant item = ReadValueAt(data, nullptr, depth + 1);
    if (kind == platform::varOleStr) {
      // An empty or null element becomes an empty text (or below, a null object), so the array
      // holds one kind; any other kind is refused. A variant array takes items of any kind.
      if (item.IsEmpty() || item.IsNull()) item = Variant(std::string());
      if (item.Type() != platform::varOleStr) InvalidPacket();
    } else if (kind == platform::varDispatch) {
      if (item.IsEmpty() || item.IsNull()) item = Variant(std::shared_ptr<IDispatch>());
      if (item.Type() != platform::varDispatch) InvalidPacket();
    }
    array.items.push_back(std::move(item));
  }
  return Variant::Array(std::move(array));
}

// Puts a value sent back by the peer into what a by-reference argument points to. A by-reference
// value is first followed to its target, and a target that is not a reference is left alone.
void TDataBlockInterpreter::CopyByReference(const Variant& value, const Variant& target) {
  if (value.IsByRef()) {
    if (value.Target() != nullptr) CopyByReference(*value.Target(), target);
    return;
  }
  Variant* storage = target.Target();
  if (!target.IsByRef() || storage == nullptr) return;
  // A variant target takes the value whole, whatever its kind.
  if ((target.Type() & varTypeMask) == platform::varVariant) {
    *storage = value;
    return;
  }
  // An empty or null answer leaves a typed target unchanged.
  if (value.IsEmpty() || value.IsNull()) return;
  if (value.IsArray() || value.Kind() == platform::varDispatch) {
    *storage = value;
  } else if (value.Kind() == platform::varOleStr) {
    // A text target keeps its own storage and only takes the new text; a target of another kind is
    // replaced whole.
    if (storage->Kind() == platform::varOleStr) {
      storage->SetText(value.Text());
    } else {
      *storage = value;
    }
  } else if (value.Kind() < 20) {
    // Simple kinds are copied as raw bytes over the target's storage, sized by the returned
    // value's kind, so the target keeps its type code.
    std::memcpy(storage->Data(), value.Data(), kVariantSizes[value.Kind()]);
  }
}

// ---------------------------------------------------------------- calls

void TDataBlockInterpreter::AddProxy(TDataDispatch* proxy) {
  // Adding a proxy already present keeps one entry, so RemoveProxy and the destructor each see it
  // once.
  if (std::find(proxies_.begin(), proxies_.end(), proxy) == proxies_.end()) proxies_.push_back(proxy);
}

void TDataBlockInterpreter::RemoveProxy(TDataDispatch* proxy) {
  proxies_.erase(std::remove(proxies_.begin(), proxies_.end(), proxy), proxies_.end());
}

IDataBlockPtr TDataBlockInterpreter::SendAwaited(const IDataBlockPtr& data) {
  // With no sender there is no reply, and that is reported like a lost one.
  IDataBlockPtr reply = sender_ != nullptr ? sender_->Send(data, true) : nullptr;
  if (!reply) throw Exception("Não foi recebido nenhum valor de retorno que era aguardado");
  // A call where a reply is due breaks the protocol.
  if (((Word32(reply->GetActionWord()) >> 8) & 0xFF) != kMarkerResult) InvalidPacket();
  return reply;
}

// Sent without waiting for a reply. HandleIncoming on the other side sends no answer for this
// action.
void TDataBlockInterpreter::RequestFreeObject(std::int32_t objectId) {
  IDataBlockPtr data = TDataBlock::Create();
  WriteIntValue(*this, *data, objectId);
  data->SetActionWord(CallSig | actFreeObject);
  if (sender_ != nullptr) sender_->Send(data, false);
}

HRESULT TDataBlockInterpreter::RequestIDsOfNames(std::int32_t objectId, const std::vector<std::string>& names,
                                                 std::vector<DISPID>& ids) {
  // The wire form carries one name per lookup; more names, or none, return E_NOTIMPL before
  // anything is sent.
  if (names.size() != 1) return platform::E_NOTIMPL;
  IDataBlockPtr data = TDataBlock::Create();
  WriteIntValue(*this, *data, objectId);
  WriteValue(Variant(names[0]), *data);
  data->SetActionWord(CallSig | actGetIDsOfNames);
  IDataBlockPtr reply = SendAwaited(data);
  const HRESULT code = ReadIntValue(*this, *reply);
  if (code == platform::S_OK) {
    ids.resize(1);
    // The DISPID follows only when the code is S_OK.
    ids[0] = ReadIntValue(*this, *reply);
  }
  return code;
}

HRESULT TDataBlockInterpreter::RequestInvoke(std::int32_t objectId, DISPID id, std::uint16_t kind, DispParams& params,
                                             Variant* result, ExcepInfo& error) {
  IDataBlockPtr data = TDataBlock::Create();
  // Call layout: object, member id, call kind, whether a result is wanted, argument count, named
  // count, the named ids, then the arguments. AnswerInvoke reads them in this order.
  WriteIntValue(*this, *data, objectId);
  WriteIntValue(*this, *data, id);
  WriteIntValue(*this, *data, kind);
  WriteValue(Variant(result != nullptr), *data);
  WriteIntValue(*this, *data, static_cast<std::int32_t>(params.arguments.size()));
  WriteIntValue(*this, *data, static_cast<std::int32_t>(params.namedArguments.size()));
  for (DISPID named : params.namedArguments) WriteIntValue(*this, *data, named);
  // Arguments go in the order held; for CallMethod that is already last to first.
  for (const Variant& argument : params.arguments) WriteValue(argument, *data);
  data->SetActionWord(CallSig | actInvoke);
  IDataBlockPtr reply = SendAwaited(data);
  const HRESULT code = ReadIntValue(*this, *reply);
  if (code == platform::DISP_E_EXCEPTION) {
    // The exception's code and text come only with DISP_E_EXCEPTION.
    error.code = ReadIntValue(*this, *reply);
    error.description = ReadValue(*reply).ToText();
  }
  // The reply carries the by-reference values and the result whatever the
  // code: a failed call hands back what the server put in them too. A
  // failure reply that ends before them still reports the server's error.
  const bool failed = code != platform::S_OK;
  for (const Variant& argument : params.arguments) {
    if (!argument.IsByRef()) continue;
    // A failure reply with nothing left ends here, leaving the remaining references and the result
    // untouched.
    if (failed && reply->Remaining() == 0) return code;
    CopyByReference(ReadValue(*reply), argument);
  }
  if (result != nullptr && !(failed && reply->Remaining() == 0)) *result = ReadValue(*reply);
  return code;
}

Variant TDataBlockInterpreter::RequestAppServerList() {
  IDataBlockPtr data = TDataBlock::Create();
  data->SetActionWord(CallSig | actGetAppServers);
  IDataBlockPtr reply = SendAwaited(data);
  // The whole answer is one value, returned as it was read.
  return ReadValue(*reply);
}

Variant TDataBlockInterpreter::RequestCreateObject(const std::string& name) {
  IDataBlockPtr data = TDataBlock::Create();
  WriteValue(Variant(name), *data);
  data->SetActionWord(CallSig | actCreateObject);
  IDataBlockPtr reply = SendAwaited(data);
  return ReadValue(*reply);
}

// ---------------------------------------------------------------- local objects

std::int32_t TDataBlockInterpreter::StoreObject(const Variant& object) {
  // The table starts with 11 empty slots on first use and grows by 11 when full. The first empty
  // slot is reused, so after index 3 is dropped the next object gets 3 again.
  if (!haveObjects_) {
    objects_.assign(11, Variant());
    haveObjects_ = true;
  }
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    if (objects_[i].IsEmpty()) {
      objects_[i] = object;
      return static_cast<std::int32_t>(i);
    }
  }
  const std::size_t first = objects_.size();
  objects_.resize(first + 11);
  objects_[first] = object;
  return static_cast<std::int32_t>(first);
}

Variant TDataBlockInterpreter::FetchObject(std::int32_t index) {
  // An index out of range, or one given before any object was stored, yields an empty value, which
  // the answering methods refuse.
  if (!haveObjects_ || index < 0 || static_cast<std::size_t>(index) >= objects_.size()) return {};
  return objects_[static_cast<std::size_t>(index)];
}

// Does nothing here. AnswerInvoke and AnswerIDsOfNames call it after each use of a fetched object.
void TDataBlockInterpreter::ReturnObject(const Variant&) {}

void TDataBlockInterpreter::DropObject(std::int32_t index) {
  if (haveObjects_ && index >= 0 && static_cast<std::size_t>(index) < objects_.size()) {
    // Clearing the slot makes it free for StoreObject; an index out of range is ignored.
    objects_[static_cast<std::size_t>(index)] = Variant();
  }
}

// This host has no registry of object classes: with a check value, no class
// is marked as creatable for it.
bool TDataBlockInterpreter::IsCreationAllowed(const std::string&) { return checkValue_.empty(); }

// Every creation request fails here, so AnswerCreateObject's caller answers it with an error.
Variant TDataBlockInterpreter::CreateObjectByName(const std::string& name) {
  throw Exception("Objeto não disponível: " + name);
}

// ---------------------------------------------------------------- incoming

// The server's own text: it reaches logs and messages whole, as one line.
void TDataBlockInterpreter::RaiseRemoteError(IDataBlock& data) {
  throw Exception(PeerText(ReadValue(data).ToText(), std::string_view::npos));
}

void TDataBlockInterpreter::HandleIncoming(const IDataBlockPtr& data) {
  // The low byte of the action word is the action; the byte above it is the marker checked on
  // load.
  const std::int32_t action = static_cast<std::int32_t>(Word32(data->GetActionWord()) & 0xFF);
  // An error from the peer is raised outside the try block, so it reaches the caller instead of
  // being answered.
  if (action == actError) RaiseRemoteError(*data);
  try {
    switch (action) {
      case actInvoke:
        AnswerInvoke(*data);
        break;
      case actGetIDsOfNames:
        AnswerIDsOfNames(*data);
        break;
      case actCreateObject:
        AnswerCreateObject(*data);
        break;
      case actFreeObject:
        AnswerFreeObject(*data);
        // Freeing sends no answer, matching RequestFreeObject, which does not wait.
        return;
      case actGetServerList:
      case actGetAppServers:
        AnswerServerList(*data);
        break;
      default:
        // A handled action sends its own answer, if any, since this path returns without sending.
        // An unhandled one throws inside the try block and is answered with an error.
        if (!HandleOtherAction(action, data)) {
          throw EInterpreterError("Ação recebida: " + std::to_string(action) + " inválida");
        }
        return;
    }
  } catch (const std::exception& e) {
    // Whatever failed, the same block is cleared and reused to carry the message back under the
    // error action.
    data->Reset();
    WriteValue(Variant(std::string(e.what())), *data);
    data->SetActionWord(ResultSig | actError);
  }
  if (sender_ != nullptr) sender_->Send(data, false);
}

bool TDataBlockInterpreter::HandleOtherAction(std::int32_t, const IDataBlockPtr&) { return false; }

void TDataBlockInterpreter::AnswerInvoke(IDataBlock& data) {
  const std::int32_t index = ReadIntValue(*this, data);
  const DISPID id = ReadIntValue(*this, data);
  const auto kind = static_cast<std::uint16_t>(ReadIntValue(*this, data));
  const bool wantResult = ReadValue(data).ToBoolean();
  const std::int32_t count = ReadIntValue(*this, data);
  const std::int32_t named = ReadIntValue(*this, data);
  // Each item takes at least a four-byte code, so each count is bounded by a quarter of what
  // remains. A huge count is refused before any vector is sized.
  if (count < 0 || named < 0 || count > data.Remaining() / 4 || named > data.Remaining() / 4) InvalidPacket();
  DispParams params;
  for (std::int32_t i = 0; i < named; ++i) params.namedArguments.push_back(ReadIntValue(*this, data));
  // A received by-reference value is handed to the object as a reference to
  // its stored copy, which goes back in the answer.
  std::vector<Variant> copies(static_cast<std::size_t>(count));
  // Zero marks a by-value argument. Otherwise the entry holds the referenced type, and it decides
  // which copies go back in the answer.
  std::vector<std::uint16_t> referenced(static_cast<std::size_t>(count), 0);
  for (std::int32_t i = 0; i < count; ++i) {
    ValueFlags flags;
    Variant value = ReadValue(data, &flags);
    const auto at = static_cast<std::size_t>(i);
    if (flags.byRef) {
      copies[at] = std::move(value);
      // A wrapped variant is referenced as a variant, so the object may store any kind into it;
      // otherwise the reference keeps the type received.
      referenced[at] = flags.isVariant ? static_cast<std::uint16_t>(platform::varVariant) : copies[at].Type();
      // The reference points into copies, which was sized up front and is never resized, so it
      // stays valid through the call.
      params.arguments.push_back(Variant::ByRef(referenced[at], copies[at]));
    } else {
      params.arguments.push_back(std::move(value));
    }
  }
  Variant object = FetchObject(index);
  if (object.Kind() != platform::varDispatch || !object.Object()) throw Exception("Objeto não disponível");
  Variant result;
  ExcepInfo error;
  const HRESULT code = object.Object()->Invoke(id, kind, params, wantResult ? &result : nullptr, error);
  ReturnObject(object);
  // The call's bytes have all been read; the answer overwrites the same block.
  data.Reset();
  WriteIntValue(*this, data, code);
  if (code == platform::DISP_E_EXCEPTION) {
    WriteIntValue(*this, data, error.code);
    WriteValue(Variant(error.description), data);
  }
  // Referenced copies go back in argument order, which is how RequestInvoke reads them.
  for (std::size_t i = 0; i < copies.size(); ++i) {
    if (referenced[i] != 0) WriteValue(copies[i], data);
  }
  if (wantResult) WriteValue(result, data);
  data.SetActionWord(ResultSig | actInvoke);
}

void TDataBlockInterpreter::AnswerIDsOfNames(IDataBlock& data) {
  const std::int32_t index = ReadIntValue(*this, data);
  const std::string name = ReadValue(data).ToText();
  Variant object = FetchObject(index);
  if (object.Kind() != platform::varDispatch || !object.Object()) throw Exception("Objeto não disponível");
  std::vector<DISPID> ids;
  const HRESULT code = object.Object()->GetIDsOfNames({name}, ids);
  ReturnObject(object);
  data.Reset();
  WriteIntValue(*this, data, code);
  // A successful lookup that gave no id answers 0.
  if (code == platform::S_OK) WriteIntValue(*this, data, ids.empty() ? 0 : ids[0]);
  data.SetActionWord(ResultSig | actGetIDsOfNames);
}

void TDataBlockInterpreter::AnswerCreateObject(IDataBlock& data) {
  const std::string name = ReadValue(data).ToText();
  Variant object = CreateObjectByName(name);
  data.Reset();
  WriteValue(object, data);
  data.SetActionWord(ResultSig | actCreateObject);
}

void TDataBlockInterpreter::AnswerFreeObject(IDataBlock& data) {
  try {
    DropObject(ReadIntValue(*this, data));
  } catch (const std::exception&) {
  }
}

void TDataBlockInterpreter::AnswerServerList(IDataBlock& data) {
  // The action is read before Reset, so the answer carries the same action, server list or app
  // servers, that was asked for.
  const std::int32_t action = static_cast<std::int32_t>(Word32(data.GetActionWord()) & 0xFF);
  // No server classes are registered on this host.
  data.Reset();
  WriteValue(Variant::Null(), data);
  data.SetActionWord(ResultSig | action);
}

// ---------------------------------------------------------------- proxies

TDataDispatch::TDataDispatch(TDataBlockInterpreter* interpreter, std::int32_t objectId)
    : objectId_(objectId), interpreter_(interpreter) {
  // Registration lets the interpreter orphan this proxy if the interpreter is destroyed first.
  if (interpreter_ != nullptr) interpreter_->AddProxy(this);
}

TDataDispatch::~TDataDispatch() {
  // An orphaned proxy neither frees the remote object nor unregisters.
  if (interpreter_ == nullptr) return;
  try {
    interpreter_->RequestFreeObject(objectId_);
  } catch (...) {
    // The peer is gone: there is nothing left to free.
  }
  interpreter_->RemoveProxy(this);
}

HRESULT TDataDispatch::GetTypeInfoCount(std::uint32_t& count) {
  count = 0;
  return platform::S_OK;
}

HRESULT TDataDispatch::GetTypeInfo() { return platform::E_NOTIMPL; }

// RPC_E_DISCONNECTED: the connection of the proxy is gone.
constexpr HRESULT kDisconnectedResult = static_cast<HRESULT>(0x80010108u);

// Once the interpreter is gone, calls report disconnection instead of sending.
HRESULT TDataDispatch::GetIDsOfNames(const std::vector<std::string>& names, std::vector<DISPID>& ids) {
  if (interpreter_ == nullptr) return kDisconnectedResult;
  return interpreter_->RequestIDsOfNames(objectId_, names, ids);
}

HRESULT TDataDispatch::Invoke(DISPID id, std::uint16_t kind, DispParams& params, Variant* result, ExcepInfo& error) {
  if (interpreter_ == nullptr) return kDisconnectedResult;
  return interpreter_->RequestInvoke(objectId_, id, kind, params, result, error);
}

// ---------------------------------------------------------------- late binding

namespace {

std::string OleErrorText(HRESULT code) {
  char text[32];
  // A code of 0x1234 shows as "OLE error 00001234".
  std::snprintf(text, sizeof text, "OLE error %.8X", Word32(code));
  return text;
}

// Trailing spaces, tabs, line breaks and dots are cut: "Failed.\r\n" becomes "Failed".
std::string TrimDescription(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '.' ||
                           text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

Variant CallMethod(const Variant& object, const std::string& name, std::vector<Variant> arguments, bool wantResult) {
  // A by-reference object is followed to its target first.
  const Variant& target = object.IsByRef() && object.Target() != nullptr ? *object.Target() : object;
  if (target.Kind() != platform::varDispatch || !target.Object()) throw Exception("Invalid variant operation");
  IDispatch& dispatch = *target.Object();
  std::vector<DISPID> ids;
  const HRESULT lookup = dispatch.GetIDsOfNames({name}, ids);
  if (lookup == platform::DISP_E_UNKNOWNNAME) {
    throw Exception("Method '" + name + "' not supported by automation object");
  }
  if (lookup != platform::S_OK) throw Exception(OleErrorText(lookup));
  // With no arguments and a result wanted, the call may be either a property read or a method, as
  // with obj.Count; otherwise it is a method call only.
  const std::uint16_t kind = arguments.empty() && wantResult
                                 ? static_cast<std::uint16_t>(platform::DISPATCH_METHOD | platform::DISPATCH_PROPERTYGET)
                                 : platform::DISPATCH_METHOD;
  // The arguments go last to first.
  std::reverse(arguments.begin(), arguments.end());
  DispParams params;
  params.arguments = std::move(arguments);
  Variant result;
  ExcepInfo error;
  // If the lookup gave no id, member 0 is called.
  const HRESULT code = dispatch.Invoke(ids.empty() ? 0 : ids[0], kind, params, wantResult ? &result : nullptr, error);
  // The server's description is made into one line and trimmed before being raised.
  if (code == platform::DISP_E_EXCEPTION) throw Exception(TrimDescription(PeerText(error.description, std::string_view::npos)));
  if (code != platform::S_OK) throw Exception(OleErrorText(code));
  return result;
}

}  // namespace vr
