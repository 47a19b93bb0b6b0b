// The output formats by name: the one list --format, the help, the manual's
// test and the completion follow.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "output/format.h"

namespace vellorin::output {

struct FormatEntry {
    std::string_view name;  // as --format takes it
    std::unique_ptr<Writer> (*make)(const FormatOptions& options);
    std::string_view about;  // for the help
};

[[nodiscard]] std::span<const FormatEntry> Formats();

// The format of a name, or null.
[[nodiscard]] const FormatEntry* FindFormat(std::string_view name);

// The format asked for (text for a name that is none).
[[nodiscard]] std::unique_ptr<Format> MakeFormat(const FormatOptions& options);

}  // namespace vellorin::output
