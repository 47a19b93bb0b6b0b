#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "sources/file_head.h"
#include "sources/cant_open.h"
#include "sources/win32_long_path.h"
#include "platform/system_message.h"

namespace vellorin {
namespace {

using files::CantOpen;

// Opens a disk file for reading only. The wide path opens names outside the
// ANSI code page; sharing every mode lets a file that another program is
// writing be read all the same. Pipes and character devices (CON, NUL, COM1)
// are not files to analyse, and a read from them could wait for ever.
// Only the head is read, so the cache is asked not to read ahead past it
// (as on Linux): a scan of 3,000 files from a cold cache under Wine read
// 71 MiB so, where the sequential hint or none read 204 MiB.
// A path of any length is taken (ForTheSystem).
HANDLE OpenForReading(NativePath path) {
    HANDLE file = CreateFileW(files::ForTheSystem(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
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

// The rest of the opened file's head, read on from the handle.
class HandleSource final : public HeadSource {
public:
    explicit HandleSource(HANDLE file) : file_(file) {}

    std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
        DWORD n = 0;
        if (ReadFile(file_, buffer, static_cast<DWORD>(size), &n, nullptr)) {
            read_ += n;
            return n;
        }
        error_ = GetLastError();
        return std::nullopt;
    }
    [[nodiscard]] std::string Problem() const override { return platform::SystemMessage(error_); }
    // The bytes this source has given.
    [[nodiscard]] std::uint64_t Given() const { return read_; }

private:
    HANDLE file_;
    DWORD error_ = 0;
    std::uint64_t read_ = 0;
};

}  // namespace

OpenedHead::OpenedHead(NativePath path, std::span<char, kAnalysisBufferSize> head, const std::function<void()>&,
                       bool describeStreams)
    : file_(OpenForReading(path)), start_{head} {
    if (LARGE_INTEGER size{}; file_ != INVALID_HANDLE_VALUE && GetFileSizeEx(file_, &size) && size.QuadPart >= 0) {
        size_ = static_cast<std::uint64_t>(size.QuadPart);
    }
    if (file_ == INVALID_HANDLE_VALUE) {
        // OpenForReading turns away what is not a file on a disk with this code.
        const DWORD error = GetLastError();
        failed_ = CantOpen(error == ERROR_BAD_FILE_TYPE ? "not a file on a disk (a pipe or a device)"
                                                        : platform::SystemMessage(error));
        return;
    }
    std::size_t asked = FirstReadSize(size_, describeStreams);
    const auto start = std::chrono::steady_clock::now();
    auto size = ReadUpTo(file_, head.data(), asked);
    if (!size && asked > kFirstReadSize && SetFilePointerEx(file_, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) {
        // A read error past the first block fails only the walk that needs
        // those bytes, as when the file is read a block at a time.
        asked = kFirstReadSize;
        size = ReadUpTo(file_, head.data(), asked);
    }
    if (size) {
        start_.loaded = *size;
        start_.ended = *size < asked;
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
    HandleSource source(file_);
    AnalysisResult result = AnalyseHead(source, start_, kFirstReadSize, describeStreams);
    // A size the bytes read go past is not the file's: a file of /proc
    // says 0 and gives more.
    if (size_ && start_.loaded + source.Given() <= *size_) result.fileSize = size_;
    return result;
}

AnalysisResult AnalysePath(NativePath path, bool describeStreams) {
    std::array<char, kAnalysisBufferSize> head;  // only what is read is looked at
    return OpenedHead(path, head, {}, describeStreams).Analyse(describeStreams);
}

}  // namespace vellorin
