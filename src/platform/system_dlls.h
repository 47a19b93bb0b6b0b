// DLLs from the system folder only. Windows looks for a DLL that is not one
// of its "known DLLs" in the program's own folder first, and a program run
// from a Downloads folder would load whatever a web page left beside it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <initializer_list>

namespace vellorin::platform {

// Every DLL loaded from now on, and the DLLs those load, come from the system
// folder; the working folder is not searched either. The programs call it
// first thing.
void LoadDllsFromTheSystemFolderOnly();

// Loads these DLLs of the system folder by their full paths, in this order,
// and keeps them loaded. The system's own DLLs load some DLLs by name when
// first used, and not every system looks in the system folder alone for them
// (under Wine, uxtheme and imm32 look beside the program first, whatever the
// program set); a DLL already loaded is not looked for again. Names the
// system lacks are passed over. The programs call it before any window or
// console work.
void LoadSystemDllsAhead(std::initializer_list<const wchar_t*> names);

// Loads a DLL of the system folder by its full path (null when it cannot be
// loaded); the DLLs it needs are looked for beside it first.
[[nodiscard]] HMODULE LoadSystemDll(const wchar_t* name);

// A function of a loaded DLL, as the type it has.
template <typename Function>
[[nodiscard]] Function FunctionOf(HMODULE dll, const char* name) {
    return dll == nullptr ? nullptr : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

}  // namespace vellorin::platform
