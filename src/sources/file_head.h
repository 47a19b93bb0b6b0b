// Reading the head of a file, and analysing a file by its path.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "analysis/avi_header_walk.h"
#include "sources/head.h"

namespace vellorin {

// A path in the system's own form, ended by a NUL: UTF-16 on Windows, bytes
// elsewhere. Taking it rather than a path object keeps the path library out
// of programs that have no other use for it.
using NativePath = const std::filesystem::path::value_type*;

// How much of a file the analysis reads first: the stream headers of real
// files end within it (files written ready for the OpenDML extension pad
// each stream's headers for an index, which takes the header list past
// 8 KiB). More is read only when the walk asks for it.
inline constexpr std::size_t kFirstReadSize = 16384;

// How much the first read of a file of `size` bytes (as the opened file
// says) asks for. A walk that describes the streams looks at every top-level
// chunk that starts within the window, so it reads a file that ends inside
// the window to its end: such a file is read whole at once, one byte past
// its size to meet its end, not in a first block, the rest and a read that
// finds nothing. The walk for the text alone ends with the stream headers,
// within the first block.
[[nodiscard]] inline std::size_t FirstReadSize(std::optional<std::uint64_t> size, bool describeStreams) {
    if (describeStreams && size && *size > 0 && *size < kAnalysisBufferSize) {
        return static_cast<std::size_t>(*size) + 1;
    }
    return kFirstReadSize;
}

// A first read that takes longer than this waited for the device, where the
// system cannot say whether the bytes were in memory: reads from memory take
// microseconds.
inline constexpr std::chrono::microseconds kDeviceWait{500};

// A file opened for reading only, with its first block read into the head
// buffer the walk then uses: the reading half of AnalysePath on its own, so
// that many files can be read at once by threads that wait on the device
// while fewer threads analyse. The file is turned away unless it is a
// regular file, looked at on the opened file itself, so a path swapped for a
// pipe or a device after a listing showed a regular file is never read.
// Never creates or changes a file, and never waits on a pipe or device. The
// file is closed with the object; the buffer must outlive it.
class OpenedHead final : public sources::Head {
public:
    // beforeWait, when given, is called when the first read is about to wait
    // on the device, where the system says so before it waits. The first
    // read is sized for the walk Analyse will make (describeStreams).
    OpenedHead(NativePath path, std::span<char, kAnalysisBufferSize> head,
               const std::function<void()>& beforeWait = {}, bool describeStreams = false);
    ~OpenedHead() override;
    OpenedHead(const OpenedHead&) = delete;
    OpenedHead& operator=(const OpenedHead&) = delete;

    // The walk over the head, reading on from the file into the same buffer
    // when it asks; kCantOpenFile, and why, when the file could not be
    // opened or read.
    [[nodiscard]] AnalysisResult Analyse(bool describeStreams) override;

    // Whether the first read had to wait for the device: its bytes were not
    // in memory (where the system says so), or it took longer than a read
    // from memory does.
    [[nodiscard]] bool Waited() const override { return waited_; }

private:
#ifdef _WIN32
    void* file_;  // a HANDLE
#else
    int file_;
#endif
    HeadStart start_;
    std::optional<AnalysisResult> failed_;  // why it could not be opened or read
    std::optional<std::uint64_t> size_;     // the file's size, as the opened file says
    bool waited_ = false;
};

// Reads the head of the file as the walk needs it and walks it;
// kCantOpenFile when it cannot be read. With describeStreams, the result
// also describes every stream (within the head).
[[nodiscard]] AnalysisResult AnalysePath(NativePath path, bool describeStreams = false);

[[nodiscard]] inline AnalysisResult AnalysePath(const std::filesystem::path& path, bool describeStreams = false) {
    return AnalysePath(path.c_str(), describeStreams);
}

}  // namespace vellorin
