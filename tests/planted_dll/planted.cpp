// A DLL an attacker plants beside a program or in its working folder under
// the name of a system DLL (the test copies it under each name). If it is
// ever loaded, its entry point leaves a mark: a file in the folder that
// VELLORIN_MARKS names, "NAME.dll in PROGRAM.exe.loaded", so that the loads
// of Wine's own helper processes are told apart from the programs'.
#include <windows.h>

namespace {

// The last part of a path.
const wchar_t* FileName(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p != L'\0'; ++p) {
        if (*p == L'\\' || *p == L'/') name = p + 1;
    }
    return name;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t folder[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"VELLORIN_MARKS", folder, MAX_PATH);
    wchar_t dll[MAX_PATH] = {};
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(self, dll, MAX_PATH);
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length + lstrlenW(FileName(dll)) + lstrlenW(FileName(program)) + 16 >= MAX_PATH) return TRUE;
    wchar_t path[MAX_PATH] = {};
    lstrcpyW(path, folder);
    lstrcatW(path, L"\\");
    lstrcatW(path, FileName(dll));
    lstrcatW(path, L" in ");
    lstrcatW(path, FileName(program));
    lstrcatW(path, L".loaded");
    HANDLE mark = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
    return TRUE;
}
