// Whether this machine can decode a file's codecs, asked of the system's own
// codec managers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "analysis/avi_header_walk.h"

namespace vellorin::cli {

class DecoderQuery {
public:
    virtual ~DecoderQuery() = default;
    // A video decompressor for the four-byte compression code.
    [[nodiscard]] virtual bool VideoDecoderInstalled(std::string_view code) = 0;
    // An audio driver that knows the format tag.
    [[nodiscard]] virtual bool AudioDecoderInstalled(std::uint16_t tag) = 0;
};

// The system's codec managers, or null where there are none (anywhere but Windows).
[[nodiscard]] std::unique_ptr<DecoderQuery> SystemDecoderQuery();

// For each codec a file needs: installed or not; nothing when the file has
// no such stream. Uncompressed video needs no decoder.
struct CodecCheck {
    std::optional<bool> audio;
    std::optional<bool> video;
    [[nodiscard]] bool AnyMissing() const { return audio == false || video == false; }
};

[[nodiscard]] CodecCheck CheckCodecs(const AnalysisResult& result, DecoderQuery& query);

}  // namespace vellorin::cli
