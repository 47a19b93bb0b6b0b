// Reading the head of a file, and analysing a file by its path.
#pragma once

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
// files end within it. More is read only when the walk asks for it.
inline constexpr std::size_t kFirstReadSize = 8192;

// Reads the head of the file as the walk needs it and walks it;
// kCantOpenFile when it cannot be read. The type is looked at on the opened
// file itself, so a path swapped for a pipe or a device after a folder
// listing showed a regular file is turned away, never read. With
// describeStreams, the result also describes every stream (within the head).
[[nodiscard]] AnalysisResult AnalysePath(NativePath path, bool describeStreams = false);

#ifndef _WIN32
// A whole file, or why it could not be read: the system's reason, "not a
// regular file (a FIFO)" and the like, or "larger than N MiB" past the limit.
// Like ReadFileHead it opens regular files only, for reading, without waiting.
struct WholeFile {
    std::optional<std::string> bytes;
    bool missing = false;  // there is no such file
    std::string problem;
};
[[nodiscard]] WholeFile ReadWholeFile(NativePath path, std::size_t limit);
#endif

[[nodiscard]] inline std::optional<std::size_t> ReadFileHead(const std::filesystem::path& path,
                                                             std::span<char> buffer) {
    return ReadFileHead(path.c_str(), buffer);
}
[[nodiscard]] inline AnalysisResult AnalysePath(const std::filesystem::path& path, bool describeStreams = false) {
    return AnalysePath(path.c_str(), describeStreams);
}

}  // namespace vellorin
