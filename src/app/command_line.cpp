/*
 * Splits a raw command line into the program name and the rest. That rest becomes at most one
 * path: one leading and one trailing double quote are removed, and no other quoting or escape
 * rules apply.
 */
#include "app/command_line.h"

namespace vellorin::app {

std::wstring ArgumentText(std::wstring_view commandLine) {
    std::size_t i = 0;
    if (!commandLine.empty() && commandLine[0] == L'"') {
        // A quoted program name ends at the next quote.
        const std::size_t close = commandLine.find(L'"', 1);
        // An unclosed quote makes the whole line the program name, so no argument text is left.
        i = close == std::wstring_view::npos ? commandLine.size() : close + 1;
    } else {
        while (i < commandLine.size() && commandLine[i] != L' ' && commandLine[i] != L'\t') ++i;
    }
    while (i < commandLine.size() && (commandLine[i] == L' ' || commandLine[i] == L'\t')) ++i;
    return std::wstring(commandLine.substr(i));
}

std::optional<std::wstring> CommandLinePath(std::wstring_view argumentText) {
    // Only code 32 counts as blank here, so a lone tab comes back as a path.
    if (argumentText.find_first_not_of(L' ') == std::wstring_view::npos) return std::nullopt;
    std::wstring path(argumentText);
    if (!path.empty() && path.front() == L'"') path.erase(0, 1);
    if (!path.empty() && path.back() == L'"') path.pop_back();
    return path;
}

}  // namespace vellorin::app
