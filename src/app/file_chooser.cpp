#include "app/file_chooser.h"

#include <commdlg.h>

#include <cstddef>
#include <string>

namespace vellorin::app {
namespace {

constexpr wchar_t kTitle[] = L"Choose a file to resume";
// One description and pattern pair; the literal's own NUL ends the list.
constexpr wchar_t kFilter[] = L"All Files\0*.*\0";

// The record in its first published size, without the later extensions.
#ifndef _WIN64
static_assert(offsetof(OPENFILENAMEW, lpTemplateName) + sizeof(LPCWSTR) == 76);
#endif

std::wstring InitialFileBuffer() { return std::wstring(1024, L' ') + std::wstring(2, L'\0'); }

std::wstring WorkingDirectory() {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    std::wstring directory(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, directory.data());
    directory.resize(length < needed ? length : 0);
    return directory;
}

}  // namespace

std::wstring ChooseFile(HWND owner) {
    // The file name box starts blank: a buffer of blanks, whatever the field holds.
    std::wstring file = InitialFileBuffer();
    std::wstring fileTitle = std::wstring(1, L'\0') + std::wstring(512, L' ') + std::wstring(2, L'\0');
    const std::wstring initialDirectory = WorkingDirectory();

    OPENFILENAMEW request{};
    request.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    request.hwndOwner = owner;
    request.hInstance = nullptr;
    request.lpstrFilter = kFilter;
    request.lpstrCustomFilter = nullptr;
    request.nMaxCustFilter = 0;
    request.nFilterIndex = 1;
    request.lpstrFile = file.data();
    request.nMaxFile = static_cast<DWORD>(file.size());
    request.lpstrFileTitle = fileTitle.data();
    request.nMaxFileTitle = static_cast<DWORD>(fileTitle.size());
    request.lpstrInitialDir = initialDirectory.c_str();
    request.lpstrTitle = kTitle;
    // Links come back as the link's own path; no check that the file exists.
    request.Flags = OFN_LONGNAMES | OFN_NODEREFERENCELINKS;
    request.lpstrDefExt = L"";  // present but empty
    // Only the file buffer tells what happened; a dialog that fails leaves it
    // unchanged, like a cancel.
    GetOpenFileNameW(&request);

    if (file == InitialFileBuffer()) return {};
    return file.substr(0, file.find(L'\0'));
}

}  // namespace vellorin::app
