#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "sources/cant_open.h"
#include "sources/file_head.h"
#include "sources/file_kind.h"
#include "sources/posix_descriptor.h"

namespace vellorin {
namespace {

using files::CantOpen;
using files::KindOf;
using files::OpenForReading;
using files::ReadUpTo;
using files::TypeOf;

// Reads up to size bytes from the start of the file as ReadUpTo does, and
// says whether the read waited for the device: what the page cache holds is
// read without waiting first (RWF_NOWAIT), and a read that comes back short
// of that must wait for the rest. Then the kernel is told, for this file
// before the read that waits, not to read ahead: the head is all the
// analysis wants, and the read-ahead a read from the device starts (up to
// megabytes) would take the device's time from the other files' heads.
// Each file is told by its own read: a file served from memory is never
// told, however many files of the run waited before it. Where the file
// system cannot read without waiting (a network share), the time the read
// took tells, and a read that waited is told the same after it: the slowest
// devices most need it.
//
// The advice of a read that waits, the reason of a read that failed
// (errno) kept.
void ReadWaits(int fd) {
    const int reason = errno;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    errno = reason;
}

std::optional<std::size_t> ReadFirst(int fd, char* buffer, std::size_t size, bool& waited,
                                     const std::function<void()>& beforeWait) {
    std::size_t total = 0;
#ifdef RWF_NOWAIT
    for (;;) {
        iovec part{buffer + total, size - total};
        const ssize_t n = ::preadv2(fd, &part, 1, -1, RWF_NOWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            total += static_cast<std::size_t>(n);
            if (total < size) continue;
        }
        if (n == 0 || total == size) return total;
        if (n < 0 && errno != EAGAIN) break;  // this file system cannot tell: timed below
        waited = true;  // the rest is not in memory
        if (beforeWait) beforeWait();
        ReadWaits(fd);
        const auto rest = ReadUpTo(fd, buffer + total, size - total);
        if (!rest) return std::nullopt;
        return total + *rest;
    }
#endif
    const auto start = std::chrono::steady_clock::now();
    const auto rest = ReadUpTo(fd, buffer + total, size - total);
    waited = std::chrono::steady_clock::now() - start > kDeviceWait;
    if (waited) ReadWaits(fd);
    if (!rest) return std::nullopt;
    return total + *rest;
}

// The rest of the opened file's head, read on from the descriptor.
class DescriptorSource final : public HeadSource {
public:
    explicit DescriptorSource(int fd) : fd_(fd) {}

    std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) {
                read_ += static_cast<std::size_t>(n);
                return static_cast<std::size_t>(n);
            }
            if (errno != EINTR) {
                error_ = errno;
                return std::nullopt;
            }
        }
    }
    [[nodiscard]] std::string Problem() const override { return std::strerror(error_); }
    // The bytes this source has given.
    [[nodiscard]] std::uint64_t Given() const { return read_; }

private:
    int fd_;
    int error_ = 0;
    std::uint64_t read_ = 0;
};

}  // namespace

OpenedHead::OpenedHead(NativePath path, std::span<char, kAnalysisBufferSize> head,
                       const std::function<void()>& beforeWait)
    : file_(OpenForReading(path)), start_{head} {
    if (file_ < 0) {
        failed_ = CantOpen(std::strerror(errno));
        return;
    }
    struct stat info {};
    if (::fstat(file_, &info) != 0) {
        failed_ = CantOpen(std::strerror(errno));
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        failed_ = CantOpen("not a regular file (" + std::string(KindOf(TypeOf(info.st_mode))) + ")");
        return;
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
    if (const auto size = ReadFirst(file_, head.data(), kFirstReadSize, waited_, beforeWait)) {
        start_.loaded = *size;
        start_.ended = *size < kFirstReadSize;
    } else {
        failed_ = CantOpen(std::strerror(errno));
    }
}

OpenedHead::~OpenedHead() {
    if (file_ >= 0) ::close(file_);
}

AnalysisResult OpenedHead::Analyse(bool describeStreams) {
    if (failed_) return std::move(*failed_);
    DescriptorSource source(file_);
    AnalysisResult result = AnalyseHead(source, start_, kFirstReadSize, describeStreams);
    // A size the bytes read go past is not the file's: a file of /proc
    // says 0 and gives more.
    if (size_ && start_.loaded + source.Given() <= *size_) result.fileSize = size_;
    return result;
}

AnalysisResult AnalysePath(NativePath path, bool describeStreams) {
    std::array<char, kAnalysisBufferSize> head;  // only what is read is looked at
    return OpenedHead(path, head).Analyse(describeStreams);
}

}  // namespace vellorin
