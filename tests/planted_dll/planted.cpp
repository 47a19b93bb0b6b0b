// A DLL an attacker plants beside a program or in its working folder under
// the name of a system DLL. If it is ever loaded, its entry point leaves a
// mark: a file named after it in the folder that VELLORIN_MARKS names.
#include <windows.h>

#ifndef PLANTED_NAME
#error "PLANTED_NAME: the name the DLL is planted under"
#endif

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t folder[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"VELLORIN_MARKS", folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH - 40) return TRUE;
    wchar_t path[MAX_PATH] = {};
    lstrcpyW(path, folder);
    lstrcatW(path, L"\\" PLANTED_NAME L".loaded");
    HANDLE mark = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
    return TRUE;
}
