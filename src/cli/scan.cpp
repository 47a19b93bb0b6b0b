#include "cli/scan.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vellorin::cli {
namespace {

namespace fs = std::filesystem;

bool HasAviName(const fs::path& name) {
    const auto text = name.native();
    if (text.size() < 4) return false;
    const auto tail = text.substr(text.size() - 4);
    static constexpr char kExtension[] = ".avi";
    for (std::size_t i = 0; i < 4; ++i) {
        auto c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<decltype(c)>(c - 'A' + 'a');
        if (c != static_cast<decltype(c)>(kExtension[i])) return false;
    }
    return true;
}

const char* KindOf(fs::file_type type) {
    switch (type) {
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::block: return "a block device";
    case fs::file_type::character: return "a character device";
    default: return "not a regular file";
    }
}

// The type of an entry, or of what it links to. The folder listing tells the
// type of most entries; only links cost a look at their target, and nothing
// is opened to learn it.
fs::file_type TypeOf(const fs::directory_entry& entry) {
    std::error_code error;
    if (entry.is_directory(error)) return fs::file_type::directory;
    if (entry.is_regular_file(error)) return fs::file_type::regular;
    return entry.status(error).type();
}

std::string JoinShown(const std::string& folder, const fs::path& name) {
    std::string shown = folder;
    if (!shown.empty() && shown.back() != '/' && shown.back() != static_cast<char>(fs::path::preferred_separator)) {
        shown += static_cast<char>(fs::path::preferred_separator);
    }
    return shown + ShownPath(name);
}

// What makes a folder the same folder however it is reached: its device and
// inode; on Windows, its full path with links resolved.
std::optional<std::string> FolderIdentity(const fs::path& folder) {
#ifdef _WIN32
    std::error_code error;
    const fs::path canonical = fs::canonical(folder, error);
    if (error) return std::nullopt;
    return ShownPath(canonical);
#else
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
#endif
}

}  // namespace

void Scanner::Argument(const fs::path& argument, const std::string& shown) {
    std::error_code error;
    if (fs::is_directory(argument, error)) {
        Scan(argument, shown);
    } else {
        visitor_.File(argument, shown, false);
    }
}

void Scanner::Scan(const fs::path& folder, const std::string& shown) {
    if (const auto identity = FolderIdentity(folder); identity && !scanned_.insert(*identity).second) {
        visitor_.Skipped(shown, "skipped: a folder already scanned", false);
        return;
    }

    std::error_code error;
    std::vector<fs::directory_entry> entries;
    fs::directory_iterator it(folder, fs::directory_options::none, error);
    if (error) {
        visitor_.Skipped(shown, "cannot read the folder: " + error.message(), true);
    } else {
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error) break;
            entries.push_back(*it);
        }
        if (error) visitor_.Skipped(shown, "cannot read the whole folder: " + error.message(), true);
    }
    // Name order, each name taken from its path once.
    std::vector<std::pair<fs::path, const fs::directory_entry*>> named;
    named.reserve(entries.size());
    for (const auto& entry : entries) named.emplace_back(entry.path().filename(), &entry);
    std::sort(named.begin(), named.end(),
              [](const auto& a, const auto& b) { return a.first.native() < b.first.native(); });

    for (const auto& [name, listed] : named) {
        const fs::directory_entry& entry = *listed;
        const std::string entryShown = JoinShown(shown, name);
        const fs::file_type type = TypeOf(entry);
        if (type == fs::file_type::directory) {
            if (options_.recursive) Scan(entry.path(), entryShown);
            continue;
        }
        if (!options_.allFiles && !HasAviName(name)) continue;
        if (type == fs::file_type::regular) {
            visitor_.File(entry.path(), entryShown, true);
        } else if (type == fs::file_type::not_found) {
            visitor_.Skipped(entryShown, "skipped: a link to nothing", false);
        } else {
            visitor_.Skipped(entryShown, std::string("skipped: ") + KindOf(type), false);
        }
    }
}

std::string ShownPath(const fs::path& path) {
#ifdef _WIN32
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

}  // namespace vellorin::cli
