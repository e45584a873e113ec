#pragma once
// Automation values and late-bound objects: the variant (a type code and its
// content), arrays of variants with bounds per dimension, and the dispatch
// interface through which an object is called by name. The type codes are
// the automation codes the application server's blocks carry.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

using HRESULT = std::int32_t;
using DISPID = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);

// Invoke kinds.
inline constexpr std::uint16_t DISPATCH_METHOD = 1;
inline constexpr std::uint16_t DISPATCH_PROPERTYGET = 2;

// Type codes (the low 12 bits give the kind).
enum VarType : std::uint16_t {
  varEmpty = 0,
  varNull = 1,
  varSmallint = 2,
  varInteger = 3,
  varSingle = 4,
  varDouble = 5,
  varCurrency = 6,
  varDate = 7,
  varOleStr = 8,
  varDispatch = 9,
  varError = 10,
  varBoolean = 11,
  varVariant = 12,
  varUnknown = 13,
  varDecimal = 14,
  varUndefined15 = 15,
  varShortInt = 16,
  varByte = 17,
  varWord = 18,
  varLongWord = 19,
  varTypeMask = 0x0FFF,
  varArray = 0x2000,
  varByRef = 0x4000,
};

class IDispatch;
class Variant;

// The content of an array value: element kind, bounds of each dimension
// (first dimension first) and the elements, last index varying fastest.
// Elements of the simple kinds live in `memory` (element size each); strings,
// objects and variants live in `items`.
struct VariantArray {
  std::uint16_t elementType = varEmpty;
  std::vector<std::pair<std::int32_t, std::int32_t>> bounds;  // (low, high)
  std::vector<std::uint8_t> memory;
  std::vector<Variant> items;

  // Number of elements (product of the dimensions' lengths).
  std::size_t ElementCount() const;
};

// A value with its type code. Text is UTF-8 inside. A by-reference value
// (code with varByRef) points at the caller's storage: a Variant that holds
// a value of the code's kind, or any Variant for varByRef | varVariant.
class Variant {
 public:
  Variant() = default;
  Variant(std::int32_t value) { SetSimple(varInteger, &value, 4); }  // NOLINT: implicit by design
  Variant(bool value) {                                              // NOLINT
    const std::uint16_t bits = value ? 0xFFFF : 0x0000;
    SetSimple(varBoolean, &bits, 2);
  }
  Variant(std::string text) : type_(varOleStr), text_(std::move(text)) {}  // NOLINT
  Variant(const char* text) : type_(varOleStr), text_(text) {}             // NOLINT
  Variant(std::shared_ptr<IDispatch> object) : type_(varDispatch), object_(std::move(object)) {}  // NOLINT

  static Variant Null() { return OfType(varNull); }
  // A value of `type` with zeroed content.
  static Variant OfType(std::uint16_t type);
  // A simple value of `type` whose content is `size` bytes (at most 8).
  static Variant Simple(std::uint16_t type, const void* data, std::size_t size);
  static Variant Double(double value) { return Simple(varDouble, &value, 8); }
  static Variant Array(VariantArray array);
  // A value held by reference: `type` is the referenced kind; `target` must
  // outlive the returned value.
  static Variant ByRef(std::uint16_t type, Variant& target);
  // A variant held by reference (code varByRef | varVariant).
  static Variant ByRefVariant(Variant& target) { return ByRef(varVariant, target); }

  std::uint16_t Type() const { return type_; }
  std::uint16_t Kind() const { return type_ & varTypeMask; }
  bool IsByRef() const { return (type_ & varByRef) != 0; }
  bool IsArray() const { return (type_ & varArray) != 0; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }

  // The raw content of a simple value (8 bytes, the first ones used).
  const std::uint8_t* Data() const { return data_; }
  std::uint8_t* Data() { return data_; }
  const std::string& Text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  const std::shared_ptr<IDispatch>& Object() const { return object_; }
  const VariantArray& ArrayValue() const { return *array_; }
  VariantArray& ArrayValue() { return *array_; }
  Variant* Target() const { return target_; }

  // Reading of simple contents.
  std::int32_t AsInt32() const;
  bool AsBoolean() const;
  // The usual conversion to text: strings as they are, empty and null as the
  // empty text, integers in decimal, Booleans as "True"/"False", floats with
  // a full stop; by-reference values convert their target.
  std::string ToText() const;
  // The usual conversion to Boolean: Booleans, numbers (not zero), the
  // texts "True"/"False" (any case) and numeric texts.
  bool ToBoolean() const;

  friend bool operator==(const Variant& a, const Variant& b);

 private:
  void SetSimple(std::uint16_t type, const void* data, std::size_t size) {
    type_ = type;
    std::memcpy(data_, data, size);
  }
  std::uint16_t type_ = varEmpty;
  std::uint8_t data_[8] = {};
  std::string text_;
  std::shared_ptr<IDispatch> object_;
  std::shared_ptr<VariantArray> array_;
  Variant* target_ = nullptr;
};

// The arguments of an invoke, as the dispatch interface holds them: the
// arguments in list order (the last argument of the call first), then the
// ids of the named arguments.
struct DispParams {
  std::vector<Variant> arguments;
  std::vector<DISPID> namedArguments;
};

// What a failed method reports with DISP_E_EXCEPTION.
struct ExcepInfo {
  std::int32_t code = 0;
  std::string description;
};

// An object that is called by name: a lookup of the name's id, then an
// invoke with that id.
class IDispatch {
 public:
  virtual ~IDispatch() = default;
  [[nodiscard]] virtual HRESULT GetTypeInfoCount(std::uint32_t& count) = 0;
  [[nodiscard]] virtual HRESULT GetTypeInfo() = 0;
  [[nodiscard]] virtual HRESULT GetIDsOfNames(const std::vector<std::string>& names, std::vector<DISPID>& ids) = 0;
  // `result` may be null: no result is wanted.
  [[nodiscard]] virtual HRESULT Invoke(DISPID id, std::uint16_t kind, DispParams& params, Variant* result,
                                       ExcepInfo& error) = 0;
};

// Size of the content of the simple kinds, by the low 12 bits of a type code
// (codes 0 to 19; other codes have no size).
inline constexpr std::uint8_t kVariantSizes[20] = {0, 0, 2, 4, 4, 8, 8, 8, 0, 0, 4, 2, 0, 0, 0, 0, 1, 1, 2, 4};

// The element kinds whose array elements lie in one piece of memory.
bool IsSimpleArrayKind(std::uint16_t kind);

}  // namespace platform
