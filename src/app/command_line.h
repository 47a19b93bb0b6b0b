// The command-line step of start-up: which path, if any, the program was
// asked to analyse. Portable so that its rules can be tested anywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellorin::app {

// The argument text: everything after the program's own name on a command
// line as the system hands it over (the name quoted or not, then the blanks
// and tabs that separate it from the rest).
[[nodiscard]] std::wstring ArgumentText(std::wstring_view commandLine);

// The path the argument text names, or nothing when it is blank (blanks of
// code 32 only). The text is one path, never split at blanks: a double quote
// that is its very first character is removed, and then one that is its very
// last character.
[[nodiscard]] std::optional<std::wstring> CommandLinePath(std::wstring_view argumentText);

}  // namespace vellorin::app
