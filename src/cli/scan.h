// The files a vellorin-cli run analyses: the files named as arguments, and
// the AVI files in the folders named (with their sub-folders on request).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vellorin::cli {

struct ScanOptions {
    bool recursive = false;  // also the sub-folders of a folder
    bool allFiles = false;   // every regular file of a folder, not only *.avi
};

class ScanVisitor {
public:
    virtual ~ScanVisitor() = default;
    // A file to analyse: its path, the path as shown (UTF-8), and whether
    // the folder listing already showed it to be a regular file.
    virtual void File(const std::filesystem::path& path, const std::string& shown, bool knownRegular) = 0;
    // Something of a folder that was not analysed, and why. A failure is a
    // folder that could not be read; the rest are only noted.
    virtual void Skipped(const std::string& shown, std::string_view why, bool failure) = 0;
};

// Visits the arguments of one run: a folder is scanned in name order,
// anything else is a file to analyse whatever its name. Never opens a file.
// Links to folders are followed, but a folder is scanned at most once a run:
// reached again (by a link, a bind mount or another argument) it is noted and
// passed over, so that no tree of links can make a scan repeat itself.
class Scanner {
public:
    Scanner(const ScanOptions& options, ScanVisitor& visitor) : options_(options), visitor_(visitor) {}

    void Argument(const std::filesystem::path& argument, const std::string& shown);

private:
    void Scan(const std::filesystem::path& folder, const std::string& shown);

    const ScanOptions& options_;
    ScanVisitor& visitor_;
    std::unordered_set<std::string> scanned_;  // the folders' identities
};

// A path as UTF-8 text.
[[nodiscard]] std::string ShownPath(const std::filesystem::path& path);

}  // namespace vellorin::cli
