// A file that is not a regular file, in words: what notes and messages say.
#pragma once

#include <filesystem>
#include <string_view>

namespace vellorin::files {

// "a FIFO", "a folder", "a character device" ...; "not a regular file" for
// what has no better word.
[[nodiscard]] inline std::string_view KindOf(std::filesystem::file_type type) {
    using std::filesystem::file_type;
    switch (type) {
    case file_type::directory: return "a folder";
    case file_type::fifo: return "a FIFO";
    case file_type::socket: return "a socket";
    case file_type::block: return "a block device";
    case file_type::character: return "a character device";
    default: return "not a regular file";
    }
}

}  // namespace vellorin::files
