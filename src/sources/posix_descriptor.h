// What the POSIX readers of files share: a descriptor closed with its
// owner, the one way files are opened (paths of any length), the type of a
// file's mode, and a read that goes on until the buffer is full.
#pragma once

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sources/file_head.h"

namespace vellorin::files {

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

// Opens a path of any length: one longer than the system takes in a call
// (PATH_MAX, a tree deeper than that) is cut at separators into pieces it
// takes, each folder on the way opened relative to the one before (openat)
// and closed once the next is open. Such a walk holds one descriptor beside
// the one it opens, and one walk runs at a time in the process, so a run
// keeps one descriptor in its budget for it; a shorter path is one open.
inline int OpenAnyLength(const char* path, int flags) {
    const std::size_t length = std::strlen(path);
    if (length < PATH_MAX) return ::open(path, flags);
#ifdef O_PATH
    constexpr int kFolderOnTheWay = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    constexpr int kFolderOnTheWay = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    static std::mutex oneWalkAtATime;
    const std::lock_guard lock(oneWalkAtATime);
    int folder = AT_FDCWD;
    std::size_t at = 0;
    char piece[PATH_MAX];
    while (length - at >= PATH_MAX) {
        // The longest piece that ends at a separator and fits.
        std::size_t end = at + PATH_MAX - 1;
        while (end > at && path[end] != '/') --end;
        int next = -1;
        if (end == at) {
            errno = ENAMETOOLONG;  // one name longer than a path
        } else {
            std::memcpy(piece, path + at, end - at);
            piece[end - at] = '\0';
            next = ::openat(folder, piece, kFolderOnTheWay);
        }
        const int reason = errno;
        if (folder != AT_FDCWD) ::close(folder);
        if (next < 0) {
            errno = reason;
            return -1;
        }
        folder = next;
        // The next piece begins past the whole run of separators: one that
        // began with a separator would name a path from the root.
        at = end + 1;
        while (path[at] == '/') ++at;
    }
    // A path that ends in separators names the folder reached.
    const int fd = ::openat(folder, path[at] == '\0' ? "." : path + at, flags);
    const int reason = errno;
    if (folder != AT_FDCWD) ::close(folder);
    errno = reason;
    return fd;
}

// Opens the path for reading only. O_NONBLOCK keeps the open of a FIFO
// without a writer from waiting; callers turn such paths away by their type
// before any read.
inline int OpenForReading(NativePath path) { return OpenAnyLength(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }

// stat(2) for a path of any length; false, with errno, when it fails.
inline bool StatAnyLength(const char* path, struct stat& info) {
    if (std::strlen(path) < PATH_MAX) return ::stat(path, &info) == 0;
#ifdef O_PATH
    const int fd = OpenAnyLength(path, O_PATH | O_CLOEXEC);
#else
    const int fd = OpenAnyLength(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
    if (fd < 0) return false;
    const bool statted = ::fstat(fd, &info) == 0;
    const int reason = errno;
    ::close(fd);
    errno = reason;
    return statted;
}

inline std::filesystem::file_type TypeOf(mode_t mode) {
    using std::filesystem::file_type;
    if (S_ISREG(mode)) return file_type::regular;
    if (S_ISDIR(mode)) return file_type::directory;
    if (S_ISFIFO(mode)) return file_type::fifo;
    if (S_ISSOCK(mode)) return file_type::socket;
    if (S_ISCHR(mode)) return file_type::character;
    if (S_ISBLK(mode)) return file_type::block;
    if (S_ISLNK(mode)) return file_type::symlink;
    return file_type::unknown;
}

// Reads until the buffer is full or the file ends; nothing on a read error.
// Given the file's size (`end`, not 0), a read that reaches it is the end.
inline std::optional<std::size_t> ReadUpTo(int fd, char* buffer, std::size_t size, std::uint64_t end = 0) {
    std::size_t total = 0;
    while (total < size) {
        const ssize_t n = ::read(fd, buffer + total, size - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
        if (end != 0 && total >= end) break;
    }
    return total;
}

}  // namespace vellorin::files
