// What vellorin-cli reads: standard input (a file's head for "-", or a list
// of names) and the file of names that --files-from gives, each read as its
// bytes come.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

namespace vellorin::cli {

// A stream buffer over standard input or a file opened for reading, read as
// bytes (no translation of line ends). A read gives what has come, without
// waiting for a whole buffer; a descriptor left non-blocking by the parent is
// waited on, never taken for a failure. A failed open or read puts the
// stream in its bad state, and Problem() says why in the system's words.
class InputFile final : public std::streambuf {
public:
    // How long a read waits for bytes before it says so (WhileWaiting).
    static constexpr std::chrono::milliseconds kWaitBeforeSaying{200};

    // The process's standard input.
    InputFile();
    // A file (or a FIFO) opened for reading only; a folder is refused.
    explicit InputFile(const std::filesystem::path& file);
    ~InputFile() override;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    [[nodiscard]] bool IsOpen() const { return open_; }
    [[nodiscard]] const std::string& Problem() const { return problem_; }
    // Whether this is a regular file that standard output writes to too:
    // what is written would be read back. (Windows: never said.)
    [[nodiscard]] bool IsStandardOutput() const;
    // Called when a read has waited kWaitBeforeSaying for bytes that have
    // not come (a list whose writer pauses), so that what is known can be
    // shown meanwhile; nothing (the default) to wait without saying. On
    // Windows a read waits without saying.
    void WhileWaiting(std::function<void()> waiting) { waiting_ = std::move(waiting); }

protected:
    int_type underflow() override;

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = 0;
#endif
    bool owned_ = false;
    bool open_ = true;
    std::function<void()> waiting_;
    std::vector<char> buffer_ = std::vector<char>(64 * 1024);  // not on the caller's stack
    std::string problem_;
};

// Whether the process's standard input is a terminal.
[[nodiscard]] bool StandardInputIsTerminal();

// Why reading a stream failed, in the system's words; nothing when it did not.
[[nodiscard]] std::optional<std::string> ReadFailure(std::istream& stream);

}  // namespace vellorin::cli
