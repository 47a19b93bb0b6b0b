#include "platform/system_dlls.h"

#include <string>

// The image's load configuration. Its DependentLoadFlags (the field older
// headers call Reserved1) tell the loader to take the DLLs the programs
// import, and the DLLs those import, from the system folder, from the very
// start and before any code of the program runs (Windows 10 1607 and later).
// The linker finds it by this name.
constexpr IMAGE_LOAD_CONFIG_DIRECTORY LoadConfiguration() {
    IMAGE_LOAD_CONFIG_DIRECTORY config{};
    config.Size = sizeof config;
    config.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;
    return config;
}
extern "C" const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used;
__attribute__((used)) const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used = LoadConfiguration();

namespace vellorin::platform {

void LoadDllsFromTheSystemFolderOnly() {
    // Keeps the load configuration in the image: nothing else refers to it.
    asm volatile("" : : "r"(&_load_config_used));
    // Windows 8 and later, and Windows 7 with its loader update; asked for by
    // name so that the programs still start where it is missing.
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    if (const auto set = FunctionOf<SetDefaultDllDirectoriesFunction>(GetModuleHandleW(L"kernel32.dll"),
                                                                        "SetDefaultDllDirectories")) {
        set(LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    // Older systems: at least not the working folder.
    SetDllDirectoryW(L"");
}

HMODULE LoadSystemDll(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    std::wstring path(folder, length);
    path += L'\\';
    path += name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void LoadSystemDllsAhead(std::initializer_list<const wchar_t*> names) {
    // Never freed: each stays loaded for the life of the program.
    for (const wchar_t* name : names) static_cast<void>(LoadSystemDll(name));
}

}  // namespace vellorin::platform
