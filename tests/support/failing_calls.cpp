// Preloaded into vellorin-cli by the process tests (LD_PRELOAD): makes the
// system fail where a test asks, and records how standard output is written.
//
//   VELLORIN_ENFILE=TEXT     an open of a path that contains TEXT fails with
//                            ENFILE, as when the system's table of open files
//                            is full (other programs hold them)
//   VELLORIN_EIO=TEXT:OFFSET a read of a file whose path contains TEXT fails
//                            with EIO once it reaches byte OFFSET
//   VELLORIN_WRITES=FILE     each write to standard output adds a line to
//                            FILE: its size, and whether its last byte ends a
//                            line ("line") or not ("cut")
//   VELLORIN_SLOW=TEXT:MS    opening a folder, and the first read of a file,
//                            whose path contains TEXT take MS milliseconds
//                            more, as on a slow share
//   VELLORIN_SLOW_OPEN=TEXT:MS an open of a path that contains TEXT takes MS
//                            milliseconds more, whether it succeeds or not
//   VELLORIN_NO_NOWAIT=1     a read that must not wait (RWF_NOWAIT) fails
//                            with EOPNOTSUPP, as on a file system that cannot
//                            tell (a network share)
//   VELLORIN_ADVICE=FILE     each posix_fadvise adds a line to FILE: the
//                            advised file's path and the advice; each read
//                            of a file too, the path and "read" (or "nowait"
//                            for a read that must not wait)
//   VELLORIN_ENOSPC=TEXT     a write to a file whose path contains TEXT fails
//                            with ENOSPC, as on a full disk
//   VELLORIN_EACCES=TEXT     opening a folder whose path contains TEXT fails
//                            with EACCES, as for a user it is closed to
//   VELLORIN_EROFS=TEXT      opening a file whose path contains TEXT for
//                            writing fails with EROFS (a read-only mount)
//   VELLORIN_STAT_TICK=S     stat gives times in whole ticks of S seconds,
//                            as a file system with a coarse clock does
//   VELLORIN_NO_THREADS=1    starting a thread fails with EAGAIN, as when
//                            the user's limit of processes is reached
#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>
#include <algorithm>

namespace {

constexpr int kMostFds = 4096;
bool failingReads[kMostFds];  // descriptors whose reads fail at eioOffset
bool slowReads[kMostFds];     // descriptors whose first read is slow
bool fullWrites[kMostFds];    // descriptors whose writes find the disk full
off_t eioOffset = -1;

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Whether the path contains the text of the setting, and errno set if so.
bool Fails(const char* setting, const char* path, int error) {
    const char* text = std::getenv(setting);
    if (path == nullptr || text == nullptr || std::strstr(path, text) == nullptr) return false;
    errno = error;
    return true;
}

bool Refused(const char* path, int flags) {
    return Fails("VELLORIN_ENFILE", path, ENFILE) ||
           ((flags & (O_WRONLY | O_RDWR)) != 0 && Fails("VELLORIN_EROFS", path, EROFS));
}

// Whether the path is one to be slow, and sleeps if so.
bool Slow(const char* path, bool sleep, const char* setting_name = "VELLORIN_SLOW") {
    const char* value = std::getenv(setting_name);
    if (path == nullptr || value == nullptr) return false;
    const std::string setting(value);
    const auto colon = setting.rfind(':');
    if (colon == std::string::npos || std::strstr(path, setting.substr(0, colon).c_str()) == nullptr) return false;
    if (sleep) {
        const long ms = std::atol(setting.c_str() + colon + 1);
        timespec pause{ms / 1000, (ms % 1000) * 1000000};
        while (nanosleep(&pause, &pause) != 0) {
        }
    }
    return true;
}

void SlowFirstRead(int fd) {
    if (fd < 0 || fd >= kMostFds || !slowReads[fd]) return;
    slowReads[fd] = false;
    timespec pause{};
    const char* value = std::getenv("VELLORIN_SLOW");
    const std::string setting(value != nullptr ? value : "");
    const long ms = std::atol(setting.c_str() + setting.rfind(':') + 1);
    pause = {ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

int Opened(const char* path, int fd) {
    if (fd < 0 || fd >= kMostFds) return fd;
    failingReads[fd] = false;
    slowReads[fd] = Slow(path, false);
    const char* full = std::getenv("VELLORIN_ENOSPC");
    fullWrites[fd] = path != nullptr && full != nullptr && std::strstr(path, full) != nullptr;
    const char* value = std::getenv("VELLORIN_EIO");
    if (path == nullptr || value == nullptr) return fd;
    const std::string setting(value);
    const auto colon = setting.rfind(':');
    if (colon != std::string::npos && std::strstr(path, setting.substr(0, colon).c_str()) != nullptr) {
        failingReads[fd] = true;
        eioOffset = std::atoll(setting.c_str() + colon + 1);
    }
    return fd;
}

// Whether a read of size bytes at `at` (or where the descriptor stands)
// reaches the failing offset.
bool Fails(int fd, off_t at, std::size_t size) {
    if (fd < 0 || fd >= kMostFds || !failingReads[fd]) return false;
    if (at < 0) at = ::lseek(fd, 0, SEEK_CUR);
    if (at + static_cast<off_t>(size) <= eioOffset) return false;
    errno = EIO;
    return true;
}

void LogCall(int fd, const std::string& what) {
    const char* log = std::getenv("VELLORIN_ADVICE");
    if (log == nullptr) return;
    char path[4096] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
    if (n > 0 && std::strcmp(path, log) == 0) return;
    if (std::FILE* file = std::fopen(log, "a")) {
        std::fprintf(file, "%s %s\n", n > 0 ? path : "?", what.c_str());
        std::fclose(file);
    }
}

void LogAdvice(int fd, int advice) { LogCall(fd, std::to_string(advice)); }

bool DiskFull(int fd) {
    if (fd < 0 || fd >= kMostFds || !fullWrites[fd]) return false;
    errno = ENOSPC;
    return true;
}

// Times in whole ticks, where a test asks for a coarse clock.
int Coarse(int result, struct stat* info) {
    const char* tick = std::getenv("VELLORIN_STAT_TICK");
    if (result != 0 || tick == nullptr || info == nullptr) return result;
    const long seconds = std::max(std::atol(tick), 1L);
    for (timespec* time : {&info->st_mtim, &info->st_ctim}) {
        time->tv_sec -= time->tv_sec % seconds;
        time->tv_nsec = 0;
    }
    return result;
}

mode_t ModeOf(int flags, va_list args) { return (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0; }

// An open of the path as the settings ask: slow, refused, or made by `call`.
template <typename Call>
int Open(const char* path, int flags, Call call) {
    Slow(path, true, "VELLORIN_SLOW_OPEN");
    if (Refused(path, flags)) return -1;
    return Opened(path, call());
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return Open(path, flags, [&] { return Next<int (*)(const char*, int, ...)>("open")(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return Open(path, flags, [&] { return Next<int (*)(const char*, int, ...)>("open64")(path, flags, mode); });
}

int openat(int folder, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    return Open(path, flags, [&] { return Next<int (*)(int, const char*, int, ...)>("openat")(folder, path, flags, mode); });
}

DIR* opendir(const char* path) {
    Slow(path, true);
    if (Fails("VELLORIN_EACCES", path, EACCES)) return nullptr;
    return Next<DIR* (*)(const char*)>("opendir")(path);
}

ssize_t read(int fd, void* buffer, std::size_t size) {
    LogCall(fd, "read");
    SlowFirstRead(fd);
    if (Fails(fd, -1, size)) return -1;
    return Next<ssize_t (*)(int, void*, std::size_t)>("read")(fd, buffer, size);
}

ssize_t preadv2(int fd, const iovec* parts, int count, off_t at, int flags) {
    std::size_t size = 0;
    for (int i = 0; i < count; ++i) size += parts[i].iov_len;
    LogCall(fd, (flags & RWF_NOWAIT) != 0 ? "nowait" : "read");
    if ((flags & RWF_NOWAIT) != 0 && std::getenv("VELLORIN_NO_NOWAIT") != nullptr) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (slowReads[fd >= 0 && fd < kMostFds ? fd : 0] && (flags & RWF_NOWAIT) != 0) {
        errno = EAGAIN;  // not in memory: the read that follows waits
        return -1;
    }
    SlowFirstRead(fd);
    if (Fails(fd, at, size)) return -1;
    return Next<ssize_t (*)(int, const iovec*, int, off_t, int)>("preadv2")(fd, parts, count, at, flags);
}

int posix_fadvise(int fd, off_t at, off_t size, int advice) {
    LogAdvice(fd, advice);
    return Next<int (*)(int, off_t, off_t, int)>("posix_fadvise")(fd, at, size, advice);
}

int posix_fadvise64(int fd, off64_t at, off64_t size, int advice) {
    LogAdvice(fd, advice);
    return Next<int (*)(int, off64_t, off64_t, int)>("posix_fadvise64")(fd, at, size, advice);
}

int stat(const char* path, struct stat* info) {
    return Coarse(Next<int (*)(const char*, struct stat*)>("stat")(path, info), info);
}

ssize_t pwrite(int fd, const void* data, std::size_t size, off_t at) {
    if (DiskFull(fd)) return -1;
    return Next<ssize_t (*)(int, const void*, std::size_t, off_t)>("pwrite")(fd, data, size, at);
}

ssize_t pwrite64(int fd, const void* data, std::size_t size, off64_t at) {
    if (DiskFull(fd)) return -1;
    return Next<ssize_t (*)(int, const void*, std::size_t, off64_t)>("pwrite64")(fd, data, size, at);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*), void* argument) {
    if (std::getenv("VELLORIN_NO_THREADS") != nullptr) return EAGAIN;
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    return Next<Create>("pthread_create")(thread, attributes, body, argument);
}

ssize_t write(int fd, const void* data, std::size_t size) {
    if (DiskFull(fd)) return -1;
    const ssize_t written = Next<ssize_t (*)(int, const void*, std::size_t)>("write")(fd, data, size);
    const char* log = std::getenv("VELLORIN_WRITES");
    if (fd == STDOUT_FILENO && log != nullptr && written > 0) {
        if (std::FILE* file = std::fopen(log, "a")) {
            const bool line = static_cast<const char*>(data)[written - 1] == '\n';
            std::fprintf(file, "%zd %s\n", written, line ? "line" : "cut");
            std::fclose(file);
        }
    }
    return written;
}

}  // extern "C"
