#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "analysis/file_head.h"
#include "platform/system_message.h"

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
        SetLastError(ERROR_BAD_FILE_TYPE);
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
        if (!ReadFile(file_, buffer, static_cast<DWORD>(size), &n, nullptr)) {
            error_ = GetLastError();
            return std::nullopt;
        }
        return n;
    }
    [[nodiscard]] DWORD Error() const { return error_; }

private:
    HANDLE file_;
    DWORD error_ = 0;
};

AnalysisResult CantOpen(std::string why) {
    AnalysisResult result;
    result.message = kCantOpenFile;
    result.whyNotOpened = std::move(why);
    return result;
}

}  // namespace

AnalysisResult AnalysePath(NativePath path, bool describeStreams) {
    const FileHandle file(OpenForReading(path));
    if (file.get() == INVALID_HANDLE_VALUE) {
        // OpenForReading turns away what is not a file on a disk with this code.
        const DWORD error = GetLastError();
        return CantOpen(error == ERROR_BAD_FILE_TYPE ? "not a file on a disk (a pipe or a device)" : platform::SystemMessage(error));
    }
    HandleSource source(file.get());
    auto result = AnalyseHead(source, kFirstReadSize, describeStreams);
    if (result) return std::move(*result);
    return CantOpen(platform::SystemMessage(source.Error()));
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
