#include <array>
#include <atomic>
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
// of that must wait for the rest. A file whose read waits is told not to read
// ahead: the head is all the analysis wants, and the read-ahead a read from
// the device starts (up to megabytes) would take the device's time from the
// other files' heads.
//
// The no-wait read itself starts that read-ahead when the bytes are not in
// memory, before it says so: advice after it comes too late, and a scan
// from a cold cache read three times the bytes so. So while the reads of the
// run wait, a file is told before its first read; the first read that comes
// from memory ends that, and the files after it are read without advice
// until a read waits again. A warm tree with a few cold files advises those
// and about one file after each, not every file after the first.
// Where the file system cannot read without waiting (a network share), the
// time the read took tells; a read that waited unadvised is told after it:
// the slowest devices most need it.
std::atomic<bool> readsWait{false};

// The advice, the reason of a read that failed (errno) kept.
void AdviseRandom(int fd) {
    const int reason = errno;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    errno = reason;
}

// The first read of the file has waited (waited) or come from memory; the
// file was told before it (advised).
void FirstReadWas(int fd, bool waited, bool advised) {
    if (waited) {
        if (!advised) AdviseRandom(fd);
        if (!readsWait.load(std::memory_order_relaxed)) readsWait.store(true, std::memory_order_relaxed);
    } else if (advised) {
        readsWait.store(false, std::memory_order_relaxed);
    }
}

// A short read that reaches the file's size (`end`, as the opened file says)
// met the end of the file: no read is made to find nothing more.
std::optional<std::size_t> ReadFirst(int fd, char* buffer, std::size_t size, std::uint64_t end, bool& waited,
                                     const std::function<void()>& beforeWait) {
    std::size_t total = 0;
    const bool advised = readsWait.load(std::memory_order_relaxed);
    if (advised) AdviseRandom(fd);
#ifdef RWF_NOWAIT
    for (;;) {
        iovec part{buffer + total, size - total};
        const ssize_t n = ::preadv2(fd, &part, 1, -1, RWF_NOWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            total += static_cast<std::size_t>(n);
            if (total < size && (end == 0 || total < end)) continue;
        }
        if (n >= 0) {
            FirstReadWas(fd, false, advised);
            return total;
        }
        if (n < 0 && errno != EAGAIN) break;  // this file system cannot tell: timed below
        waited = true;  // the rest is not in memory
        if (beforeWait) beforeWait();
        FirstReadWas(fd, true, advised);
        const auto rest = ReadUpTo(fd, buffer + total, size - total, end > total ? end - total : 0);
        if (!rest) return std::nullopt;
        return total + *rest;
    }
#endif
    const auto start = std::chrono::steady_clock::now();
    const auto rest = ReadUpTo(fd, buffer + total, size - total, end > total ? end - total : 0);
    waited = std::chrono::steady_clock::now() - start > kDeviceWait;
    FirstReadWas(fd, waited, advised);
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
                       const std::function<void()>& beforeWait, bool describeStreams)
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
    std::size_t asked = FirstReadSize(size_, describeStreams);
    auto size = ReadFirst(file_, head.data(), asked, *size_, waited_, beforeWait);
    if (!size && asked > kFirstReadSize && ::lseek(file_, 0, SEEK_SET) == 0) {
        // A read error past the first block fails only the walk that needs
        // those bytes, as when the file is read a block at a time.
        asked = kFirstReadSize;
        size = ReadFirst(file_, head.data(), asked, *size_, waited_, beforeWait);
    }
    if (size) {
        start_.loaded = *size;
        start_.ended = *size < asked;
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
    return OpenedHead(path, head, {}, describeStreams).Analyse(describeStreams);
}

}  // namespace vellorin
