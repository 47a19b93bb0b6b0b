// Which names a listing takes: a folder's entries, an object store's keys.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vellorin::sources {

struct ListRules {
    bool allFiles = false;  // every name, not only *.avi
    // Names that end in "." and one of these (ASCII, case ignored); none for avi.
    std::vector<std::string> extensions;
};

// Whether name ends in "." and extension, ASCII letters in any case.
template <typename Char>
[[nodiscard]] bool HasExtension(std::basic_string_view<Char> name, std::string_view extension) {
    if (name.size() < extension.size() + 1) return false;
    const auto tail = name.substr(name.size() - extension.size() - 1);
    if (tail[0] != '.') return false;
    const auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    for (std::size_t i = 0; i < extension.size(); ++i) {
        if (lower(static_cast<unsigned>(tail[i + 1])) != lower(static_cast<unsigned char>(extension[i]))) return false;
    }
    return true;
}

// Whether a listing takes the name (a file's or a key's, in the system's own
// characters).
template <typename Char>
[[nodiscard]] bool IsWanted(const ListRules& rules, std::basic_string_view<Char> name) {
    if (rules.allFiles) return true;
    if (rules.extensions.empty()) return HasExtension(name, "avi");
    return std::any_of(rules.extensions.begin(), rules.extensions.end(),
                       [&](const std::string& extension) { return HasExtension(name, extension); });
}

// The names taken, as a note says them: "*.avi", "*.avi, *.divx".
[[nodiscard]] std::string WantedNames(const ListRules& rules);

}  // namespace vellorin::sources
