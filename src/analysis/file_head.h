// Reading the head of a file, and analysing a file by its path.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>

#include "analysis/avi_header_walk.h"

namespace vellorin {

// A path in the system's own form, ended by a NUL: UTF-16 on Windows, bytes
// elsewhere. Taking it rather than a path object keeps the path library out
// of programs that have no other use for it.
using NativePath = const std::filesystem::path::value_type*;

// Opens the file for reading only, reads up to buffer.size() bytes from its
// start and closes it. Returns how many bytes were read, or nothing when the
// path is not a regular file that can be opened and read: missing, empty, a
// folder, a pipe or a device. Never creates or changes a file, and never
// waits on a pipe or device.
[[nodiscard]] std::optional<std::size_t> ReadFileHead(NativePath path, std::span<char> buffer);

// Reads the head of the file and walks it; kCantOpenFile when it cannot be read.
[[nodiscard]] AnalysisResult AnalysePath(NativePath path);

[[nodiscard]] inline std::optional<std::size_t> ReadFileHead(const std::filesystem::path& path,
                                                             std::span<char> buffer) {
    return ReadFileHead(path.c_str(), buffer);
}
[[nodiscard]] inline AnalysisResult AnalysePath(const std::filesystem::path& path) {
    return AnalysePath(path.c_str());
}

}  // namespace vellorin
