#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "files/file_head.h"
#include "files/opened_source.h"
#include "platform/system_message.h"

namespace vellorin {
namespace {

using files::CantOpen;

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

// Reads until the buffer is full or the file ends; nothing on a read error
// (the reason is GetLastError's).
std::optional<std::size_t> ReadUpTo(HANDLE file, char* buffer, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        DWORD n = 0;
        if (!ReadFile(file, buffer + total, static_cast<DWORD>(size - total), &n, nullptr)) return std::nullopt;
        if (n == 0) break;
        total += n;
    }
    return total;
}

// The opened file's bytes, read on from the handle.
class HandleSource final : public files::OpenedSource {
public:
    HandleSource(std::string_view first, HANDLE file) : OpenedSource(first), file_(file) {}
    [[nodiscard]] DWORD Error() const { return error_; }

private:
    std::optional<std::size_t> ReadOn(char* buffer, std::size_t size) override {
        DWORD n = 0;
        if (ReadFile(file_, buffer, static_cast<DWORD>(size), &n, nullptr)) return n;
        error_ = GetLastError();
        return std::nullopt;
    }

    HANDLE file_;
    DWORD error_ = 0;
};

}  // namespace

OpenedHead::OpenedHead(NativePath path) : file_(OpenForReading(path)) {
    if (file_ == INVALID_HANDLE_VALUE) {
        // OpenForReading turns away what is not a file on a disk with this code.
        const DWORD error = GetLastError();
        outOfDescriptors_ = error == ERROR_TOO_MANY_OPEN_FILES;
        failed_ = CantOpen(error == ERROR_BAD_FILE_TYPE ? "not a file on a disk (a pipe or a device)"
                                                        : platform::SystemMessage(error));
    } else if (const auto start = std::chrono::steady_clock::now();
               const auto size = ReadUpTo(file_, first_, sizeof first_)) {
        firstSize_ = *size;
        // Windows does not say whether a read was served from memory: the
        // time it took tells.
        waited_ = std::chrono::steady_clock::now() - start > kDeviceWait;
    } else {
        failed_ = CantOpen(platform::SystemMessage(GetLastError()));
    }
}

OpenedHead::~OpenedHead() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

AnalysisResult OpenedHead::Analyse(bool describeStreams) {
    if (failed_) return std::move(*failed_);
    HandleSource source(std::string_view(first_, firstSize_), file_);
    auto result = AnalyseHead(source, kFirstReadSize, describeStreams);
    if (result) return std::move(*result);
    return CantOpen(platform::SystemMessage(source.Error()));
}

AnalysisResult AnalysePath(NativePath path, bool describeStreams) { return OpenedHead(path).Analyse(describeStreams); }

std::optional<std::size_t> ReadFileHead(NativePath path, std::span<char> buffer) {
    const FileHandle file(OpenForReading(path));
    if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
    return ReadUpTo(file.get(), buffer.data(), buffer.size());
}

}  // namespace vellorin
