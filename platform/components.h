#pragma once
// Components with stored properties, their text form (the form-description
// text: "object Name: TClass", one "  Prop = value" line each, "end") and
// reading that text back into a component of a registered class.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// A stored property's value: an integer, a text (UTF-8), bytes, or the name
// of a referenced component.
struct PropertyValue {
  enum class Kind { Integer, Text, Bytes, Reference } kind = Kind::Integer;
  std::int64_t integer = 0;
  std::string text;
  std::vector<std::uint8_t> bytes;

  static PropertyValue Of(std::int64_t v) { return {Kind::Integer, v, {}, {}}; }
  static PropertyValue OfText(std::string v) { return {Kind::Text, 0, std::move(v), {}}; }
  static PropertyValue OfBytes(std::vector<std::uint8_t> v) { return {Kind::Bytes, 0, {}, std::move(v)}; }
  static PropertyValue OfReference(std::string name) { return {Kind::Reference, 0, std::move(name), {}}; }
};

using StoredProperties = std::vector<std::pair<std::string, PropertyValue>>;

class TComponent {
 public:
  virtual ~TComponent() = default;
  std::string Name;
  virtual std::string ClassName() const = 0;
  // The properties that are stored, in their order.
  virtual StoredProperties Stored() const = 0;
  // Sets a property read from a text; false when the class has no such
  // property or the value is of another kind.
  [[nodiscard]] virtual bool SetStored(const std::string& name, const PropertyValue& value) = 0;
};

// A field of a dataset as the class library streams it (TIntegerField,
// TStringField, ...): the class it was made as, and each stored property
// in the order it came, written back the same way. A field has many
// published properties; a text may carry any of them.
class DatasetField : public TComponent {
 public:
  explicit DatasetField(std::string className) : className_(std::move(className)) {}
  std::string ClassName() const override { return className_; }
  StoredProperties Stored() const override { return properties_; }
  // Takes any property; a property read again replaces the earlier value.
  [[nodiscard]] bool SetStored(const std::string& name, const PropertyValue& value) override;

 private:
  std::string className_;
  StoredProperties properties_;
};

using ComponentFactory = std::function<std::unique_ptr<TComponent>()>;
// Makes a class known to TextToComponent (again: the newer factory).
void RegisterComponentClass(const std::string& className, ComponentFactory factory);

// The text form of a component. Texts: runs of characters from the blank
// upward other than the apostrophe between apostrophes, any other character
// as "#" and its code; a text of more than 64 characters starts on a line of
// its own and breaks after every 64 characters with " +". Bytes: "{" hex
// "}", 32 bytes a line from 32 bytes on.
std::string ComponentToText(const TComponent& component);
// Reads a text form back into a new component of the class it names.
// Answers 0; EINVAL when the text is not a valid text form, or names a class
// or a property that does not exist: `component` is then null and `reason`
// says which ("Invalid stream format", "Class TX not found", "Error reading
// TX.Prop: Property does not exist").
[[nodiscard]] int TextToComponent(const std::string& text, std::unique_ptr<TComponent>& component,
                                  std::string& reason);

}  // namespace platform
