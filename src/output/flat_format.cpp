// Flat: a line per value, file_key="value" and file_streams_0_key="value",
// names a shell takes for variables, so that eval "$(vellorin-cli --format
// flat FILE)" sets them. Values are in double quotes with \, ", $ and `
// escaped: a name's bytes come back as they are; texts from the file as the
// text output shows them (\xNN for bytes that are not printable). A value
// that is not there is "".
#include <string>

#include "output/escape.h"
#include "output/format.h"

namespace vellorin::output {
namespace {

// What AppendPlain writes, or a none value, goes between double quotes without the shell escapes.
// Otherwise a name goes through ShellQuoted with its bytes as they are, and a text goes first
// through EscapeForTerminal. Example: a text byte 0x07 becomes \x07, which ShellQuoted turns into
// "\\x07", so eval sets the variable to \x07.
void AppendFlat(std::string& out, const Value& value) {
    std::string plain;
    if (AppendPlain(plain, value) || value.none()) {
        out += '"' + plain + '"';
    } else if (value.kind() == Value::Kind::name) {
        out += ShellQuoted(value.text());
    } else {
        out += ShellQuoted(EscapeForTerminal(value.text()));
    }
}

// Writes one line, prefix key=value. The prefix and key are not escaped, so they must already form
// a shell variable name, as the table's keys and the decimal indexes do.
void AppendLine(std::string& out, std::string_view prefix, std::string_view key, const Value& value) {
    out += prefix;
    out += key;
    out += '=';
    AppendFlat(out, value);
    out += '\n';
}

// Reports the tree layout and writes nothing at a file's start or end: each value stands on its
// own line, named by its whole path.
class FlatWriter final : public Writer {
public:
    [[nodiscard]] Layout layout() const override { return Layout::tree; }

    void FileBegin(std::string&, Cursor&) const override {}
    void FileEnd(std::string&, Cursor&) const override {}

    void Put(std::string& out, const Field& field, const Value& value, Cursor& at) const override {
        // A file field becomes file_KEY, and a stream field becomes file_streams_N_KEY with N its
        // number: the second stream's channels is file_streams_1_channels="2". The bare key is
        // used, not FieldName, since the prefixes already keep the two durations apart.
        if (at.stream == nullptr) {
            AppendLine(out, "file_", field.key, value);
            return;
        }
        out += "file_streams_";
        AppendInteger(out, static_cast<std::int64_t>(at.index));
        AppendLine(out, "_", field.key, value);
    }

    void Summary(std::string& out, const SummaryTable& summary) const override {
        AppendLine(out, "summary_", "files", Value::Integer(summary.files));
        if (summary.by == SummaryBy::format) AppendLine(out, "summary_", "by", Value::Text("format"));
        const auto table = [&](std::string_view list, const std::vector<SummaryRow>& rows) {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const SummaryRow& row = rows[i];
                const std::string prefix = "summary_" + std::string(list) + "_" + std::to_string(i) + "_";
                // A row's name is written when the summary is by code, or when the row has no
                // format and noKnownFormat is false.
                if (summary.by == SummaryBy::code || (!row.format && !row.noKnownFormat)) {
                    AppendLine(out, prefix, "name", Value::Text(row.name));
                }
                // code is written as an integer for a format tag, as a text for a string, and not
                // at all for any other alternative of the variant.
                if (const auto* tag = std::get_if<std::uint16_t>(&row.code)) {
                    AppendLine(out, prefix, "code", Value::Integer(*tag));
                } else if (const auto* code = std::get_if<std::string>(&row.code)) {
                    AppendLine(out, prefix, "code", Value::Text(*code));
                }
                // format is always written, as none when the row has no format; installed is
                // written only when it is known.
                AppendLine(out, prefix, "format", row.format ? Value::Text(*row.format) : Value());
                AppendLine(out, prefix, "files", Value::Integer(row.files));
                if (row.installed) AppendLine(out, prefix, "installed", Value::Boolean(*row.installed));
            }
        };
        table("audio", summary.audio);
        table("video", summary.video);
        for (std::size_t i = 0; i < summary.notAnalysed.size(); ++i) {
            const std::string prefix = "summary_not_analysed_" + std::to_string(i) + "_";
            AppendLine(out, prefix, "message", Value::Text(summary.notAnalysed[i].first));
            AppendLine(out, prefix, "files", Value::Integer(summary.notAnalysed[i].second));
        }
    }

    void Installed(std::string& out, const inventory::DriverLists& lists) const override {
        // Each driver's name goes under its index in its list, as installed_audio_0.
        for (std::size_t i = 0; i < lists.audio.size(); ++i) {
            AppendLine(out, "installed_audio_", std::to_string(i), Value::Text(lists.audio[i]));
        }
        for (std::size_t i = 0; i < lists.video.size(); ++i) {
            AppendLine(out, "installed_video_", std::to_string(i), Value::Text(lists.video[i]));
        }
    }
};

}  // namespace

std::unique_ptr<Writer> MakeFlatWriter(const FormatOptions&) { return std::make_unique<FlatWriter>(); }

}  // namespace vellorin::output
