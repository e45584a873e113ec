/*
 * Converts components to a text form and back. ComponentToText writes a line "object Name: Class",
 * a line "name = value" for each stored property, and "end". Texts become quoted runs and #code
 * characters joined by " +" across lines, and bytes become hex in braces. TextToComponent reads
 * that form with Parser. It finds the class in the registry that RegisterComponentClass fills
 * under a mutex, builds the component from the factory and passes each property to SetStored.
 */
#include "platform/components.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/host_text.h"

namespace platform {

namespace {

// A line of text output holds up to 64 characters counted from its start, and each #code counts as
// one. A line of byte output holds 32 bytes, which is 64 hex digits.
constexpr std::size_t kLineLength = 64;
constexpr std::size_t kBytesPerLine = 32;

// Guards the registry. Component copies the factory out under this lock and calls it after the
// lock is released.
std::mutex registryLock;
std::map<std::string, ComponentFactory>& Registry() {
  static std::map<std::string, ComponentFactory> registry;
  return registry;
}

// The code points of a UTF-8 text (a byte that does not start valid UTF-8
// counts as the character of its own code).
std::vector<char32_t> CodePoints(const std::string& text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(text, i, c);
    // When DecodeUtf8 returns 0, the byte's value is taken as the code point, so a stray byte 0xE9
    // is written back as the two-byte UTF-8 form of U+00E9.
    out.push_back(length == 0 ? static_cast<unsigned char>(text[i]) : c);
    i += length == 0 ? 1 : length;
  }
  return out;
}

// An empty text is written as ''. A run of printable characters other than the quote goes between
// quotes; a control character and the quote itself become #code, so "it's" becomes 'it'#39's'. A
// text over 64 code points starts on its own indented line.
void WriteText(std::string& out, const std::string& value, const std::string& indent) {
  const std::vector<char32_t> s = CodePoints(value);
  const std::size_t length = s.size();
  if (length == 0) {
    out += "''";
    return;
  }
  if (length > kLineLength) out += "\r\n" + indent;
  std::size_t i = 0, lineStart = 0;
  while (i < length) {
    bool lineBreak = false;
    if (s[i] >= U' ' && s[i] != U'\'') {
      const std::size_t from = i;
      do {
        ++i;
      } while (i < length && s[i] >= U' ' && s[i] != U'\'' && i - lineStart < kLineLength);
      if (i - lineStart >= kLineLength) lineBreak = true;
      out += '\'';
      for (std::size_t k = from; k < i; ++k) EncodeUtf8(out, s[k]);
      out += '\'';
    } else {
      out += '#' + std::to_string(static_cast<std::uint32_t>(s[i]));
      ++i;
      if (i - lineStart >= kLineLength) lineBreak = true;
    }
    // A line ends with " +" only when more characters follow, so the text never ends with a
    // dangling "+".
    if (lineBreak && i < length) {
      out += " +\r\n" + indent;
      lineStart = i;
    }
  }
}

// Writes {} when there are no bytes, and fewer than 32 bytes on one line, as in {0A1B}. With 32 or
// more, each 32-byte piece goes on its own indented line: 40 bytes give a line of 32 and a line of
// 8.
void WriteBytes(std::string& out, const std::vector<std::uint8_t>& bytes, const std::string& indent) {
  out += '{';
  const bool multiLine = bytes.size() >= kBytesPerLine;
  char hex[3];
  for (std::size_t at = 0; at < bytes.size(); at += kBytesPerLine) {
    if (multiLine) out += "\r\n" + indent;
    for (std::size_t k = at; k < bytes.size() && k < at + kBytesPerLine; ++k) {
      std::snprintf(hex, sizeof hex, "%02X", bytes[k]);
      out += hex;
    }
  }
  out += '}';
}

// Reads the text form. The first fault ends the reading: the component is
// then none, and Reason() tells the fault.
class Parser {
 public:
  // Keeps a reference to `text`, which must outlive the parser; p_ is the read position.
  explicit Parser(const std::string& text) : t_(text) {}

  // Reads "object", an optional name with ":", and the class; "object Foo" alone gives class Foo
  // and an empty name. Then it reads "property = value" pairs until the identifier end, and after
  // that only blanks may follow.
  std::unique_ptr<TComponent> Component() {
    if (!Word("object")) return nullptr;
    std::string first = Identifier(), name, className = first;
    if (failed_) return nullptr;
    Blanks();
    if (Peek() == ':') {
      ++p_;
      name = first;
      className = Identifier();
      if (failed_) return nullptr;
    }
    ComponentFactory factory;
    {
      std::lock_guard<std::mutex> guard(registryLock);
      const auto it = Registry().find(className);
      if (it == Registry().end()) return Fail("Class " + className + " not found");
      factory = it->second;
    }
    std::unique_ptr<TComponent> component = factory();
    component->Name = name;
    for (;;) {
      const std::string property = Identifier();
      if (failed_) return nullptr;
      if (property == "end") break;
      Blanks();
      if (Peek() != '=') return Fail();
      ++p_;
      const PropertyValue value = Value();
      if (failed_) return nullptr;
      // A component may refuse a name; the fault then names the class and the property.
      if (!component->SetStored(property, value)) {
        return Fail("Error reading " + className + "." + property + ": Property does not exist");
      }
    }
    Blanks();
    if (p_ != t_.size()) return Fail();
    return component;
  }

  const std::string& Reason() const { return reason_; }

 private:
  // Gives '\0' at the end, so callers can look one character ahead without a bounds check.
  char Peek() const { return p_ < t_.size() ? t_[p_] : '\0'; }
  void Blanks() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\r' || t_[p_] == '\n')) ++p_;
  }
  // Marks the fault (the first one stays) and ends the reading: nothing is
  // left to read from here on. Null, for a component's answer.
  std::nullptr_t Fail(std::string reason = "Invalid stream format") {
    if (!failed_) {
      failed_ = true;
      reason_ = std::move(reason);
    }
    p_ = t_.size();
    return nullptr;
  }
  // Letters, digits, "_" and "." make up an identifier, so dotted names such as a.b are read
  // whole. An empty identifier is a fault.
  std::string Identifier() {
    Blanks();
    const std::size_t from = p_;
    while (p_ < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[p_])) || t_[p_] == '_' || t_[p_] == '.')) ++p_;
    if (from == p_) {
      Fail();
      return {};
    }
    return t_.substr(from, p_ - from);
  }
  bool Word(const std::string& w) {
    // Compares the whole identifier, so "objects" does not match "object".
    if (Identifier() == w) return true;
    Fail();
    return false;
  }
  PropertyValue Value() {
    Blanks();
    const char c = Peek();
    if (c == '\'' || c == '#') return PropertyValue::OfText(Text());
    if (c == '{') return PropertyValue::OfBytes(Bytes());
    // A lone "-" is a fault, because from_chars finds no digits. A value beyond the range of 64
    // bits also fails with result_out_of_range.
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      const std::size_t from = p_++;
      while (std::isdigit(static_cast<unsigned char>(Peek()))) ++p_;
      std::int64_t number = 0;
      const char* end = t_.data() + p_;
      const auto [stop, error] = std::from_chars(t_.data() + from, end, number);
      if (error != std::errc() || stop != end) {
        Fail();
        return {};
      }
      return PropertyValue::Of(number);
    }
    // Anything else is read as an identifier and kept as a reference, not resolved here.
    return PropertyValue::OfReference(Identifier());
  }
  // Joins quoted runs and #codes, with or without "+" between them: 'a'#13'b' and 'a' + #13 + 'b'
  // give the same text. Inside quotes, a doubled quote gives one quote, and a line end or the end
  // of input is a fault.
  std::string Text() {
    std::string out;
    for (;;) {
      const char c = Peek();
      if (c == '\'') {
        ++p_;
        for (;;) {
          if (p_ >= t_.size() || t_[p_] == '\r' || t_[p_] == '\n') {
            Fail();
            return {};
          }
          if (t_[p_] == '\'') {
            if (p_ + 1 < t_.size() && t_[p_ + 1] == '\'') {
              out += '\'';
              p_ += 2;
              continue;
            }
            ++p_;
            break;
          }
          out += t_[p_++];
        }
      } else if (c == '#') {
        ++p_;
        const std::size_t from = p_;
        while (std::isdigit(static_cast<unsigned char>(Peek()))) ++p_;
        unsigned long code = 0;
        // The code may have 1 to 7 digits and be at most 0x10FFFF; it is stored as UTF-8, so #233
        // adds two bytes.
        if (from == p_ || p_ - from > 7 ||
            std::from_chars(t_.data() + from, t_.data() + p_, code).ec != std::errc() || code > 0x10FFFF) {
          Fail();
          return {};
        }
        EncodeUtf8(out, static_cast<char32_t>(code));
      } else {
        const std::size_t mark = p_;
        Blanks();
        if (Peek() == '+') {
          ++p_;
          Blanks();
          if (Peek() != '\'' && Peek() != '#') {
            Fail();
            return {};
          }
          continue;
        }
        // No "+" followed, so the position goes back to before the blanks and the caller reads the
        // next token.
        p_ = mark;
        return out;
      }
    }
  }
  // Blanks may stand between any two digits, so "{0 A}" reads as one byte 0x0A. An odd number of
  // digits, or a missing "}", is a fault.
  std::vector<std::uint8_t> Bytes() {
    ++p_;
    std::vector<std::uint8_t> out;
    unsigned high = 0;
    bool half = false;  // a first digit of a byte was read
    for (;;) {
      Blanks();
      if (p_ >= t_.size()) {
        Fail();
        return {};
      }
      const char c = t_[p_++];
      if (c == '}') break;
      if (!std::isxdigit(static_cast<unsigned char>(c))) {
        Fail();
        return {};
      }
      const unsigned digit = std::isdigit(static_cast<unsigned char>(c))
                                 ? static_cast<unsigned>(c - '0')
                                 : static_cast<unsigned>(std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
      if (half) out.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = digit;
      half = !half;
    }
    if (half) {
      Fail();
      return {};
    }
    return out;
  }

  const std::string& t_;
  std::size_t p_ = 0;
  bool failed_ = false;
  std::string reason_;
};

}  // namespace

// Replaces the value of a name already stored, keeping its first position, and appends a new name.
// It accepts every name.
bool DatasetField::SetStored(const std::string& name, const PropertyValue& value) {
  for (auto& property : properties_) {
    if (property.first == name) {
      property.second = value;
      return true;
    }
  }
  properties_.emplace_back(name, value);
  return true;
}

void RegisterComponentClass(const std::string& className, ComponentFactory factory) {
  std::lock_guard<std::mutex> guard(registryLock);
  // A later registration under the same name replaces the earlier factory.
  Registry()[className] = std::move(factory);
}

std::string ComponentToText(const TComponent& component) {
  std::string out = "object ";
  // With no name, the ": " is left out as well, and the reader then takes the single identifier as
  // the class.
  if (!component.Name.empty()) out += component.Name + ": ";
  out += component.ClassName() + "\r\n";
  for (const auto& [name, value] : component.Stored()) {
    out += "  " + name + " = ";
    switch (value.kind) {
      case PropertyValue::Kind::Integer:
        out += std::to_string(value.integer);
        break;
      case PropertyValue::Kind::Text:
        WriteText(out, value.text, "    ");
        break;
      case PropertyValue::Kind::Bytes:
        WriteBytes(out, value.bytes, "    ");
        break;
      case PropertyValue::Kind::Reference:
        // References are written as bare identifiers, which Value reads back as references.
        out += value.text;
        break;
    }
    out += "\r\n";
  }
  out += "end\r\n";
  return out;
}

// Returns 0 with the component set, or EINVAL with a null component and the reason of the first
// fault. The reason is empty on success.
int TextToComponent(const std::string& text, std::unique_ptr<TComponent>& component, std::string& reason) {
  Parser parser(text);
  component = parser.Component();
  reason = parser.Reason();
  return component ? 0 : EINVAL;
}

}  // namespace platform
