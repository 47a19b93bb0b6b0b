// Where vellorin-cli writes: standard output and standard error, with every
// write checked. A write that fails (a full disk, a closed pipe) is never
// taken for one that succeeded.
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace vellorin::cli {

// A write that did not reach its destination. what() is the system's reason.
class OutputFailed : public std::runtime_error {
public:
    OutputFailed(std::string stream, const std::string& reason)
        : std::runtime_error(reason), stream_(std::move(stream)) {}
    // "standard output" or "standard error".
    [[nodiscard]] const std::string& Stream() const { return stream_; }

private:
    std::string stream_;
};

enum class StandardStream { output, error };

// A stream buffer over the process's standard output or standard error.
// Writes go straight to the descriptor (on Windows, the handle) when the
// buffer fills or on a flush; a piece larger than the buffer goes out in
// one write of its own, so a block that ends at a line's end is never cut
// in two. A stream that is not ready to take more (a non-blocking pipe) is
// waited on, never dropped. A failed write puts the stream in its bad
// state, and Problem() says why.
class StandardOutput final : public std::streambuf {
public:
    explicit StandardOutput(StandardStream which);
    ~StandardOutput() override;
    StandardOutput(const StandardOutput&) = delete;
    StandardOutput& operator=(const StandardOutput&) = delete;

    [[nodiscard]] const std::string& Problem() const { return problem_; }
    [[nodiscard]] bool BrokenPipe() const { return brokenPipe_; }
    // Whether the reader of a pipe has gone, without writing to it.
    [[nodiscard]] bool ReaderGone();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    bool WriteAll(const char* data, std::size_t size);

    StandardStream which_;
    std::vector<char> buffer_ = std::vector<char>(64 * 1024);  // not on the caller's stack
    std::string problem_;
    bool brokenPipe_ = false;
};

// Whether the process's standard output is a terminal.
[[nodiscard]] bool StandardOutputIsTerminal();
// Whether standard output is a file (on Windows, one on a disk).
[[nodiscard]] bool StandardOutputIsFile();

// Flushes the stream and throws OutputFailed when anything written to it
// since it was made did not arrive. `name` names the stream in the error.
void CheckedFlush(std::ostream& stream, const char* name);

// Whether the stream's reader has gone (a pipe whose reading end was
// closed); false for anything that cannot tell.
[[nodiscard]] bool ReaderGone(std::ostream& stream);

// Whether the stream's write failed because the reader of its pipe had gone.
[[nodiscard]] bool IsBrokenPipe(std::ostream& stream);

// The reason a stream's write failed, in the system's words.
[[nodiscard]] std::string WriteProblem(std::ostream& stream);

// Ends the process the way a write to a closed pipe does by default (by
// SIGPIPE), when that signal is not ignored; returns when it is.
void EndAsBrokenPipeUnlessIgnored();

// A standard output or error that was closed before the run keeps its
// number: the null device, opened for reading only, stands there, so every
// write to it still fails ("Bad file descriptor") and no file the run opens
// takes its place. Called first thing. False when standard input was closed:
// it is never read, whatever file the run opens later takes its number (a
// run with few descriptors may use that one).
[[nodiscard]] bool HoldClosedStandardStreams();

}  // namespace vellorin::cli
