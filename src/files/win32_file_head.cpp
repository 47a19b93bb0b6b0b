#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "files/file_head.h"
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

// The file read from its start: first the block read when it was opened,
// then on from where that read ended.
class OpenedSource final : public HeadSource {
public:
    OpenedSource(HANDLE file, std::string_view first) : file_(file), first_(first) {}
    std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
        if (!first_.empty()) {
            const std::size_t n = std::min(size, first_.size());
            std::memcpy(buffer, first_.data(), n);
            first_.remove_prefix(n);
            return n;
        }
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
    std::string_view first_;
    DWORD error_ = 0;
};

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

AnalysisResult CantOpen(std::string why) {
    AnalysisResult result;
    result.message = kCantOpenFile;
    result.whyNotOpened = std::move(why);
    return result;
}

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
    OpenedSource source(file_, std::string_view(first_, firstSize_));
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
