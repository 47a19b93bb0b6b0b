#include "cli/win32_console.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sources/s3_address.h"
#include "sources/web_address.h"

namespace vellorin::cli {

namespace {

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

// What is put back. Set once before any handler can run; the flag lets the
// first way out do it and no other.
struct SavedConsole {
    UINT outputCodePage = 0;
    HANDLE error = INVALID_HANDLE_VALUE;
    DWORD errorMode = 0;
    bool errorModeChanged = false;
};
SavedConsole saved;
std::atomic<bool> restorePending{false};

void RestoreConsole() {
    if (!restorePending.exchange(false)) return;
    if (saved.errorModeChanged) SetConsoleMode(saved.error, saved.errorMode);
    if (saved.outputCodePage != 0) SetConsoleOutputCP(saved.outputCodePage);
}

BOOL WINAPI OnConsoleEvent(DWORD) {
    RestoreConsole();
    return FALSE;  // the system's own handling follows: the program ends
}

}  // namespace

ConsoleSession::ConsoleSession() {
    saved.outputCodePage = GetConsoleOutputCP();  // 0 without a console
    saved.error = GetStdHandle(STD_ERROR_HANDLE);
    if (saved.error != nullptr && saved.error != INVALID_HANDLE_VALUE && GetConsoleMode(saved.error, &saved.errorMode)) {
        if ((saved.errorMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
            errorTakesSequences_ = true;
        } else if (SetConsoleMode(saved.error, saved.errorMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
            // Windows 10 and later; older consoles show no progress line.
            saved.errorModeChanged = true;
            errorTakesSequences_ = true;
        }
    }
    restorePending = true;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    std::atexit(RestoreConsole);
    if (saved.outputCodePage != 0) SetConsoleOutputCP(CP_UTF8);
}

ConsoleSession::~ConsoleSession() {
    RestoreConsole();
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

namespace {

bool HasWildcard(const std::wstring& arg) {
    const std::size_t last = arg.find_last_of(L"\\/:");
    return arg.find_first_of(L"*?", last == std::wstring::npos ? 0 : last + 1) != std::wstring::npos;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A web or bucket address is no pattern: its "?" begins a query, and it is
// never a name of the file system to match.
bool IsAddress(const std::wstring& arg) {
    std::string scheme;
    for (const wchar_t c : std::wstring_view(arg).substr(0, 8)) scheme += c < 0x80 ? static_cast<char>(c) : '?';
    return sources::IsWebAddress(scheme) || sources::IsS3Url(scheme);
}

// The names that match, with the pattern's folder before each; "." and ".."
// are never among them. A folder that cannot be listed (other than one that
// is not there) leaves the system's error code in `problem`.
std::vector<std::wstring> Matches(const std::wstring& pattern, DWORD& problem) {
    const std::size_t last = pattern.find_last_of(L"\\/:");
    const std::wstring folder = last == std::wstring::npos ? std::wstring() : pattern.substr(0, last + 1);
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND && code != ERROR_NO_MORE_FILES) {
            problem = code;
        }
        return names;
    }
    struct Closer {
        HANDLE search;
        ~Closer() { FindClose(search); }
    } closer{search};
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    if (const DWORD code = GetLastError(); code != ERROR_NO_MORE_FILES) problem = code;
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        const int order = CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                               static_cast<int>(b.size()), TRUE);
        return order == CSTR_LESS_THAN || (order == CSTR_EQUAL && a < b);
    });
    for (std::wstring& name : names) name.insert(0, folder);
    return names;
}

}  // namespace

ExpandedArguments ExpandWildcards(const std::vector<std::wstring>& args) {
    ExpandedArguments expanded;
    bool options = true;
    for (const std::wstring& arg : args) {
        const bool option = options && ((arg.size() > 1 && arg[0] == L'-') || arg == L"/?");
        if (options && arg == L"--") options = false;
        if (option || !HasWildcard(arg) || IsAddress(arg) || Exists(arg)) {
            expanded.args.push_back(arg);
            continue;
        }
        DWORD problem = 0;
        std::vector<std::wstring> names = Matches(arg, problem);
        if (problem != 0) {
            expanded.unlisted.emplace_back(arg, problem);
        } else if (names.empty()) {
            expanded.unmatched.push_back(arg);
        }
        for (std::wstring& name : names) expanded.args.push_back(std::move(name));
    }
    return expanded;
}

}  // namespace vellorin::cli
