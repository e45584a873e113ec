#pragma once
// A list of "name=value" lines, as the database components keep their
// settings. Names are compared without regard to the case of ASCII letters.
#include <string>
#include <string_view>
#include <vector>

namespace vr {

class NameValueList {
 public:
  std::vector<std::string> Lines;

  // The value of the first line named `name`; the empty text when none is.
  std::string Value(std::string_view name) const;
  // Sets the value of the first line named `name`, or adds a line; an empty
  // value removes that line instead.
  void SetValue(std::string_view name, std::string_view value);
  void Clear() { Lines.clear(); }
};

}  // namespace vr
