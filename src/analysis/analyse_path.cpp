/*
 * Reads a file's first bytes and walks them as an AVI head; a failed read gives a can't-open
 * result instead.
 */
#include <array>
#include <string_view>

#include "analysis/file_head.h"

namespace vellorin {

AnalysisResult AnalysePath(NativePath path) {
    std::array<char, kAnalysisBufferSize> head;
    const auto size = ReadFileHead(path, head);
    if (!size) {
        AnalysisResult result;
        result.message = kCantOpenFile;
        return result;
    }
    // Only the bytes read are passed; the walk reads the rest of its window as zeros.
    return AnalyseHead(std::string_view(head.data(), *size));
}

}  // namespace vellorin
