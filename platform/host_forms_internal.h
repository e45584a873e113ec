#pragma once
// The two forms of the windows, chosen by host_forms.cpp, and what they
// share. It names the forms' interface (host_forms.h) without including it:
// host_forms.cpp, which chooses, includes this header.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Form;
struct FormDesign;
}  // namespace platform

namespace platform::internal {

std::unique_ptr<Form> CreateDisplayForm(const FormDesign& layout);
std::unique_ptr<Form> CreateConsoleForm(const FormDesign& layout);
void RunDisplayLoop();
void RunConsoleLoop();

// The system's line breaks (CR LF, LF CR, a lone CR or LF) as "\n".
std::string UnixLineBreaks(const std::string& text);

// The lines of `text` (lines broken with "\n") as a box shows them: each
// line broken at blanks so that no piece is wider than `width` as `measure`
// tells, the blanks at a break dropped; a word wider than that on its own is
// broken between two of its characters.
std::vector<std::string> WrapText(const std::string& text, int width,
                                  const std::function<int(std::string_view)>& measure);

// A save dialog's filter as the window data writes it ("Texto|*.txt|...")
// in the toolkit's form ("Texto\t*.txt\n..."; "*.*" is every file).
std::string ToolkitFilter(const std::string& filter);

// The console view's output: one line at a time, flushed.
void ConsoleLine(const std::string& text);

}  // namespace platform::internal
