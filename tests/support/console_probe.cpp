// Runs a command in the console it was given, and writes to a file what the
// console's code page and standard error's mode were before and after:
//   console_probe.exe RESULT_FILE COMMAND_LINE
// The console is set to code page 850 first, as a user's may be.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string State() {
    DWORD mode = 0;
    const bool console = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    return "code page " + std::to_string(GetConsoleOutputCP()) + ", standard error " +
           (console ? "mode " + std::to_string(mode) : std::string("not a console"));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    SetConsoleOutputCP(850);
    const std::string before = State();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    std::wstring command = argv[2];
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
        return 3;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    FILE* result = _wfopen(argv[1], L"w");
    if (result == nullptr) return 4;
    const bool written = std::fprintf(result, "before: %s\nafter: %s\nstatus %lu\n", before.c_str(),
                                      State().c_str(), static_cast<unsigned long>(status)) > 0;
    return std::fclose(result) == 0 && written ? 0 : 4;
}
