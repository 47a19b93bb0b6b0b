// The files a vellorin-cli run analyses: the files named as arguments, and
// the AVI files in the folders named (with their sub-folders on request).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "catalog/folder_listing.h"
#include "sources/wanted_names.h"

namespace vellorin::cli {

struct ScanOptions {
    bool recursive = false;    // also the sub-folders of a folder
    sources::ListRules names;  // a folder's files taken
};

class ScanVisitor {
public:
    virtual ~ScanVisitor() = default;
    // A file to analyse: its path in the system's own form and the path as
    // shown (UTF-8). Both are the scanner's, valid during the call only.
    virtual void File(const std::filesystem::path::string_type& path, const std::string& shown) = 0;
    // A file named as an argument that is not one to read (a FIFO, a
    // device), known by its type without opening it: why.
    virtual void Refused(const std::string& shown, std::string_view why) = 0;
    // Something of a folder that was not analysed, and why. A failure is a
    // folder that could not be read; the rest are only noted.
    virtual void Skipped(const std::string& shown, std::string_view why, bool failure) = 0;
    // A folder is about to be listed (which can take a while on a slow share).
    virtual void BeforeListing() {}
    // A folder's listing has taken `bytes` of memory, or memory ran out while
    // listing it (SIZE_MAX): the visitor may give memory back for it (the
    // reading threads' stacks). True when it did: a listing that ran out is
    // then tried once more.
    virtual bool MakeRoom(std::size_t bytes) {
        (void)bytes;
        return false;
    }

    // A folder was listed whole, the first time the run met it: its path in
    // the system's own form, and what it holds.
    virtual void Listed(const std::filesystem::path::string_type& folder, const catalog::FolderListing& listing) {
        (void)folder, (void)listing;
    }
};

// Visits the arguments of one run: a folder is scanned in name order, a
// regular file is analysed whatever its name, and what the system says is
// neither (a FIFO, a device, a socket) is refused without being opened:
// opening some devices does something. Never opens a file.
// A folder argument that gives nothing to analyse is noted, so that an empty
// run is not taken for a clean one.
// Links to folders are followed, but a folder is scanned at most once a run:
// reached again (by a link, a bind mount or another argument) it is noted and
// passed over, so that no tree of links can make a scan repeat itself.
// The walk is a loop, not a recursion, so no depth of folders can exhaust the
// stack; it holds the names still to visit in the folders on the way down and
// the path to the current one, nothing more.
class Scanner {
public:
    // A folder is listed whole and closed before anything in it is visited:
    // the scan holds at most one descriptor at a time, and one more while a
    // path deeper than one path can name is walked to (OpenAnyLength).
    Scanner(const ScanOptions& options, ScanVisitor& visitor) : options_(options), visitor_(visitor) {}

    void Argument(const std::filesystem::path& argument, const std::string& shown);

private:
    using NativeText = std::filesystem::path::string_type;

    // A folder being scanned: its entries still to visit, by name.
    struct Folder {
        struct Entry {
            std::uint32_t block;  // in names
            std::uint32_t offset;
            std::uint32_t length;
            std::filesystem::file_type type;  // from the listing: a link is not followed yet
            // The name's first characters as a number in their order (set
            // for the sort): most names are told apart without comparing them.
            std::uint64_t order = 0;
        };
        // Every entry's name, one after the other, in blocks of kNamesBlock:
        // a listing that grows takes a block more, never a copy of the
        // whole at twice its size.
        static constexpr std::size_t kNamesBlock = 64 * 1024;
        std::vector<NativeText> names;
        std::vector<Entry> entries;
        std::size_t next = 0;
        std::size_t pathLength = 0;   // the folder's path is path_ up to here
        std::size_t shownLength = 0;  // and its shown path shown_ up to here

        void Add(std::basic_string_view<std::filesystem::path::value_type> name, std::filesystem::file_type type);
        [[nodiscard]] std::size_t Bytes() const;
        [[nodiscard]] std::basic_string_view<std::filesystem::path::value_type> NameOf(const Entry& entry) const {
            return std::basic_string_view<std::filesystem::path::value_type>(names[entry.block])
                .substr(entry.offset, entry.length);
        }
    };

    class Listing;

    // Lists the folder at path_ into listed; false when it cannot be read at
    // all. problem says why, or why the listing may be incomplete.
    bool List(Folder& listed, std::string& problem) const;

    // Lists the folder at path_ (shown as shown_) onto the stack, unless it
    // was scanned before or cannot be read.
    void Enter();
    void Visit(const Folder& folder, const Folder::Entry& entry);

    const ScanOptions& options_;
    ScanVisitor& visitor_;
    std::unordered_set<std::string> scanned_;  // the folders' identities
    std::size_t filesFound_ = 0;      // in the current argument
    bool argumentHasSubfolders_ = false;
    bool argumentSeenBefore_ = false;
    std::vector<Folder> stack_;
    NativeText path_;
    std::string shown_;
};

// A path as UTF-8 text.
[[nodiscard]] std::string ShownPath(const std::filesystem::path& path);

}  // namespace vellorin::cli
