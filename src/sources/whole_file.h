// Reading a whole small file (a Wine prefix's registry or system.ini).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "sources/file_head.h"

namespace vellorin {

// A whole file, or why it could not be read: the system's reason, "not a
// regular file (a FIFO)" and the like, or "larger than N MiB" past the limit.
// Like OpenedHead it opens regular files only, for reading, without waiting.
struct WholeFile {
    std::optional<std::string> bytes;
    bool missing = false;  // there is no such file
    std::string problem;
};
[[nodiscard]] WholeFile ReadWholeFile(NativePath path, std::size_t limit);

}  // namespace vellorin
