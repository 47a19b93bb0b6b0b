// Compact: a line per file, "file|key=value|key=value", and with a stream's
// fields a line per stream after it, "stream|path=...|stream=0|type=video".
// One line each, so that grep finds a file's line with its path and cut
// splits it: a value's bytes that are not printable (and in names those that
// are not UTF-8) are \xNN, a backslash \\, and '|' is \x7C.
#include <string>

#include "output/escape.h"
#include "output/format.h"

namespace vellorin::output {
namespace {

// When AppendPlain has written the value, or the value is absent, nothing more is added and an
// absent value leaves "key=" empty. The escapes leave '|' alone as printable ASCII, so it is
// replaced here. Because backslashes are already doubled, \x7C cannot be mistaken for those bytes
// in the value.
void AppendCompact(std::string& out, const Value& value) {
    if (AppendPlain(out, value) || value.none()) return;
    const std::string shown = value.kind() == Value::Kind::name ? EscapeName(value.text()) : EscapeForTerminal(value.text());
    for (const char c : shown) {
        if (c == '|') {
            out += "\\x7C";
        } else {
            out += c;
        }
    }
}

// Every pair opens with its own '|', so a line is its tag ("file", "stream", "summary",
// "installed") followed by the pairs, with no trailing separator.
void AppendPair(std::string& out, std::string_view key, const Value& value) {
    out += '|';
    out += key;
    out += '=';
    AppendCompact(out, value);
}

class CompactWriter final : public Writer {
public:
    [[nodiscard]] Layout layout() const override { return Layout::lines; }

    void FileBegin(std::string& out, Cursor&) const override { out += "file"; }
    void FileEnd(std::string& out, Cursor&) const override { out += '\n'; }
    // Each stream's line names its file.
    void StreamBegin(std::string& out, Cursor& at) const override {
        // The path is written as a name, so grep on a file's path finds its stream lines too.
        out += "stream";
        AppendPair(out, "path", Value::Name(at.file.path));
    }
    void StreamEnd(std::string& out, Cursor&) const override { out += '\n'; }

    void Put(std::string& out, const Field& field, const Value& value, Cursor& at) const override {
        // On a stream's line the field's key is used, and on a file's line FieldName(field).
        AppendPair(out, at.stream != nullptr ? field.key : FieldName(field), value);
    }

    void Summary(std::string& out, const SummaryTable& summary) const override {
        out += "summary|files=" + std::to_string(summary.files);
        if (summary.by == SummaryBy::format) out += "|by=format";
        out += '\n';
        const auto table = [&](std::string_view list, const std::vector<SummaryRow>& rows) {
            for (const SummaryRow& row : rows) {
                out += "summary|list=";
                out += list;
                // The name is written when grouping by code, or when the row has neither a format
                // nor the noKnownFormat mark.
                if (summary.by == SummaryBy::code || (!row.format && !row.noKnownFormat)) {
                    AppendPair(out, "name", Value::Text(row.name));
                }
                // A row whose code holds neither an integer nor a text gets no code pair.
                if (const auto* tag = std::get_if<std::uint16_t>(&row.code)) {
                    AppendPair(out, "code", Value::Integer(*tag));
                } else if (const auto* code = std::get_if<std::string>(&row.code)) {
                    AppendPair(out, "code", Value::Text(*code));
                }
                // The format pair is always written: an empty Value leaves "format=" with nothing
                // after it.
                AppendPair(out, "format", row.format ? Value::Text(*row.format) : Value());
                AppendPair(out, "files", Value::Integer(row.files));
                // The installed pair appears only when the row knows it.
                if (row.installed) AppendPair(out, "installed", Value::Boolean(*row.installed));
                out += '\n';
            }
        };
        table("audio", summary.audio);
        table("video", summary.video);
        for (const auto& [message, files] : summary.notAnalysed) {
            out += "summary|list=not analysed";
            AppendPair(out, "message", Value::Text(message));
            AppendPair(out, "files", Value::Integer(files));
            out += '\n';
        }
    }

    void Installed(std::string& out, const inventory::DriverLists& lists) const override {
        // One line per driver item, audio items first, then video.
        for (const auto& item : lists.audio) {
            out += "installed|list=audio";
            AppendPair(out, "item", Value::Text(item));
            out += '\n';
        }
        for (const auto& item : lists.video) {
            out += "installed|list=video";
            AppendPair(out, "item", Value::Text(item));
            out += '\n';
        }
    }
};

}  // namespace

// The options are not used; each call returns a new writer.
std::unique_ptr<Writer> MakeCompactWriter(const FormatOptions&) { return std::make_unique<CompactWriter>(); }

}  // namespace vellorin::output
