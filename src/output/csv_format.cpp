// CSV (RFC 4180), for spreadsheets: a header row, then a row per file (or,
// with --streams, a row per stream: a file without streams keeps one row),
// lines ended by CR LF. The summary is a table of its own after an empty
// line, with a header row of its own. Texts from the file are written as in
// the JSON (escape.h); a value that is not there is an empty field.
#include <charconv>
#include <string>
#include <vector>

#include "output/escape.h"
#include "output/format.h"
#include "output/stream_values.h"

namespace vellorin::output {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// A row, its fields appended one by one.
class Row {
public:
    explicit Row(std::string& out) : out_(out) {}
    ~Row() { out_ += kLineEnd; }
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

    Row& Field(std::string_view text) {
        Separate();
        out_ += CsvField(text);
        return *this;
    }
    Row& Name(std::string_view bytes) {
        Separate();
        out_ += CsvName(bytes);
        return *this;
    }
    // A text from the file: one character per byte.
    template <typename Text>
    Row& Bytes(const std::optional<Text>& bytes) {
        Separate();
        if (bytes) {
            const std::string json = JsonText(*bytes);
            out_ += CsvField(std::string_view(json).substr(1, json.size() - 2));
        }
        return *this;
    }
    template <typename Number>
    Row& Value(const std::optional<Number>& value) {
        Separate();
        if (!value) return *this;
        if constexpr (std::is_same_v<Number, bool>) {
            out_ += *value ? "true" : "false";
        } else {
            char text[64];
            const auto [end, error] = std::to_chars(text, text + sizeof text, *value);
            out_.append(text, error == std::errc() ? end : text);
        }
        return *this;
    }
    Row& Empty(int count = 1) {
        for (int i = 0; i < count; ++i) Separate();
        return *this;
    }

private:
    void Separate() {
        if (!first_) out_ += ',';
        first_ = false;
    }

    std::string& out_;
    bool first_ = true;
};

constexpr const char* kFileColumns[] = {"path", "audio", "video", "audio_tag", "video_code", "message", "duration",
                                        "video_format", "audio_format"};
constexpr const char* kStreamColumns[] = {
    "path", "audio", "video", "message", "streams_complete", "stream", "type", "code", "name", "format", "handler",
    "title", "language", "length", "rate", "scale", "start", "duration", "width", "height", "bit_count",
    "frame_rate", "display_aspect", "interlaced", "channels", "sample_rate", "bits_per_sample", "bit_rate",
    "block_align", "subformat", "channel_mask", "valid_bits"};
constexpr int kStreamFields = static_cast<int>(std::size(kStreamColumns)) - 5;

class CsvFormat final : public Format {
public:
    explicit CsvFormat(const FormatOptions& options) : options_(options) {}

    void Begin(std::string& out) const override {
        Row header(out);
        if (options_.streams) {
            for (const char* column : kStreamColumns) header.Field(column);
        } else {
            for (const char* column : kFileColumns) header.Field(column);
        }
        if (options_.check) header.Field("audio_installed").Field("video_installed");
    }

    void File(std::string& out, const FileReport& file) const override {
        const AnalysisResult& result = file.result;
        const std::optional<std::string_view> message = result.message;
        if (!options_.streams) {
            const StreamInfo* video = FirstStream(result, "vids");
            const StreamInfo* audio = FirstStream(result, "auds");
            Row row(out);
            row.Name(file.path).Field(Latin1(result.audio)).Field(Latin1(result.video)).Value(result.audioTag);
            row.Bytes(result.videoCode).Bytes(message).Value(Duration(result));
            row.Bytes(video ? video->format : std::nullopt).Bytes(audio ? audio->format : std::nullopt);
            Installed(row, file);
            return;
        }
        const auto start = [&](Row& row) {
            row.Name(file.path).Field(Latin1(result.audio)).Field(Latin1(result.video)).Bytes(message);
            row.Value(message ? std::nullopt : std::optional<bool>(result.streamsComplete));
        };
        if (result.streams.empty()) {
            Row row(out);
            start(row);
            row.Empty(kStreamFields);
            Installed(row, file);
            return;
        }
        for (std::size_t i = 0; i < result.streams.size(); ++i) {
            const StreamInfo& s = result.streams[i];
            Row row(out);
            start(row);
            row.Value(std::optional<std::size_t>(i)).Field(Latin1(TypeText(s)));
            if (s.videoCode) {
                row.Bytes(s.videoCode);
            } else {
                row.Value(s.audioTag);
            }
            row.Bytes(s.name).Bytes(s.format).Bytes(s.handler).Name(s.title.value_or("")).Value(s.language);
            row.Value(s.length).Value(s.rate).Value(s.scale).Value(s.start).Value(StreamDuration(s));
            row.Value(s.width).Value(s.height).Value(s.bitCount).Value(RatePerSecond(s)).Bytes(DisplayAspect(s));
            row.Value(Interlaced(s)).Value(s.channels).Value(s.sampleRate).Value(s.bitsPerSample);
            row.Value(BitRate(s)).Value(s.blockAlign);
            if (s.subformatGuid) {
                row.Bytes(s.subformatGuid);
            } else {
                row.Value(s.subformatTag);
            }
            row.Value(s.channelMask).Value(s.validBits);
            Installed(row, file);
        }
    }

    void Summary(std::string& out, const SummaryTable& summary) const override {
        out += kLineEnd;
        const bool byFormat = summary.by == SummaryBy::format;
        {
            Row header(out);
            header.Field("list");
            if (!byFormat) header.Field("name").Field("code");
            header.Field("format").Field("files");
            if (!byFormat) header.Field("installed");
        }
        const auto table = [&](std::string_view list, const std::vector<SummaryRow>& rows) {
            for (const SummaryRow& r : rows) {
                Row row(out);
                row.Field(list);
                if (!byFormat) {
                    row.Field(Latin1(r.name));
                    if (const auto* tag = std::get_if<std::uint16_t>(&r.code)) {
                        row.Value(std::optional<std::uint16_t>(*tag));
                    } else if (const auto* code = std::get_if<std::string>(&r.code)) {
                        row.Bytes(std::optional<std::string>(*code));
                    } else {
                        row.Empty();
                    }
                    row.Bytes(r.format);
                } else {
                    // A row without a family: its name where it has one ("<none>").
                    row.Field(r.format ? std::string(*r.format) : r.noKnownFormat ? std::string() : Latin1(r.name));
                }
                row.Value(std::optional<long long>(r.files));
                if (!byFormat) row.Value(r.installed);
            }
        };
        table("audio", summary.audio);
        table("video", summary.video);
        for (const auto& [message, files] : summary.notAnalysed) {
            Row row(out);
            row.Field("not analysed");
            if (!byFormat) row.Field(message).Empty();
            row.Field(byFormat ? message : "").Value(std::optional<long long>(files));
            if (!byFormat) row.Empty();
        }
    }

    void Installed(std::string& out, const inventory::DriverLists& lists) const override {
        Row(out).Field("list").Field("item");
        for (const auto& item : lists.audio) Row(out).Field("audio").Field(Latin1(item));
        for (const auto& item : lists.video) Row(out).Field("video").Field(Latin1(item));
    }

private:
    // A text from a file or the registry, one character per byte, as its
    // JSON string holds it.
    static std::string Latin1(std::string_view bytes) {
        const std::string json = JsonText(bytes);
        return json.substr(1, json.size() - 2);
    }

    void Installed(Row& row, const FileReport& file) const {
        if (!options_.check) return;
        row.Value(file.installed ? file.installed->audio : std::nullopt).Value(file.installed ? file.installed->video : std::nullopt);
    }

    FormatOptions options_;
};

}  // namespace

std::unique_ptr<Format> MakeCsvFormat(const FormatOptions& options) { return std::make_unique<CsvFormat>(options); }

}  // namespace vellorin::output
