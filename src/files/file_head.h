// Reading the head of a file, and analysing a file by its path.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "analysis/avi_header_walk.h"

namespace vellorin {

// A path in the system's own form, ended by a NUL: UTF-16 on Windows, bytes
// elsewhere. Taking it rather than a path object keeps the path library out
// of programs that have no other use for it.
using NativePath = const std::filesystem::path::value_type*;

// Opens the file for reading only, reads up to buffer.size() bytes from its
// start and closes it. Returns how many bytes were read (0 for an empty
// file), or nothing when the path is not a regular file that can be opened
// and read: missing, a folder, a pipe or a device. Never creates or changes a
// file, and never waits on a pipe or device.
[[nodiscard]] std::optional<std::size_t> ReadFileHead(NativePath path, std::span<char> buffer);

// How much of a file the analysis reads first: the stream headers of real
// files end within it (files written ready for the OpenDML extension pad
// each stream's headers for an index, which takes the header list past
// 8 KiB). More is read only when the walk asks for it.
inline constexpr std::size_t kFirstReadSize = 16384;

// A first read that takes longer than this waited for the device, where the
// system cannot say whether the bytes were in memory: reads from memory take
// microseconds.
inline constexpr std::chrono::microseconds kDeviceWait{500};

// A file opened for its analysis, with its first block read: the reading
// half of AnalysePath on its own, so that many files can be read at once by
// threads that wait on the device while fewer threads analyse. The type is
// looked at on the opened file, as AnalysePath does; the file is closed with
// the object.
class OpenedHead {
public:
    explicit OpenedHead(NativePath path);
    ~OpenedHead();
    OpenedHead(const OpenedHead&) = delete;
    OpenedHead& operator=(const OpenedHead&) = delete;

    // The walk over the head, reading on from the file when it asks, exactly
    // as AnalysePath; kCantOpenFile when the file could not be opened or read.
    [[nodiscard]] AnalysisResult Analyse(bool describeStreams);

    // Whether the first read had to wait for the device: its bytes were not
    // in memory (where the system says so), or it took longer than a read
    // from memory does.
    [[nodiscard]] bool Waited() const { return waited_; }

    // Whether the file could not be opened for want of descriptors: the
    // process or the system holds as many open files as it may.
    [[nodiscard]] bool OutOfDescriptors() const { return outOfDescriptors_; }

private:
#ifdef _WIN32
    void* file_;  // a HANDLE
#else
    int file_;
#endif
    std::optional<AnalysisResult> failed_;  // why it could not be opened or read
    std::size_t firstSize_ = 0;
    bool waited_ = false;
    bool outOfDescriptors_ = false;
    char first_[kFirstReadSize];
};

// Reads the head of the file as the walk needs it and walks it;
// kCantOpenFile when it cannot be read. The type is looked at on the opened
// file itself, so a path swapped for a pipe or a device after a folder
// listing showed a regular file is turned away, never read. With
// describeStreams, the result also describes every stream (within the head).
[[nodiscard]] AnalysisResult AnalysePath(NativePath path, bool describeStreams = false);



[[nodiscard]] inline std::optional<std::size_t> ReadFileHead(const std::filesystem::path& path,
                                                             std::span<char> buffer) {
    return ReadFileHead(path.c_str(), buffer);
}
[[nodiscard]] inline AnalysisResult AnalysePath(const std::filesystem::path& path, bool describeStreams = false) {
    return AnalysePath(path.c_str(), describeStreams);
}

}  // namespace vellorin
