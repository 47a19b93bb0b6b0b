// What the stream headers' numbers say, as every output format gives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/avi_header_walk.h"

namespace vellorin::output {

// "video", "audio", or the stream type's four bytes.
[[nodiscard]] std::string TypeText(const StreamInfo& stream);

// The rate per second (rate / scale), when the header holds both.
[[nodiscard]] std::optional<double> RatePerSecond(const StreamInfo& stream);

// The playing time of a stream: its length x scale / rate in seconds, in one
// division of exact integers; none when its header lacks one of them.
[[nodiscard]] std::optional<double> StreamDuration(const StreamInfo& stream);

// The playing time of a file: its longest stream's; none unless every
// stream was described.
[[nodiscard]] std::optional<double> Duration(const AnalysisResult& result);

// "16:9", from the video properties.
[[nodiscard]] std::optional<std::string> DisplayAspect(const StreamInfo& stream);

// From the video properties' fields per frame: 2 interlaced, 1 not.
[[nodiscard]] std::optional<bool> Interlaced(const StreamInfo& stream);

// Bytes a second times 8.
[[nodiscard]] std::optional<std::uint64_t> BitRate(const StreamInfo& stream);

// Samples that are numbers as they stand: PCM and floating point, also as
// the SubFormat of extensible audio. Their size in bits says what they are;
// of compressed audio, the bit rate does.
[[nodiscard]] bool HoldsPlainSamples(const StreamInfo& stream);

// The first described stream of a type ("vids", "auds"), if any.
[[nodiscard]] const StreamInfo* FirstStream(const AnalysisResult& result, std::string_view type);

// The codec family of the codes the walk found: of the video code, of the
// audio tag, and for extensible audio of the SubFormat of the described
// audio stream with that tag (streams described), else none.
[[nodiscard]] std::optional<std::string_view> ResultVideoFormat(const AnalysisResult& result);
[[nodiscard]] std::optional<std::string_view> ResultAudioFormat(const AnalysisResult& result);

}  // namespace vellorin::output
