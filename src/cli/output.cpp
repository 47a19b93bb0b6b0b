/*
 * Buffers text for standard output or standard error in a 64 KiB streambuf and writes it with
 * loops that retry partial and interrupted writes. The first failure is kept in problem_, and from
 * then on every flush fails without writing, so the stream stays bad. The free functions reach
 * that state through the stream's rdbuf with dynamic_cast; any other streambuf gets false or a
 * generic reason. Alongside sit checks on what standard output is, the step that holds closed
 * standard descriptors, and ending by SIGPIPE.
 */
#include "cli/output.h"

#ifdef _WIN32
#include "platform/system_message.h"
using vellorin::platform::SystemMessage;
#endif

#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vellorin::cli {

StandardOutput::StandardOutput(StandardStream which) : which_(which) {
    // The whole buffer is the put area; the stream writes into it directly until it is full.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

// Flushes what is left; a failure here is only kept in problem_, since a destructor does not
// throw.
StandardOutput::~StandardOutput() { sync(); }

StandardOutput::int_type StandardOutput::overflow(int_type c) {
    // Called when the put area is full: it is emptied first, then c is stored at its start. An eof
    // c only flushes.
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

// A piece that fits is copied in. Otherwise the buffer is flushed; a piece at least the buffer's
// size then goes out in its own write. A smaller piece is copied into the now empty buffer: with
// 60 KiB held and 10 KiB coming, 60 KiB is written and 10 KiB copied. Returning 0 makes the stream
// bad.
std::streamsize StandardOutput::xsputn(const char* data, std::streamsize size) {
    const auto n = static_cast<std::size_t>(size);
    if (n > static_cast<std::size_t>(epptr() - pptr())) {
        if (sync() != 0) return 0;
        if (n >= buffer_.size()) return WriteAll(data, n) ? size : 0;
    }
    std::memcpy(pptr(), data, n);
    pbump(static_cast<int>(n));
    return size;
}

int StandardOutput::sync() {
    const auto size = static_cast<std::size_t>(pptr() - pbase());
    // The put area is reset before the check, so buffered bytes are dropped even on failure and
    // later writes still find room.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    // What failed once stays failed: nothing after a lost block is written.
    if (!problem_.empty()) return -1;
    return WriteAll(buffer_.data(), size) ? 0 : -1;
}

#ifdef _WIN32
bool StandardOutput::WriteAll(const char* data, std::size_t size) {
    if (!problem_.empty()) return false;
    HANDLE handle = GetStdHandle(which_ == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    while (size > 0) {
        // WriteFile takes a DWORD length, so each call asks for at most 1 MiB; a 3 MiB block takes
        // at least three calls.
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
        DWORD written = 0;
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !WriteFile(handle, data, asked, &written, nullptr)) {
            const DWORD code = handle == nullptr || handle == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : GetLastError();
            brokenPipe_ = code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE;
            problem_ = SystemMessage(code);
            return false;
        }
        // A write that succeeds but moves nothing is a failure, else the loop would never end.
        if (written == 0) {
            problem_ = SystemMessage(ERROR_WRITE_FAULT);
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// On Windows the reader's state is not looked at here.
bool StandardOutput::ReaderGone() { return false; }
#else
bool StandardOutput::WriteAll(const char* data, std::size_t size) {
    if (!problem_.empty()) return false;
    const int fd = which_ == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO;
    while (size > 0) {
        // write may take fewer bytes than asked; the loop sends the rest.
        const ssize_t n = ::write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking reader's pipe is full: wait until it takes more.
            pollfd ready{fd, POLLOUT, 0};
            // A poll interrupted by a signal just goes round again.
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
                problem_ = std::strerror(errno);
                return false;
            }
            continue;
        }
        // A write that returned 0 has no errno, so it is reported as EIO.
        const int error = n < 0 ? errno : EIO;
        brokenPipe_ = error == EPIPE;
        problem_ = std::strerror(error);
        return false;
    }
    return true;
}

bool StandardOutput::ReaderGone() {
    const int fd = which_ == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO;
    // No events are asked for and the timeout is 0: poll returns at once, and POLLERR is reported
    // whatever was asked.
    pollfd state{fd, 0, 0};
    // A pipe whose reading end is closed reports an error to its writer.
    if (::poll(&state, 1, 0) == 1 && (state.revents & POLLERR) != 0) {
        brokenPipe_ = true;
        // Setting problem_ makes every later flush fail without writing.
        if (problem_.empty()) problem_ = std::strerror(EPIPE);
        return true;
    }
    return false;
}
#endif

void CheckedFlush(std::ostream& stream, const char* name) {
    // flush runs sync; a -1 there sets badbit, and the check throws with the stream's name and the
    // kept reason.
    stream.flush();
    if (!stream) throw OutputFailed(name, WriteProblem(stream));
}

bool ReaderGone(std::ostream& stream) {
    // Streams over other buffers cannot tell, so they answer false.
    auto* output = dynamic_cast<StandardOutput*>(stream.rdbuf());
    return output != nullptr && output->ReaderGone();
}

bool IsBrokenPipe(std::ostream& stream) {
    const auto* output = dynamic_cast<const StandardOutput*>(stream.rdbuf());
    return output != nullptr && output->BrokenPipe();
}

std::string WriteProblem(std::ostream& stream) {
    const auto* output = dynamic_cast<const StandardOutput*>(stream.rdbuf());
    if (output != nullptr && !output->Problem().empty()) return output->Problem();
    return "write error";
}

#ifdef _WIN32
bool StandardOutputIsTerminal() {
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console handle.
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool StandardOutputIsFile() { return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_DISK; }
#else
bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

bool StandardOutputIsFile() {
    struct stat info {};
    // Only a regular file counts; pipes, terminals and devices do not.
    return ::fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode);
}
#endif

bool HoldClosedStandardStreams() {
#ifdef _WIN32
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    return in != nullptr && in != INVALID_HANDLE_VALUE;
#else
    // Standard input is looked at before anything is opened: the number of
    // a closed one is the first a file opened here would take.
    const bool inputOpen = ::fcntl(STDIN_FILENO, F_GETFD) >= 0 || errno != EBADF;
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        // fcntl fails with EBADF only for a closed number; any other outcome counts as open and is
        // left alone.
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // open takes the lowest free number, which for a closed descriptor is most often that one;
        // otherwise dup2 puts the null device there.
        const int null = ::open("/dev/null", O_RDONLY | O_NOCTTY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    return inputOpen;
#endif
}

void EndAsBrokenPipeUnlessIgnored() {
#ifndef _WIN32
    struct sigaction current {};
    // sigaction with a null new action only reads the current one; with a handler installed or the
    // signal ignored, the call returns without raising.
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        ::raise(SIGPIPE);
    }
#endif
}

}  // namespace vellorin::cli
