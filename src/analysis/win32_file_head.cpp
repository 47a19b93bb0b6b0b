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

// Opens a disk file for reading only. The wide path opens names outside the
// ANSI code page; sharing every mode lets a file that another program is
// writing be read all the same. Pipes and character devices (CON, NUL, COM1)
// are not files to analyse, and a read from them could wait for ever.
HANDLE OpenForReading(NativePath path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file != INVALID_HANDLE_VALUE && GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// The file read from where the last read ended.
class HandleSource final : public HeadSource {
public:
    explicit HandleSource(HANDLE file) : file_(file) {}
    std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
        DWORD n = 0;
        if (!ReadFile(file_, buffer, static_cast<DWORD>(size), &n, nullptr)) return std::nullopt;
        return n;
    }

private:
    HANDLE file_;
};

}  // namespace

AnalysisResult AnalysePath(NativePath path) {
    const FileHandle file(OpenForReading(path));
    if (file.get() == INVALID_HANDLE_VALUE) {
        AnalysisResult result;
        result.message = kCantOpenFile;
        return result;
    }
    HandleSource source(file.get());
    auto result = AnalyseHead(source, kFirstReadSize);
    if (result) return std::move(*result);
    AnalysisResult failed;
    failed.message = kCantOpenFile;
    return failed;
}

std::optional<std::size_t> ReadFileHead(NativePath path, std::span<char> buffer) {
    const FileHandle file(OpenForReading(path));
    if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;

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
