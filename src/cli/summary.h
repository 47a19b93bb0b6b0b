// vellorin-cli --summary: which codecs a collection needs, and how often.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "analysis/avi_header_walk.h"
#include "cli/codec_check.h"
#include "output/format.h"

namespace vellorin::cli {

using output::SummaryBy;
using output::SummaryRow;
using output::SummaryTable;

// Counters only: the summary of a million files is as small as that of ten.
class Summary {
public:
    explicit Summary(SummaryBy by = SummaryBy::code) : by_(by) {}

    void Add(const AnalysisResult& result, const std::optional<CodecCheck>& check);

    // The files, the audio codecs and the video codecs with how many files
    // need each (most used first), and the files not analysed by message.
    [[nodiscard]] SummaryTable Table() const;

private:
    struct Count {
        long long files = 0;
        std::optional<bool> installed;
        std::optional<std::string_view> format;
    };
    // A row per code, so that two codes that share a name are two rows; a
    // result without a code ("<none>", or not found in the head) by its name.
    // By format, a row per family, and without one by the name ("<none>",
    // not found) or as none (a code of no known family).
    using AudioKey = std::pair<std::optional<std::uint16_t>, std::string>;
    using VideoKey = std::pair<std::optional<std::string>, std::string>;
    SummaryBy by_;
    long long files_ = 0;
    std::map<AudioKey, Count> audio_;
    std::map<VideoKey, Count> video_;
    std::map<std::string, long long> notAnalysed_;
};

}  // namespace vellorin::cli
