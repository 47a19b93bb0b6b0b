#include "cli/scan.h"

#include "files/file_kind.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#endif

namespace vellorin::cli {
namespace {

namespace fs = std::filesystem;

template <typename Char>
bool HasExtension(std::basic_string_view<Char> name, std::string_view extension) {
    if (name.size() < extension.size() + 1) return false;
    const auto tail = name.substr(name.size() - extension.size() - 1);
    if (tail[0] != '.') return false;
    const auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    for (std::size_t i = 0; i < extension.size(); ++i) {
        if (lower(static_cast<unsigned>(tail[i + 1])) != lower(static_cast<unsigned char>(extension[i]))) return false;
    }
    return true;
}

template <typename Char>
bool HasWantedName(std::basic_string_view<Char> name, const std::vector<std::string>& extensions) {
    if (extensions.empty()) return HasExtension(name, "avi");
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const std::string& extension) { return HasExtension(name, extension); });
}

// "*.avi", "*.avi, *.divx"
std::string WantedNames(const std::vector<std::string>& extensions) {
    if (extensions.empty()) return "*.avi";
    std::string names;
    for (const std::string& extension : extensions) names += (names.empty() ? "*." : ", *.") + extension;
    return names;
}

bool IsSeparator(fs::path::value_type c) { return c == '/' || c == fs::path::preferred_separator; }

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

#ifndef _WIN32
// A folder's sorted entries, as the catalog asks about them.
class Scanner::Listing final : public catalog::FolderListing {
public:
    Listing(const ScanOptions& options, const Folder& folder) : options_(options), folder_(folder) {}

    [[nodiscard]] bool HoldsFile(std::string_view name) const override {
        const Folder::Entry* entry = Find(name);
        return entry != nullptr && entry->type != fs::file_type::directory && entry->type != fs::file_type::fifo &&
               entry->type != fs::file_type::socket && entry->type != fs::file_type::block &&
               entry->type != fs::file_type::character;
    }
    [[nodiscard]] bool HoldsFolder(std::string_view name) const override {
        const Folder::Entry* entry = Find(name);
        return entry != nullptr && entry->type != fs::file_type::regular && entry->type != fs::file_type::fifo &&
               entry->type != fs::file_type::socket && entry->type != fs::file_type::block &&
               entry->type != fs::file_type::character;
    }
    [[nodiscard]] bool Takes(std::string_view name) const override {
        return options_.allFiles || HasWantedName(name, options_.extensions);
    }
    [[nodiscard]] bool Recursive() const override { return options_.recursive; }

private:
    [[nodiscard]] const Folder::Entry* Find(std::string_view name) const {
        const NativeText& names = folder_.names;
        const auto nameOf = [&](const Folder::Entry& entry) {
            return std::string_view(names).substr(entry.offset, entry.length);
        };
        const auto found = std::lower_bound(folder_.entries.begin(), folder_.entries.end(), name,
                                            [&](const Folder::Entry& entry, std::string_view wanted) {
                                                return nameOf(entry) < wanted;
                                            });
        return found != folder_.entries.end() && nameOf(*found) == name ? &*found : nullptr;
    }

    const ScanOptions& options_;
    const Folder& folder_;
};
#endif

void Scanner::Argument(const fs::path& argument, const std::string& shown) {
    std::error_code error;
    const fs::file_type type = fs::status(argument, error).type();
    if (type != fs::file_type::directory) {
        // What cannot be looked at is opened, and says why it cannot be.
        if (type == fs::file_type::fifo || type == fs::file_type::socket || type == fs::file_type::block ||
            type == fs::file_type::character) {
            visitor_.Refused(shown, "not a regular file (" + std::string(files::KindOf(type)) + ")");
        } else {
            visitor_.File(argument.native(), shown);
        }
        return;
    }
    path_ = argument.native();
    shown_ = shown;
    filesFound_ = 0;
    argumentHasSubfolders_ = false;
    argumentSeenBefore_ = false;
    Enter();
    while (!stack_.empty()) {
        Folder& top = stack_.back();
        if (top.next == top.entries.size()) {
            stack_.pop_back();
            continue;
        }
        const Folder::Entry entry = top.entries[top.next++];
        Visit(top, entry);  // may push a sub-folder: top is not used after this
    }
    path_.clear();
    if (filesFound_ == 0 && !argumentSeenBefore_) {
        std::string why = options_.allFiles ? std::string("nothing to analyse: no file in it")
                                            : "nothing to analyse: no " + WantedNames(options_.extensions) + " file in it";
        if (argumentHasSubfolders_ && !options_.recursive) why += " (-r also scans its sub-folders)";
        visitor_.Skipped(shown, why, false);
    }
    shown_.clear();
}

void Scanner::Enter() {
    const fs::path folder(path_);
    if (const auto identity = FolderIdentity(folder); identity && !scanned_.insert(*identity).second) {
        visitor_.Skipped(shown_, "skipped: a folder already scanned", false);
        if (stack_.empty()) argumentSeenBefore_ = true;
        return;
    }

    visitor_.BeforeListing();
    Folder listed;
    listed.pathLength = path_.size();
    listed.shownLength = shown_.size();
    std::string problem;
    if (!List(listed, problem)) {
        visitor_.Skipped(shown_, "cannot read the folder: " + problem, true);
        if (stack_.empty()) argumentSeenBefore_ = true;  // already said
        return;
    }
    if (!problem.empty()) visitor_.Skipped(shown_, "cannot read the whole folder: " + problem, true);
    if (stack_.empty()) {
        for (const auto& entry : listed.entries) {
            if (entry.type == fs::file_type::directory || entry.type == fs::file_type::symlink) {
                argumentHasSubfolders_ = true;
            }
        }
    }

    const auto nameOf = [&names = listed.names](const Folder::Entry& entry) {
        return std::basic_string_view<fs::path::value_type>(names).substr(entry.offset, entry.length);
    };
    std::sort(listed.entries.begin(), listed.entries.end(),
              [&](const Folder::Entry& a, const Folder::Entry& b) { return nameOf(a) < nameOf(b); });
#ifndef _WIN32
    if (problem.empty()) visitor_.Listed(path_, Listing(options_, listed));
#endif
    stack_.push_back(std::move(listed));
}

#ifdef _WIN32
bool Scanner::List(Folder& listed, std::string& problem) const {
    std::error_code error;
    fs::directory_iterator it(fs::path(path_), fs::directory_options::none, error);
    if (error) {
        problem = error.message();
        return false;
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        const fs::path filename = it->path().filename();
        std::error_code typeError;
        listed.Add(filename.native(), it->symlink_status(typeError).type());
    }
    if (error) problem = error.message();
    return true;
}
#else
namespace {

// The type as the listing gives it, without a call per entry; unknown where
// the file system does not say.
fs::file_type TypeOf(unsigned char type) {
    switch (type) {
    case DT_REG: return fs::file_type::regular;
    case DT_DIR: return fs::file_type::directory;
    case DT_LNK: return fs::file_type::symlink;
    case DT_FIFO: return fs::file_type::fifo;
    case DT_SOCK: return fs::file_type::socket;
    case DT_CHR: return fs::file_type::character;
    case DT_BLK: return fs::file_type::block;
    default: return fs::file_type::unknown;
    }
}

}  // namespace

bool Scanner::List(Folder& listed, std::string& problem) const {
    DIR* folder = ::opendir(path_.c_str());
    if (folder == nullptr) {
        problem = std::strerror(errno);
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (entry == nullptr) {
            if (errno != 0) problem = std::strerror(errno);
            break;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        listed.Add(name, TypeOf(entry->d_type));
    }
    ::closedir(folder);
    return true;
}
#endif

void Scanner::Folder::Add(std::basic_string_view<fs::path::value_type> name, fs::file_type type) {
    entries.push_back(Entry{static_cast<std::uint32_t>(names.size()), static_cast<std::uint32_t>(name.size()), type});
    names.append(name);
}

void Scanner::Visit(const Folder& folder, const Folder::Entry& entry) {
    const auto name = std::basic_string_view<fs::path::value_type>(folder.names).substr(entry.offset, entry.length);
    const bool wanted = options_.allFiles || HasWantedName(name, options_.extensions);
    // Only a sub-folder to scan or a file to take needs its type; the listing
    // tells it, but for a link, which is followed.
    if (!options_.recursive && !wanted) return;

    path_.resize(folder.pathLength);
    shown_.resize(folder.shownLength);
    if (!path_.empty() && !IsSeparator(path_.back())) path_ += fs::path::preferred_separator;
    if (!shown_.empty() && !IsSeparator(static_cast<fs::path::value_type>(shown_.back()))) {
        shown_ += static_cast<char>(fs::path::preferred_separator);
    }
    path_.append(name);
#ifdef _WIN32
    shown_ += ShownPath(fs::path(NativeText(name)));
#else
    shown_.append(name);  // a name's bytes are how it is shown
#endif

    fs::file_type type = entry.type;
    if (type == fs::file_type::symlink || type == fs::file_type::unknown || type == fs::file_type::none) {
        std::error_code error;
        type = fs::status(fs::path(path_), error).type();
    }
    if (type == fs::file_type::directory) {
        if (options_.recursive) Enter();
        return;
    }
    if (!wanted) return;
    if (type == fs::file_type::regular) {
        ++filesFound_;
        visitor_.File(path_, shown_);
    } else if (type == fs::file_type::not_found) {
        visitor_.Skipped(shown_, "skipped: a link to nothing", false);
    } else {
        visitor_.Skipped(shown_, "skipped: " + std::string(files::KindOf(type)), false);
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
