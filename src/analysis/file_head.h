// Reading the head of a file, and analysing a file by its path.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>

#include "analysis/avi_header_walk.h"

namespace vellorin {

// Opens the file for reading only, reads up to buffer.size() bytes from its
// start and closes it. Returns how many bytes were read, or nothing when the
// path is not a regular file that can be opened and read: missing, empty, a
// folder, a pipe or a device. Never creates or changes a file, and never
// waits on a pipe or device.
[[nodiscard]] std::optional<std::size_t> ReadFileHead(const std::filesystem::path& path,
                                                      std::span<char> buffer);

// Reads the head of the file and walks it; kCantOpenFile when it cannot be read.
[[nodiscard]] AnalysisResult AnalysePath(const std::filesystem::path& path);

}  // namespace vellorin
