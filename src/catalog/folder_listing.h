// What a scan found in a folder, as the catalog asks it: the seam between
// the folder walk and the catalog's rows of files no longer there.
#pragma once

#include <string_view>

namespace vellorin::catalog {

// What a folder's listing holds, for the rows of files no longer there.
class FolderListing {
public:
    // Whether an entry of this name is in the folder that may be a file the
    // scan takes: not a folder, a FIFO, a socket or a device (a link may be).
    [[nodiscard]] virtual bool HoldsFile(std::string_view name) const = 0;
    // Whether it is a folder, or may be one (a link).
    [[nodiscard]] virtual bool HoldsFolder(std::string_view name) const = 0;
    // Whether the scan takes a file of this name (*.avi, or every file).
    [[nodiscard]] virtual bool Takes(std::string_view name) const = 0;
    // Whether the scan goes into its sub-folders.
    [[nodiscard]] virtual bool Recursive() const = 0;

protected:
    ~FolderListing() = default;
};

}  // namespace vellorin::catalog
