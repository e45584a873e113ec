#pragma once
// The two forms of the windows, chosen by host_forms.cpp.
#include <memory>
#include <string>

#include "platform/host_forms.h"

namespace platform::internal {

std::unique_ptr<Form> CreateDisplayForm(const FormSpec& layout);
std::unique_ptr<Form> CreateConsoleForm(const FormSpec& layout);
void RunDisplayLoop();
void RunConsoleLoop();

// The system's line breaks (CR LF, LF CR, a lone CR or LF) as "\n".
std::string UnixLineBreaks(const std::string& text);

// The console view's output: one line at a time, flushed.
void ConsoleLine(const std::string& text);

}  // namespace platform::internal
