// What a Windows console program does for itself: the shell leaves wildcards
// to it, and the console it shares with the user must be left as it was.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vellorin::cli {

// The console's code page and modes as the user had them, put back when the
// session ends: on return from main, on exit() and on Ctrl+C or the console
// window closing. Meanwhile the console takes UTF-8, and standard error, when
// it is a console, the terminal sequences the progress line draws with.
class ConsoleSession {
public:
    ConsoleSession();
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // Whether standard error is a console that draws the progress line.
    [[nodiscard]] bool ErrorTakesSequences() const { return errorTakesSequences_; }

private:
    bool errorTakesSequences_ = false;
};

struct ExpandedArguments {
    std::vector<std::wstring> args;
    std::vector<std::wstring> unmatched;  // patterns that named no file
    // Patterns whose folder could not be listed, with the system's error code.
    std::vector<std::pair<std::wstring, unsigned long>> unlisted;
};

// Expands each argument with * or ? in its last part into the names that
// match, in name order as the file system compares them (case ignored), with
// the argument's folder before each. An argument that names an existing file
// as it is stays as it is, and so does an option (one that begins with '-',
// and /?) before "--".
[[nodiscard]] ExpandedArguments ExpandWildcards(const std::vector<std::wstring>& args);

}  // namespace vellorin::cli
