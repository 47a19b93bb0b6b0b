// What the POSIX readers of files share: a descriptor closed with its
// owner, the one way files are opened, the type of a file's mode, and a read
// that goes on until the buffer is full.
#pragma once

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/file_head.h"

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

// Opens the path for reading only. O_NONBLOCK keeps the open of a FIFO
// without a writer from waiting; callers turn such paths away by their type
// before any read.
inline int OpenForReading(NativePath path) { return ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }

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
inline std::optional<std::size_t> ReadUpTo(int fd, char* buffer, std::size_t size) {
    std::size_t total = 0;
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

}  // namespace vellorin::files
