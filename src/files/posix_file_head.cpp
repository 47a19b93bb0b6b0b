#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "files/file_head.h"
#include "files/file_kind.h"
#include "files/opened_source.h"
#include "files/posix_descriptor.h"

namespace vellorin {
namespace {

using files::CantOpen;
using files::FileDescriptor;
using files::KindOf;
using files::OpenForReading;
using files::ReadUpTo;
using files::TypeOf;


// Reads up to size bytes from the start of the file as ReadUpTo does, and
// says whether the read waited for the device: what the page cache holds is
// read without waiting first (RWF_NOWAIT), and a read that comes back short
// of that must wait for the rest. Where the file system cannot read so, the
// time the read took tells.
std::optional<std::size_t> ReadFirst(int fd, char* buffer, std::size_t size, bool& waited) {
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
        const auto rest = ReadUpTo(fd, buffer + total, size - total);
        if (!rest) return std::nullopt;
        return total + *rest;
    }
#endif
    const auto start = std::chrono::steady_clock::now();
    const auto rest = ReadUpTo(fd, buffer + total, size - total);
    waited = std::chrono::steady_clock::now() - start > kDeviceWait;
    if (!rest) return std::nullopt;
    return total + *rest;
}

// The opened file's bytes, read on from the descriptor.
class DescriptorSource final : public files::OpenedSource {
public:
    DescriptorSource(std::string_view first, int fd) : OpenedSource(first), fd_(fd) {}
    [[nodiscard]] int Error() const { return error_; }

private:
    std::optional<std::size_t> ReadOn(char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) {
                error_ = errno;
                return std::nullopt;
            }
        }
    }

    int fd_;
    int error_ = 0;
};

}  // namespace

OpenedHead::OpenedHead(NativePath path) : file_(OpenForReading(path)) {
    if (file_ < 0) {
        outOfDescriptors_ = errno == EMFILE || errno == ENFILE;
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
    // Read only what is asked for: the head is all the analysis wants, and
    // the read-ahead a first read starts (up to megabytes) would take the
    // device's time from the other files' heads.
    ::posix_fadvise(file_, 0, 0, POSIX_FADV_RANDOM);
    if (const auto size = ReadFirst(file_, first_, sizeof first_, waited_)) {
        firstSize_ = *size;
    } else {
        failed_ = CantOpen(std::strerror(errno));
    }
}

OpenedHead::~OpenedHead() {
    if (file_ >= 0) ::close(file_);
}

AnalysisResult OpenedHead::Analyse(bool describeStreams) {
    if (failed_) return std::move(*failed_);
    DescriptorSource source(std::string_view(first_, firstSize_), file_);
    auto result = AnalyseHead(source, kFirstReadSize, describeStreams);
    return result ? std::move(*result) : CantOpen(std::strerror(source.Error()));
}

AnalysisResult AnalysePath(NativePath path, bool describeStreams) { return OpenedHead(path).Analyse(describeStreams); }

std::optional<std::size_t> ReadFileHead(NativePath path, std::span<char> buffer) {
    const FileDescriptor file(OpenForReading(path));
    if (file.get() < 0) return std::nullopt;

    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return ReadUpTo(file.get(), buffer.data(), buffer.size());
}

}  // namespace vellorin
