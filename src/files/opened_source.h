// The bytes of an opened file as the header walk reads them, and the result
// for one that could not be read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "analysis/avi_header_walk.h"

namespace vellorin::files {

// The file read from its start: first the block read when it was opened,
// then on from where that read ended, by ReadOn, which gives how many bytes
// it read or nothing when it could not.
class OpenedSource : public HeadSource {
public:
    explicit OpenedSource(std::string_view first) : first_(first) {}

    std::optional<std::size_t> Read(char* buffer, std::size_t size) final {
        if (first_.empty()) return ReadOn(buffer, size);
        const std::size_t n = std::min(size, first_.size());
        std::memcpy(buffer, first_.data(), n);
        first_.remove_prefix(n);
        return n;
    }

protected:
    virtual std::optional<std::size_t> ReadOn(char* buffer, std::size_t size) = 0;

private:
    std::string_view first_;
};

// The result for a file that could not be opened or read, and why.
[[nodiscard]] inline AnalysisResult CantOpen(std::string why) {
    AnalysisResult result;
    result.message = kCantOpenFile;
    result.whyNotOpened = std::move(why);
    return result;
}

}  // namespace vellorin::files
