// vellorin-cli --summary: which codecs a collection needs, and how often.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "analysis/avi_header_walk.h"
#include "cli/codec_check.h"

namespace vellorin::cli {

// Counters only: the summary of a million files is as small as that of ten.
class Summary {
public:
    void Add(const AnalysisResult& result, const std::optional<CodecCheck>& check);

    // A table: the files, the audio codecs and the video codecs with how many
    // files need each (most used first), and the files not analysed by message.
    [[nodiscard]] std::string Text() const;
    [[nodiscard]] nlohmann::ordered_json Json() const;

private:
    struct Count {
        long long files = 0;
        std::optional<bool> installed;
    };
    long long files_ = 0;
    std::map<std::string, Count> audio_;
    std::map<std::string, Count> video_;
    std::map<std::string, long long> notAnalysed_;
};

}  // namespace vellorin::cli
