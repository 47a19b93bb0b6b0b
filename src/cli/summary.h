// vellorin-cli --summary: which codecs a collection needs, and how often.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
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
    // A row per code, so that two codes that share a name are two rows; a
    // result without a code ("<none>", or not found in the head) by its name.
    using AudioKey = std::pair<std::optional<std::uint16_t>, std::string>;
    using VideoKey = std::pair<std::optional<std::string>, std::string>;
    long long files_ = 0;
    std::map<AudioKey, Count> audio_;
    std::map<VideoKey, Count> video_;
    std::map<std::string, long long> notAnalysed_;
};

}  // namespace vellorin::cli
