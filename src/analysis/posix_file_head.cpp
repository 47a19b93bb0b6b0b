/*
 * Reads file heads on POSIX systems. Each entry point opens the path with OpenForReading and uses
 * fstat to check that it is a regular file before reading anything. AnalysePath hands a
 * DescriptorSource to AnalyseHead and turns a failed read into a can't-open result carrying
 * strerror text. ReadFileHead fills a caller's buffer, and ReadWholeFile reads a whole file up to
 * a byte limit. FileDescriptor closes the descriptor when each call returns.
 */
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "analysis/file_head.h"

namespace vellorin {
namespace {

// Owns one descriptor and closes it on scope exit; a negative value from a failed open is held but
// never closed. Copying is deleted so no descriptor can be closed twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }

private:
    int fd_;
};

// Opens the path for reading only. O_NONBLOCK keeps the open of a FIFO
// without a writer from waiting; callers turn such paths away by their type
// before any read.
int OpenForReading(NativePath path) { return ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }

// Names the kind of a non-regular file for the reason text of results; any other mode falls to the
// generic text.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "not a regular file";
}

// Reads until the buffer is full or the file ends; nothing on a read error.
std::optional<std::size_t> ReadUpTo(int fd, char* buffer, std::size_t size) {
    std::size_t total = 0;
    // A read may return fewer bytes than asked, so it loops: EINTR retries and 0 means end of
    // file. Example: size 4096 and a 3-byte file give one read of 3, then 0, returning 3.
    while (total < size) {
        const ssize_t n = ::read(fd, buffer + total, size - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    return total;
}

// The file read from where the last read ended.
class DescriptorSource final : public HeadSource {
public:
    explicit DescriptorSource(int fd) : fd_(fd) {}
    // A single read, retried only on EINTR; a short count or 0 is returned as it is, and
    // AnalyseHead decides whether to ask again. The errno of a failure is kept for Error.
    std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) {
                error_ = errno;
                return std::nullopt;
            }
        }
    }
    [[nodiscard]] int Error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

// Sets only the can't-open message and the reason text on a fresh result.
AnalysisResult CantOpen(std::string why) {
    AnalysisResult result;
    result.message = kCantOpenFile;
    result.whyNotOpened = std::move(why);
    return result;
}

}  // namespace

AnalysisResult AnalysePath(NativePath path, bool describeStreams) {
    const FileDescriptor file(OpenForReading(path));
    // errno is read straight after the failed open, before another call can change it.
    if (file.get() < 0) return CantOpen(std::strerror(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return CantOpen(std::strerror(errno));
    // Refused before any read, so a FIFO or device that was opened without blocking is never read
    // from.
    if (!S_ISREG(info.st_mode)) return CantOpen(std::string("not a regular file (") + KindOf(info.st_mode) + ")");
    DescriptorSource source(file.get());
    auto result = AnalyseHead(source, kFirstReadSize, describeStreams);
    // No result from AnalyseHead means a read failed; the errno kept by the source gives the
    // reason.
    return result ? std::move(*result) : CantOpen(std::strerror(source.Error()));
}

std::optional<std::size_t> ReadFileHead(NativePath path, std::span<char> buffer) {
    const FileDescriptor file(OpenForReading(path));
    if (file.get() < 0) return std::nullopt;

    struct stat info {};
    // Any failure, including a non-regular file, yields no value rather than a count.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return ReadUpTo(file.get(), buffer.data(), buffer.size());
}

WholeFile ReadWholeFile(NativePath path, std::size_t limit) {
    WholeFile result;
    const FileDescriptor file(OpenForReading(path));
    if (file.get() < 0) {
        result.missing = errno == ENOENT;
        result.problem = std::strerror(errno);
        return result;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        result.problem = std::strerror(errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.problem = std::string("not a regular file (") + KindOf(info.st_mode) + ")";
        return result;
    }
    // limit >> 20 shows the limit in whole MiB: 16777216 gives 16.
    const std::string tooLarge = "larger than " + std::to_string(limit >> 20) + " MiB";
    // A file already over the limit is refused before any memory is taken for it.
    if (static_cast<std::uint64_t>(info.st_size) > limit) {
        result.problem = tooLarge;
        return result;
    }
    // The size is only a first guess: the file may grow while it is read.
    // One byte more than the limit tells a file that grew past it.
    std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t total = 0;
    // ReadUpTo stops short only at end of file, so a partly filled buffer holds the whole file. A
    // full buffer may mean more data, so the buffer grows, doubled but capped at limit + 1.
    // Example: limit 10, st_size 4, and the file has grown to 12: buffer 5, read 5; grow to 10,
    // read 5; grow to 11, read 1; total 11 > 10 gives the too-large problem.
    for (;;) {
        const auto n = ReadUpTo(file.get(), bytes.data() + total, bytes.size() - total);
        if (!n) {
            // errno still holds the error of the failed read, because ReadUpTo returns at once on
            // it.
            result.problem = std::strerror(errno);
            return result;
        }
        total += *n;
        if (total < bytes.size()) break;
        if (total > limit) {
            result.problem = tooLarge;
            return result;
        }
        bytes.resize(std::min(bytes.size() * 2, limit + 1));
    }
    // Cut to the bytes actually read, which drops the spare byte.
    bytes.resize(total);
    result.bytes = std::move(bytes);
    return result;
}

}  // namespace vellorin
