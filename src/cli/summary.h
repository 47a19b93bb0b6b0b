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

namespace vellorin::cli {

// What a summary has a row for: each code (the seed's names, and the codec
// family beside a code the names do not know), or each codec family.
enum class SummaryBy { code, format };

// A summary's rows, most used first, for the output formats to write.
struct SummaryRow {
    // By code: the seed's name ("" when the head ended before the stream was
    // found) and the code; by format: the name only where there is no code
    // ("<none>", not found), and noKnownFormat for the codes of no family.
    std::string name;
    std::variant<std::monostate, std::uint16_t, std::string> code;
    std::optional<std::string_view> format;
    bool noKnownFormat = false;
    long long files = 0;
    std::optional<bool> installed;
};
struct SummaryTable {
    SummaryBy by = SummaryBy::code;
    long long files = 0;
    std::vector<SummaryRow> audio;
    std::vector<SummaryRow> video;
    std::vector<std::pair<std::string, long long>> notAnalysed;  // message, files
};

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
