/*
 * Binds the registry and profile seams to the ANSI Win32 calls. Keys open read-only under
 * HKEY_LOCAL_MACHINE, and sizes pass through DWORD copies that are written back. Each call's
 * platform status is returned as it stands.
 */
#include "inventory/win32_sources.h"

#include <windows.h>

namespace vellorin::inventory {
namespace {

// Key carries the HKEY opaquely, and this turns it back for each call.
HKEY ToHandle(RegistrySource::Key key) { return reinterpret_cast<HKEY>(key); }

}  // namespace

long WindowsRegistry::OpenKey(const char* subKey, Key& key) {
    HKEY opened = nullptr;
    const LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &opened);
    // key is written only on success; on failure the caller's value stays as it was.
    if (result == ERROR_SUCCESS) key = reinterpret_cast<Key>(opened);
    return result;
}

long WindowsRegistry::EnumValueName(Key key, std::uint32_t index, char* name,
                                    std::uint32_t& nameCapacity) {
    DWORD capacity = nameCapacity;
    const LONG result = RegEnumValueA(ToHandle(key), index, name, &capacity, nullptr, nullptr,
                                      nullptr, nullptr);
    nameCapacity = capacity;
    return result;
}

long WindowsRegistry::QueryValue(Key key, const char* valueName, char* data, std::uint32_t& size) {
    DWORD bytes = size;
    const LONG result = RegQueryValueExA(ToHandle(key), valueName, nullptr, nullptr,
                                         reinterpret_cast<BYTE*>(data), &bytes);
    size = bytes;
    return result;
}

long WindowsRegistry::CloseKey(Key key) { return RegCloseKey(ToHandle(key)); }

std::uint32_t WindowsProfile::ReadSection(char* buffer, std::uint32_t size) {
    return GetPrivateProfileSectionA("drivers32", buffer, size, fileName_.c_str());
}

}  // namespace vellorin::inventory
