#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "analysis/file_head.h"

namespace vellorin {
namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

std::optional<std::size_t> ReadFileHead(NativePath path, std::span<char> buffer) {
    // The wide path opens names outside the ANSI code page. Sharing every
    // mode lets a file that another program is writing be read all the same.
    const FileHandle file(CreateFileW(path, GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
    // Pipes and character devices (CON, NUL, COM1) are not files to analyse,
    // and a read from them could wait for ever.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;

    std::size_t total = 0;
    while (total < buffer.size()) {
        DWORD n = 0;
        if (!ReadFile(file.get(), buffer.data() + total, static_cast<DWORD>(buffer.size() - total), &n,
                      nullptr)) {
            return std::nullopt;
        }
        if (n == 0) break;
        total += n;
    }
    return total;
}

}  // namespace vellorin
