// JSON Lines: one object per line and file, then a summary object; every
// byte of a code is the character of the same value, a name's bytes that
// are not UTF-8 are lone surrogates (escape.h). Written directly into the
// output: this is the line a scan writes for every file.
#include <charconv>
#include <string>

#include "output/escape.h"
#include "output/format.h"
#include "output/stream_values.h"

namespace vellorin::output {

namespace {

// A number: the shortest text that reads back the same (25, 29.97002997002997).
void AppendNumber(std::string& out, double value) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    out.append(text, error == std::errc() ? end : text);
}

template <typename Number>
void AppendValue(std::string& out, const std::optional<Number>& value) {
    if (!value) {
        out += "null";
    } else if constexpr (std::is_floating_point_v<Number>) {
        AppendNumber(out, *value);
    } else if constexpr (std::is_same_v<Number, bool>) {
        out += *value ? "true" : "false";
    } else {
        char text[24];
        const auto [end, error] = std::to_chars(text, text + sizeof text, *value);
        out.append(text, error == std::errc() ? end : text);
    }
}

void AppendKey(std::string& out, std::string_view key) {
    out += ",\"";
    out += key;
    out += "\":";
}

template <typename Number>
void AppendKey(std::string& out, std::string_view key, const std::optional<Number>& value) {
    AppendKey(out, key);
    AppendValue(out, value);
}

// A text from the file, or null.
template <typename Text>
void AppendTextKey(std::string& out, std::string_view key, const std::optional<Text>& bytes) {
    AppendKey(out, key);
    out += bytes ? JsonText(*bytes) : "null";
}

void AppendStream(std::string& out, const StreamInfo& stream) {
    out += "{\"type\":";
    out += JsonText(TypeText(stream));
    out += ",\"code\":";
    if (stream.videoCode) {
        out += JsonText(*stream.videoCode);
    } else {
        AppendValue(out, stream.audioTag);
    }
    AppendTextKey(out, "name", stream.name);
    AppendTextKey(out, "format", stream.format);
    AppendTextKey(out, "handler", stream.handler);
    AppendKey(out, "title");
    out += stream.title ? JsonName(*stream.title) : "null";  // the bytes as a name's are written
    AppendKey(out, "language", stream.language);
    AppendKey(out, "length", stream.length);
    AppendKey(out, "rate", stream.rate);
    AppendKey(out, "scale", stream.scale);
    AppendKey(out, "start", stream.start);
    AppendKey(out, "duration", StreamDuration(stream));
    if (stream.type == "vids") {
        AppendKey(out, "width", stream.width);
        AppendKey(out, "height", stream.height);
        AppendKey(out, "bit_count", stream.bitCount);
        AppendKey(out, "frame_rate", RatePerSecond(stream));
        AppendTextKey(out, "display_aspect", DisplayAspect(stream));
        AppendKey(out, "interlaced", Interlaced(stream));
    } else if (stream.type == "auds") {
        AppendKey(out, "channels", stream.channels);
        AppendKey(out, "sample_rate", stream.sampleRate);
        AppendKey(out, "bits_per_sample", stream.bitsPerSample);
        AppendKey(out, "bit_rate", BitRate(stream));
        AppendKey(out, "block_align", stream.blockAlign);
        if (stream.subformatGuid) {
            AppendTextKey(out, "subformat", stream.subformatGuid);
        } else {
            AppendKey(out, "subformat", stream.subformatTag);
        }
        AppendKey(out, "channel_mask", stream.channelMask);
        AppendKey(out, "valid_bits", stream.validBits);
    }
    out += '}';
}

class JsonFormat final : public Format {
public:
    explicit JsonFormat(const FormatOptions& options) : options_(options) {}

    void File(std::string& out, const FileReport& file) const override {
        const AnalysisResult& result = file.result;
        out += "{\"path\":";
        out += JsonName(file.path);
        AppendKey(out, "audio");
        out += JsonText(result.audio);
        AppendKey(out, "video");
        out += JsonText(result.video);
        AppendKey(out, "audio_tag", result.audioTag);
        AppendTextKey(out, "video_code", result.videoCode);
        AppendTextKey(out, "message", result.message);
        if (result.message) {
            out += ",\"streams\":null,\"streams_complete\":null,\"duration\":null,\"total_frames\":null"
                   ",\"declared_streams\":null";
        } else {
            out += ",\"streams\":[";
            for (std::size_t i = 0; i < result.streams.size(); ++i) {
                if (i > 0) out += ',';
                AppendStream(out, result.streams[i]);
            }
            out += "],\"streams_complete\":";
            out += result.streamsComplete ? "true" : "false";
            AppendKey(out, "duration", Duration(result));
            AppendKey(out, "total_frames", result.totalFrames);
            AppendKey(out, "declared_streams", result.declaredStreams);
        }
        if (options_.check && file.installed) {
            AppendKey(out, "audio_installed", file.installed->audio);
            AppendKey(out, "video_installed", file.installed->video);
        }
        out += "}\n";
    }

    void Summary(std::string& out, const SummaryTable& summary) const override {
        const bool byFormat = summary.by == SummaryBy::format;
        out += "{\"summary\":{\"files\":" + std::to_string(summary.files);
        if (byFormat) out += ",\"by\":\"format\"";
        const auto table = [&](std::string_view key, const std::vector<SummaryRow>& rows) {
            AppendKey(out, key);
            out += '[';
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const SummaryRow& row = rows[i];
                out += i > 0 ? ",{" : "{";
                if (byFormat) {
                    out += "\"format\":";
                    out += row.format ? JsonText(*row.format) : "null";
                    if (!row.format && !row.noKnownFormat) {
                        AppendKey(out, "name");
                        out += JsonText(row.name);
                    }
                } else {
                    out += "\"name\":" + JsonText(row.name);
                    AppendKey(out, "code");
                    if (const auto* tag = std::get_if<std::uint16_t>(&row.code)) {
                        out += std::to_string(*tag);
                    } else if (const auto* code = std::get_if<std::string>(&row.code)) {
                        out += JsonText(*code);
                    } else {
                        out += "null";
                    }
                    AppendTextKey(out, "format", row.format);
                }
                AppendKey(out, "files", std::optional<long long>(row.files));
                if (row.installed) AppendKey(out, "installed", row.installed);
                out += '}';
            }
            out += ']';
        };
        table("audio", summary.audio);
        table("video", summary.video);
        out += ",\"not_analysed\":[";
        for (std::size_t i = 0; i < summary.notAnalysed.size(); ++i) {
            if (i > 0) out += ',';
            out += "{\"message\":" + JsonText(summary.notAnalysed[i].first) +
                   ",\"files\":" + std::to_string(summary.notAnalysed[i].second) + "}";
        }
        out += "]}}\n";
    }

    void Installed(std::string& out, const inventory::DriverLists& lists) const override {
        const auto list = [&](const std::vector<std::string>& items) {
            out += '[';
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i > 0) out += ',';
                out += JsonText(items[i]);
            }
            out += ']';
        };
        out += "{\"audio\":";
        list(lists.audio);
        out += ",\"video\":";
        list(lists.video);
        out += "}\n";
    }

private:
    FormatOptions options_;
};

}  // namespace

std::unique_ptr<Format> MakeJsonFormat(const FormatOptions& options) { return std::make_unique<JsonFormat>(options); }

}  // namespace vellorin::output
