/*
 * Turns the numbers the walk stored into the values every output shows. Each function reads one
 * StreamInfo or AnalysisResult and returns none where a field it needs is missing or zero, so
 * nothing divides by zero. Duration builds on StreamDuration.
 */
#include "output/stream_values.h"

#include "codecs/codec_formats.h"

namespace vellorin::output {

std::string TypeText(const StreamInfo& stream) {
    if (stream.type == "vids") return "video";
    if (stream.type == "auds") return "audio";
    return stream.type;
}

std::optional<double> RatePerSecond(const StreamInfo& stream) {
    // A zero scale would divide by zero and a zero rate would show 0, so both must be present and
    // nonzero.
    if (!stream.rate || !stream.scale || *stream.rate == 0 || *stream.scale == 0) return std::nullopt;
    return static_cast<double>(*stream.rate) / *stream.scale;
}

std::optional<double> StreamDuration(const StreamInfo& stream) {
    if (!stream.length || !stream.scale || !stream.rate || *stream.rate == 0 || *stream.scale == 0) return std::nullopt;
    // One division of exact integers: 60 frames at 30000/1001 are 2.002.
    return static_cast<double>(std::uint64_t{*stream.length} * *stream.scale) / *stream.rate;
}

std::optional<double> Duration(const AnalysisResult& result) {
    // Unread headers may hold a longer stream, so no duration is given rather than one that may be
    // too short.
    if (!result.streamsComplete) return std::nullopt;
    std::optional<double> longest;
    for (const StreamInfo& stream : result.streams) {
        // Untimed streams are skipped: video of 10 s and audio of 10.02 s give 10.02.
        if (const auto duration = StreamDuration(stream); duration && (!longest || *duration > *longest)) {
            longest = duration;
        }
    }
    return longest;
}

std::optional<std::string> DisplayAspect(const StreamInfo& stream) {
    if (!stream.frameAspect) return std::nullopt;
    // The high 16 bits are the width and the low 16 the height: 0x00100009 gives 16 and 9, shown
    // as "16:9".
    const std::uint32_t width = *stream.frameAspect >> 16;
    const std::uint32_t height = *stream.frameAspect & 0xFFFF;
    if (width == 0 || height == 0) return std::nullopt;
    return std::to_string(width) + ":" + std::to_string(height);
}

std::optional<bool> Interlaced(const StreamInfo& stream) {
    if (stream.fieldsPerFrame == 2U) return true;
    if (stream.fieldsPerFrame == 1U) return false;
    return std::nullopt;
}

std::optional<std::uint64_t> BitRate(const StreamInfo& stream) {
    if (!stream.bytesPerSecond) return std::nullopt;
    return std::uint64_t{*stream.bytesPerSecond} * 8;
}

bool HoldsPlainSamples(const StreamInfo& stream) {
    const auto plain = [](const std::optional<std::uint16_t>& tag) {
        constexpr std::uint16_t kPcm = 0x0001;
        constexpr std::uint16_t kFloat = 0x0003;
        return tag == kPcm || tag == kFloat;
    };
    // Extensible audio names its real kind in the SubFormat tag, so either tag being PCM or float
    // counts.
    return plain(stream.audioTag) || plain(stream.subformatTag);
}

const StreamInfo* FirstStream(const AnalysisResult& result, std::string_view type) {
    for (const StreamInfo& stream : result.streams) {
        if (stream.type == type) return &stream;
    }
    return nullptr;
}

std::optional<std::string_view> ResultVideoFormat(const AnalysisResult& result) {
    return result.videoCode ? VideoFormat(*result.videoCode) : std::nullopt;
}

std::optional<std::string_view> ResultAudioFormat(const AnalysisResult& result) {
    constexpr std::uint16_t kExtensible = 0xFFFE;
    if (!result.audioTag) return std::nullopt;
    if (*result.audioTag != kExtensible) return AudioFormat(*result.audioTag);
    for (const StreamInfo& stream : result.streams) {
        // The extensible tag says nothing of the codec, so the first audio stream with that tag
        // lends its SubFormat's family.
        if (stream.audioTag == kExtensible && stream.type == "auds") return stream.format;
    }
    return std::nullopt;
}

}  // namespace vellorin::output
