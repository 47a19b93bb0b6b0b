// Paths of any length for the Windows calls: a path of MAX_PATH or more is
// refused by the calls as given, and taken whole once it is absolute and
// carries the prefix that lifts the limit. Long paths are made so here
// whatever the system's own setting for them.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cwchar>
#include <string>

namespace vellorin::files {

// The path as the system takes it at any length: a short one as it is; a
// long one absolute (resolved against the current folder, "." and ".."
// taken out, slashes turned), with "\\?\" before it ("\\?\UNC\" for a share,
// in place of "\\.\" for the device namespace).
// 248 rather than 260: a folder's path must leave room for a file's name.
[[nodiscard]] inline std::wstring ForTheSystem(const wchar_t* path) {
    constexpr std::size_t kShortEnough = 248;
    if (std::wcslen(path) < kShortEnough || std::wcsncmp(path, L"\\\\?\\", 4) == 0) return path;
    DWORD size = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(path, size, full.data(), nullptr);
    if (size == 0 || size >= full.size()) return path;
    full.resize(size);
    // One in the device namespace ("\\.\C:\...") is already absolute: only
    // its prefix changes. Any other beginning with two separators is a share.
    if (full.compare(0, 4, L"\\\\.\\") == 0) return L"\\\\?\\" + full.substr(4);
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace vellorin::files
