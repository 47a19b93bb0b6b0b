// What the two platforms' head readers share: the result for a file that
// could not be opened or read.
#pragma once

#include <string>
#include <utility>

#include "analysis/avi_header_walk.h"

namespace vellorin::files {

// The result for a file that could not be opened or read, and why.
[[nodiscard]] inline AnalysisResult CantOpen(std::string why) {
    AnalysisResult result;
    result.message = kCantOpenFile;
    result.whyNotOpened = std::move(why);
    return result;
}

}  // namespace vellorin::files
