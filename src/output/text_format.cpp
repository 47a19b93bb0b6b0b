// Text for people: a file's path on a line of its own, its two results or
// its message indented by two blanks, and with --streams a line per stream.
#include <cstdio>
#include <string>

#include "output/escape.h"
#include "output/format.h"
#include "output/stream_values.h"
#include "codecs/codec_names.h"

namespace vellorin::output {

namespace {

// At most three decimals, and none that are zero: 29.97, 2.002, 25.
std::string Decimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string shown(text);
    while (shown.back() == '0') shown.pop_back();
    if (shown.back() == '.') shown.pop_back();
    return shown == "-0" ? "0" : shown;
}

// Tags in hexadecimal, as other tools print them.
std::string HexTag(std::uint16_t tag) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", tag);
    return text;
}

// What text output shows beside a codec the check asked about: "  [installed]"
// or "  [missing]"; nothing beside one it did not.
[[nodiscard]] inline std::string_view InstalledMark(const std::optional<bool>& installed) {
    if (!installed) return "";
    return *installed ? "  [installed]" : "  [missing]";
}

constexpr std::string_view kDash = " \u2014 ";

// "    video: Open DivX;-) Codec (DIVX) — MPEG-4 Visual, 320x240, 24 bit, 25 fps, 10 s"
std::string StreamLine(const StreamInfo& stream) {
    std::string line = "    ";
    line += EscapeForTerminal(TypeText(stream));
    std::string separator = ": ";
    const auto add = [&](const std::string& part) {
        line += separator + part;
        separator = ", ";
    };
    if (stream.name) {
        std::string code = stream.videoCode ? EscapeForTerminal(*stream.videoCode) : HexTag(*stream.audioTag);
        std::string codec = EscapeForTerminal(*stream.name) + " (" + code + ")";
        if (stream.format) codec += std::string(kDash) + std::string(*stream.format);
        add(codec);
    }
    if (stream.width && stream.height) add(std::to_string(*stream.width) + "x" + std::to_string(*stream.height));
    if (stream.bitCount) add(std::to_string(*stream.bitCount) + " bit");
    if (stream.type == "vids") {
        if (const auto rate = RateText(stream)) {
            std::string fps = *rate + " fps";
            if (*stream.rate % *stream.scale != 0) {
                fps += " (" + std::to_string(*stream.rate) + "/" + std::to_string(*stream.scale) + ")";
            }
            add(fps);
        }
    }
    if (stream.channels) add(std::to_string(*stream.channels) + (*stream.channels == 1 ? " channel" : " channels"));
    if (stream.sampleRate) add(std::to_string(*stream.sampleRate) + " Hz");
    if (HoldsPlainSamples(stream)) {
        if (stream.bitsPerSample) add(std::to_string(*stream.bitsPerSample) + " bit");
    } else if (stream.bytesPerSecond && *stream.bytesPerSecond > 0) {
        add(Decimals(*stream.bytesPerSecond * 8.0 / 1000) + " kb/s");
    }
    if (const auto duration = DurationText(stream)) add(*duration);
    if (stream.title && !stream.title->empty()) add(QuotedName(*stream.title));
    return line + "\n";
}

// A result the walk could not decide before the end of the head is empty.
std::string ShownName(const std::string& name) {
    static const std::string kNotFound = "(not found in the first " + std::to_string(kAnalysisBufferSize) + " bytes)";
    return name.empty() ? kNotFound : EscapeForTerminal(name);
}

// A name the tables do not hold: it shows its code already.
bool IsFallback(const std::string& name) {
    return name.starts_with(kUnknownVideoPrefix) || name.starts_with(kUnknownAudioPrefix);
}

std::string ShownCode(const SummaryRow& row) {
    if (const auto* tag = std::get_if<std::uint16_t>(&row.code)) return " (" + HexTag(*tag) + ")";
    if (const auto* code = std::get_if<std::string>(&row.code)) return " (" + EscapeForTerminal(*code) + ")";
    return "";
}

std::string Padded(long long files) {
    const std::string count = std::to_string(files);
    return std::string(count.size() < 8 ? 8 - count.size() : 0, ' ') + count + "  ";
}

// A value as people read it; nothing where there is none.
void AppendText(std::string& out, const Value& value) {
    if (AppendPlain(out, value) || value.none()) return;
    if (value.kind() == Value::Kind::name) {
        AppendEscapedName(out, value.text());
    } else {
        AppendEscapedForTerminal(out, value.text());
    }
}

// Without --fields, a file's block as people have always read it: its two
// results, or its message, and with --streams a line per stream. With
// --fields, a line per value ("  key : value"), and a stream's values under
// its number.
class TextWriter final : public Writer {
public:
    explicit TextWriter(const FormatOptions& options) : fieldsGiven_(!options.fields.empty()) {}

    [[nodiscard]] Layout layout() const override { return Layout::lines; }
    [[nodiscard]] bool takesValues() const override { return fieldsGiven_; }

    void FileBegin(std::string& out, Cursor& at) const override {
        const AnalysisResult& result = at.file.result;
        AppendEscapedName(out, at.file.path);
        out += '\n';
        if (fieldsGiven_) return;
        if (result.message) {
            out += "  ";
            out += *result.message;
            out += '\n';
            return;
        }
        const auto& installed = at.file.installed;
        out += "  Audio Codec : ";
        AppendEscapedForTerminal(out, result.audio);
        out += Mark(installed, &InstalledDecoders::audio);
        out += "\n  Video Codec : ";
        AppendEscapedForTerminal(out, result.video);
        out += Mark(installed, &InstalledDecoders::video);
        out += '\n';
    }
    void FileEnd(std::string&, Cursor&) const override {}

    void StreamBegin(std::string& out, Cursor& at) const override {
        if (!fieldsGiven_) {
            out += StreamLine(*at.stream);
            return;
        }
        out += "  stream " + std::to_string(at.index) + " :\n";
    }
    void StreamsEnd(std::string& out, Cursor& at) const override {
        if (!at.file.result.streamsComplete) out += "    (the headers go on past what was read: more streams may follow)\n";
    }

    void Put(std::string& out, const Field& field, const Value& value, Cursor& at) const override {
        if (!fieldsGiven_) return;
        out += at.stream != nullptr ? "    " : "  ";
        out += at.stream != nullptr ? field.key : FieldName(field);
        out += " : ";
        AppendText(out, value);
        out += '\n';
    }

    void Summary(std::string& out, const SummaryTable& summary) const override {
        out += "\nSummary : " + std::to_string(summary.files) + (summary.files == 1 ? " file\n" : " files\n");
        const bool byFormat = summary.by == SummaryBy::format;
        const auto table = [&](const char* heading, const std::vector<SummaryRow>& rows) {
            out += heading;
            for (const SummaryRow& row : rows) {
                out += Padded(row.files);
                if (byFormat) {
                    out += row.format ? std::string(*row.format) : row.noKnownFormat ? "(no known format)" : ShownName(row.name);
                } else {
                    out += ShownName(row.name);
                    // A name the tables do not hold shows its code already;
                    // the family beside it says what it is.
                    if (!IsFallback(row.name)) {
                        out += ShownCode(row);
                    } else if (row.format) {
                        out += ShownCode(row) + std::string(kDash) + std::string(*row.format);
                    }
                    out += InstalledMark(row.installed);
                }
                out += "\n";
            }
        };
        table(byFormat ? "Audio Formats :\n" : "Audio Codecs :\n", summary.audio);
        table(byFormat ? "Video Formats :\n" : "Video Codecs :\n", summary.video);
        if (!summary.notAnalysed.empty()) {
            out += "Not analysed :\n";
            for (const auto& [message, files] : summary.notAnalysed) out += Padded(files) + message + "\n";
        }
    }

    void Installed(std::string& out, const inventory::DriverLists& lists) const override {
        out += "Audio :\n";
        for (const auto& item : lists.audio) out += EscapeForTerminal(item) + "\n";
        out += "Video :\n";
        for (const auto& item : lists.video) out += EscapeForTerminal(item) + "\n";
    }

private:
    static std::string_view Mark(const std::optional<InstalledDecoders>& check, std::optional<bool> InstalledDecoders::*codec) {
        return check ? InstalledMark((*check).*codec) : std::string_view();
    }

    bool fieldsGiven_;
};

}  // namespace

std::unique_ptr<Writer> MakeTextWriter(const FormatOptions& options) { return std::make_unique<TextWriter>(options); }

}  // namespace vellorin::output
