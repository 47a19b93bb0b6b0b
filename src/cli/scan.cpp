#include "cli/scan.h"

#include "sources/file_kind.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <cstdint>

#include "sources/win32_long_path.h"
#include "platform/system_message.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "sources/posix_descriptor.h"
#endif

namespace vellorin::cli {
namespace {

namespace fs = std::filesystem;

bool IsSeparator(fs::path::value_type c) { return c == '/' || c == fs::path::preferred_separator; }

// A name's first characters, as many as fill 64 bits, as a number that
// orders as the names do: the first character highest, each taken without
// its sign, a name that ends before the others filled with zeros (no name
// holds a zero character).
std::uint64_t Order(std::basic_string_view<fs::path::value_type> name) {
    using Unit = std::make_unsigned_t<fs::path::value_type>;
    constexpr unsigned kBits = 8 * sizeof(Unit);
    constexpr std::size_t kUnits = 64 / kBits;
    std::uint64_t order = 0;
    for (std::size_t i = 0; i < kUnits; ++i) {
        order <<= kBits;
        if (i < name.size()) order |= static_cast<Unit>(name[i]);
    }
    return order;
}

#ifdef _WIN32
// What the system says of what a path names, links followed; a long path
// by its long form (the calls of std::filesystem take none past MAX_PATH).
std::optional<BY_HANDLE_FILE_INFORMATION> LongPathInformation(const fs::path& path, DWORD& error) {
    HANDLE handle = CreateFileW(files::ForTheSystem(path.c_str()).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    error = known ? 0 : GetLastError();
    CloseHandle(handle);
    if (!known) return std::nullopt;
    return information;
}

bool IsLong(const fs::path& path) { return path.native().size() >= 248; }
#endif

// What makes a folder the same folder however it is reached: its device and
// inode; on Windows, its volume and file index, whether its path is short
// or long (one folder reached both ways is one folder).
std::optional<std::string> FolderIdentity(const fs::path& folder) {
#ifdef _WIN32
    DWORD error = 0;
    const auto information = LongPathInformation(folder, error);
    if (!information) return std::nullopt;
    return std::to_string(information->dwVolumeSerialNumber) + ":" +
           std::to_string((std::uint64_t{information->nFileIndexHigh} << 32) | information->nFileIndexLow);
#else
    struct stat info {};
    if (!files::StatAnyLength(folder.c_str(), info)) return std::nullopt;
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
#endif
}

// The type of what the path names, links followed, as std::filesystem::status
// says it; on POSIX for a path of any length.
fs::file_type StatusOf(const fs::path& path) {
#ifdef _WIN32
    if (IsLong(path)) {
        DWORD error = 0;
        const auto information = LongPathInformation(path, error);
        if (information) {
            return (information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? fs::file_type::directory
                                                                                 : fs::file_type::regular;
        }
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? fs::file_type::not_found
                                                                               : fs::file_type::none;
    }
    std::error_code error;
    return fs::status(path, error).type();
#else
    struct stat info {};
    if (files::StatAnyLength(path.c_str(), info)) return files::TypeOf(info.st_mode);
    return errno == ENOENT || errno == ENOTDIR ? fs::file_type::not_found : fs::file_type::none;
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
        return sources::IsWanted(options_.names, name);
    }
    [[nodiscard]] bool Recursive() const override { return options_.recursive; }

private:
    [[nodiscard]] const Folder::Entry* Find(std::string_view name) const {
        const auto nameOf = [&](const Folder::Entry& entry) { return folder_.NameOf(entry); };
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
    const fs::file_type type = StatusOf(argument);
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
        std::string why = options_.names.allFiles
                              ? std::string("nothing to analyse: no file in it")
                              : "nothing to analyse: no " + sources::WantedNames(options_.names) + " file in it";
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
    bool listedAtAll = false;
    try {
        listedAtAll = List(listed, problem);
    } catch (const std::bad_alloc&) {
        // What the failed listing took is given back before the visitor
        // makes room, and it is tried once more.
        std::vector<NativeText>().swap(listed.names);
        std::vector<Folder::Entry>().swap(listed.entries);
        problem.clear();
        if (!visitor_.MakeRoom(SIZE_MAX)) throw;
        listedAtAll = List(listed, problem);
    }
    if (listedAtAll) visitor_.MakeRoom(listed.Bytes());
    if (!listedAtAll) {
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

    for (Folder::Entry& entry : listed.entries) entry.order = Order(listed.NameOf(entry));
    std::sort(listed.entries.begin(), listed.entries.end(), [&](const Folder::Entry& a, const Folder::Entry& b) {
        return a.order != b.order ? a.order < b.order : listed.NameOf(a) < listed.NameOf(b);
    });
#ifndef _WIN32
    if (problem.empty()) visitor_.Listed(path_, Listing(options_, listed));
#endif
    stack_.push_back(std::move(listed));
}

#ifdef _WIN32
// Listed by the system's own calls (on the long form of a path past
// MAX_PATH), each entry's type taken from the listing: a name that the
// calls taking a path refuse is still a file, which then cannot be opened.
bool Scanner::List(Folder& listed, std::string& problem) const {
    NativeText pattern = path_;
    if (!pattern.empty() && !IsSeparator(pattern.back())) pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    // Closed however the listing ends, memory running out included.
    struct Search {
        HANDLE handle;
        ~Search() {
            if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
        }
    } const search{FindFirstFileExW(files::ForTheSystem(pattern.c_str()).c_str(), FindExInfoBasic, &found,
                                    FindExSearchNameMatch, nullptr, 0)};
    if (search.handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return true;  // nothing in it
        problem = platform::SystemMessage(error);
        return false;
    }
    do {
        const std::wstring_view name(found.cFileName);
        if (name == L"." || name == L"..") continue;
        const DWORD attributes = found.dwFileAttributes;
        listed.Add(name, (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? fs::file_type::symlink
                         : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0  ? fs::file_type::directory
                                                                         : fs::file_type::regular);
    } while (FindNextFileW(search.handle, &found));
    if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES) problem = platform::SystemMessage(error);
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
    // Closed however the listing ends, memory running out included.
    // A folder deeper than one path can name is opened by a relative walk.
    const auto open = [this]() -> DIR* {
        if (path_.size() < PATH_MAX) return ::opendir(path_.c_str());
        const int fd = files::OpenAnyLength(path_.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        DIR* folder = ::fdopendir(fd);
        if (folder == nullptr) {
            const int reason = errno;
            ::close(fd);
            errno = reason;
        }
        return folder;
    };
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(open(), &::closedir);
    if (folder == nullptr) {
        problem = std::strerror(errno);
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder.get());
        if (entry == nullptr) {
            if (errno != 0) problem = std::strerror(errno);
            break;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        listed.Add(name, TypeOf(entry->d_type));
    }
    return true;
}
#endif

std::size_t Scanner::Folder::Bytes() const {
    return names.size() * kNamesBlock * sizeof(fs::path::value_type) + entries.capacity() * sizeof(Entry);
}

void Scanner::Folder::Add(std::basic_string_view<fs::path::value_type> name, fs::file_type type) {
    if (names.empty() || names.back().size() + name.size() > names.back().capacity()) {
        names.emplace_back().reserve(std::max(kNamesBlock, name.size()));
    }
    entries.push_back(Entry{static_cast<std::uint32_t>(names.size() - 1), static_cast<std::uint32_t>(names.back().size()),
                            static_cast<std::uint32_t>(name.size()), type});
    names.back().append(name);
}

void Scanner::Visit(const Folder& folder, const Folder::Entry& entry) {
    const auto name = folder.NameOf(entry);
    const bool wanted = sources::IsWanted(options_.names, name);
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
        type = StatusOf(fs::path(path_));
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
