/*
 * Implements the variant's readers and comparison. Each value keeps its type code, with the
 * content in an 8-byte buffer, a text, an object, a shared array or a target pointer. The readers
 * choose by the kind (the low 12 bits). A by-reference value with a target set passes AsInt32,
 * ToText and ToBoolean on to that target.
 */
#include "platform/automation.h"

#include <cstdio>
#include <cstdlib>

#include "platform/host_text.h"

namespace platform {

// Multiplies the lengths of the dimensions, so bounds (0,2),(1,4) give 3*4 = 12. No dimensions, or
// any dimension whose high is below its low, gives 0. Each length is computed in 64 bits, so
// (INT32_MIN, INT32_MAX) does not overflow.
std::size_t VariantArray::ElementCount() const {
  if (bounds.empty()) return 0;
  std::size_t count = 1;
  for (const auto& [low, high] : bounds) {
    const std::int64_t length = static_cast<std::int64_t>(high) - low + 1;
    if (length <= 0) return 0;
    count *= static_cast<std::size_t>(length);
  }
  return count;
}

// The listed kinds are those with a nonzero size in kVariantSizes, except varError.
bool IsSimpleArrayKind(std::uint16_t kind) {
  switch (kind) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
      return true;
    default:
      return false;
  }
}

Variant Variant::OfType(std::uint16_t type) {
  Variant v;
  v.type_ = type;
  return v;
}

Variant Variant::Simple(std::uint16_t type, const void* data, std::size_t size) {
  Variant v;
  v.type_ = type;
  // Copies no more than 8 bytes; the bytes past `size` stay zero from the member's initializer.
  std::memcpy(v.data_, data, size > 8 ? 8 : size);
  return v;
}

Variant Variant::Array(VariantArray array) {
  Variant v;
  // The code is varArray plus the element kind, and the array is shared, so copies of this Variant
  // share one VariantArray.
  v.type_ = static_cast<std::uint16_t>(varArray | (array.elementType & varTypeMask));
  v.array_ = std::make_shared<VariantArray>(std::move(array));
  return v;
}

Variant Variant::ByRef(std::uint16_t type, Variant& target) {
  Variant v;
  v.type_ = static_cast<std::uint16_t>(varByRef | type);
  // Only the address is kept; nothing is copied from the target.
  v.target_ = &target;
  return v;
}

std::int32_t Variant::AsInt32() const {
  // A by-reference value with no target reads its own content, which ByRef leaves zeroed.
  if (IsByRef() && target_ != nullptr) return target_->AsInt32();
  switch (Kind()) {
    case varSmallint: {
      std::int16_t v;
      std::memcpy(&v, data_, 2);
      return v;
    }
    case varWord: {
      std::uint16_t v;
      std::memcpy(&v, data_, 2);
      return v;
    }
    // True is stored as 0xFFFF, so it reads as -1, not 1.
    case varBoolean: {
      std::int16_t v;
      std::memcpy(&v, data_, 2);
      return v;
    }
    case varShortInt:
      return static_cast<std::int8_t>(data_[0]);
    case varByte:
      return data_[0];
    case varInteger:
    // A varLongWord of 0xFFFFFFFF reads as -1 here; ToText gives it unsigned instead.
    case varLongWord:
    case varError: {
      std::int32_t v;
      std::memcpy(&v, data_, 4);
      return v;
    }
    case varOleStr:
      // Parsed in base 10 up to the first non-digit: "12abc" gives 12, and "abc" gives 0.
      return static_cast<std::int32_t>(std::strtol(text_.c_str(), nullptr, 10));
    default:
      return 0;
  }
}

// Reads the first two bytes whatever the kind is, and does not follow a by-reference value.
bool Variant::AsBoolean() const {
  std::uint16_t v;
  std::memcpy(&v, data_, 2);
  return v != 0;
}

std::string Variant::ToText() const {
  if (IsByRef()) return target_ != nullptr ? target_->ToText() : std::string();
  switch (Kind()) {
    case varEmpty:
    case varNull:
      return {};
    case varOleStr:
      return text_;
    case varBoolean:
      return AsBoolean() ? "True" : "False";
    case varSingle: {
      float f;
      std::memcpy(&f, data_, 4);
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.7g", static_cast<double>(f));
      return buffer;
    }
    case varDouble:
    case varDate: {
      double d;
      std::memcpy(&d, data_, 8);
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.15g", d);
      return buffer;
    }
    case varCurrency: {
      std::int64_t c;
      std::memcpy(&c, data_, 8);
      char buffer[64];
      // Currency is an integer scaled by 10000: a stored 123450 prints as "12.3450".
      std::snprintf(buffer, sizeof buffer, "%.4f", static_cast<double>(c) / 10000.0);
      return buffer;
    }
    case varLongWord: {
      std::uint32_t v;
      std::memcpy(&v, data_, 4);
      return std::to_string(v);
    }
    default:
      // Covers the remaining integer kinds; kinds with no case in AsInt32, such as varDispatch,
      // print as "0".
      return std::to_string(AsInt32());
  }
}

bool Variant::ToBoolean() const {
  if (IsByRef()) return target_ != nullptr && target_->ToBoolean();
  switch (Kind()) {
    case varBoolean:
      return AsBoolean();
    case varOleStr: {
      const std::string upper = AsciiUpperCase(text_);
      if (upper == "TRUE") return true;
      if (upper == "FALSE" || upper.empty()) return false;
      // Any other text counts as a number: "abc" gives 0 and so false, while "2.5" is true.
      return std::strtod(text_.c_str(), nullptr) != 0;
    }
    case varSingle: {
      float f;
      std::memcpy(&f, data_, 4);
      return f != 0.0f;
    }
    case varDouble:
    case varDate: {
      double d;
      std::memcpy(&d, data_, 8);
      return d != 0.0;
    }
    case varCurrency: {
      std::int64_t c;
      std::memcpy(&c, data_, 8);
      return c != 0;
    }
    default:
      return AsInt32() != 0;
  }
}

bool operator==(const Variant& a, const Variant& b) {
  // Equal only with the same full type code. By-reference values compare addresses, not the values
  // they point at.
  if (a.type_ != b.type_) return false;
  if (a.IsByRef()) return a.target_ == b.target_;
  if (a.IsArray()) {
    const VariantArray& x = *a.array_;
    const VariantArray& y = *b.array_;
    // Arrays compare deeply; `items` compares the variants one by one through this operator.
    return x.elementType == y.elementType && x.bounds == y.bounds && x.memory == y.memory && x.items == y.items;
  }
  switch (a.Kind()) {
    case varOleStr:
      return a.text_ == b.text_;
    case varDispatch:
      return a.object_ == b.object_;
    default: {
      // Compares only the bytes that kVariantSizes gives for the kind. Kinds of size 0, such as
      // empty, null and varDecimal, are always equal once the codes match.
      const std::size_t size = a.Kind() < 20 ? kVariantSizes[a.Kind()] : 0;
      return std::memcmp(a.data_, b.data_, size) == 0;
    }
  }
}

}  // namespace platform
