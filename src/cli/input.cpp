/*
 * Implements a stream buffer that refills its get area with one system read per underflow, over
 * either standard input or a file opened by path. It has a Windows-handle version and a
 * POSIX-descriptor version. An open or read failure is kept as a message in problem_, and
 * underflow then reports end of file so the reader stops. ReadFailure later returns that message,
 * or a plain read error when the stream is bad, to say why. On POSIX a read may first wait briefly
 * and call the waiting callback, and a non-blocking descriptor is waited on rather than treated as
 * failed.
 */
#include "cli/input.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/system_message.h"
using vellorin::platform::SystemMessage;
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vellorin::cli {

#ifdef _WIN32
InputFile::InputFile() : handle_(GetStdHandle(STD_INPUT_HANDLE)) {
    // An empty get area makes the first read call underflow.
    setg(buffer_.data(), buffer_.data(), buffer_.data());
}

InputFile::InputFile(const std::filesystem::path& file) {
    setg(buffer_.data(), buffer_.data(), buffer_.data());
    // A folder cannot be opened this way: the system says why.
    handle_ = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
        problem_ = SystemMessage(GetLastError());
        // With open_ false, underflow ends at once and keeps this message.
        open_ = false;
        return;
    }
    owned_ = true;
}

InputFile::~InputFile() {
    // Only a handle opened here is closed; standard input's is left alone.
    if (owned_) CloseHandle(handle_);
}

InputFile::int_type InputFile::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    HANDLE handle = handle_;
    if (!open_ || handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        // Keeps an earlier open failure's message; otherwise the handle is reported as invalid.
        if (problem_.empty()) problem_ = SystemMessage(ERROR_INVALID_HANDLE);
        return traits_type::eof();
    }
    DWORD got = 0;
    if (!ReadFile(handle, buffer_.data(), static_cast<DWORD>(buffer_.size()), &got, nullptr)) {
        const DWORD code = GetLastError();
        // A pipe whose writer has gone has ended, as a file does.
        if (code != ERROR_BROKEN_PIPE) problem_ = SystemMessage(code);
        return traits_type::eof();
    }
    // Zero bytes read means the input has ended.
    if (got == 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(*gptr());
}

bool InputFile::IsStandardOutput() const { return false; }

bool StandardInputIsTerminal() {
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console handle.
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}
#else
InputFile::InputFile() : fd_(STDIN_FILENO) { setg(buffer_.data(), buffer_.data(), buffer_.data()); }

InputFile::InputFile(const std::filesystem::path& file) {
    setg(buffer_.data(), buffer_.data(), buffer_.data());
    // O_NOCTTY keeps a terminal opened here from becoming the controlling one, and O_CLOEXEC keeps
    // the descriptor out of child processes.
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat info {};
    // Opening a folder read-only can succeed, so fstat checks for one and turns it into EISDIR for
    // strerror below.
    if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        errno = EISDIR;
    }
    if (fd_ < 0) {
        problem_ = std::strerror(errno);
        open_ = false;
        return;
    }
    owned_ = true;
}

InputFile::~InputFile() {
    if (owned_) ::close(fd_);
}

InputFile::int_type InputFile::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!open_) return traits_type::eof();
    for (;;) {
        if (waiting_) {
            // With a callback set, waits up to kWaitBeforeSaying for bytes; on a timeout (poll
            // returns 0) it calls the callback, and the read then blocks as usual.
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(kWaitBeforeSaying.count())) == 0) waiting_();
        }
        const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
        // A read interrupted by a signal is simply retried.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Left non-blocking by whoever started the run: wait for bytes.
            pollfd ready{fd_, POLLIN, 0};
            // Blocks with no timeout until bytes come; an interrupted poll just loops back to the
            // read.
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
                problem_ = std::strerror(errno);
                return traits_type::eof();
            }
            continue;
        }
        if (got < 0) {
            problem_ = std::strerror(errno);
            return traits_type::eof();
        }
        if (got == 0) return traits_type::eof();
        setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
        return traits_type::to_int_type(*gptr());
    }
}

bool InputFile::IsStandardOutput() const {
    struct stat input {};
    struct stat output {};
    // The same device and inode means standard output writes into the file being read; only
    // regular files count, so a shared terminal or pipe does not.
    return open_ && ::fstat(fd_, &input) == 0 && ::fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(input.st_mode) &&
           input.st_dev == output.st_dev && input.st_ino == output.st_ino;
}

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }
#endif

std::optional<std::string> ReadFailure(std::istream& stream) {
    // Only an InputFile buffer carries a system message; any other stream falls back to its bad
    // bit.
    const auto* input = dynamic_cast<const InputFile*>(stream.rdbuf());
    if (input != nullptr && !input->Problem().empty()) return input->Problem();
    if (stream.bad()) return "read error";
    return std::nullopt;
}

}  // namespace vellorin::cli
