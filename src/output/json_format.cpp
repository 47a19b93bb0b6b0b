// JSON Lines: one object per line and file, then a summary object; every
// byte of a code is the character of the same value, a name's bytes that
// are not UTF-8 are lone surrogates (escape.h). Written directly into the
// output: this is the line a scan writes for every file.
#include <string>

#include "output/escape.h"
#include "output/format.h"

namespace vellorin::output {

namespace {

// A value: null, a number, a truth, or a string.
void AppendJson(std::string& out, const Value& value) {
    if (AppendPlain(out, value)) return;
    if (value.none()) {
        out += "null";
    } else if (value.kind() == Value::Kind::name) {
        AppendJsonName(out, value.text());  // the bytes as a name's are written
    } else {
        AppendJsonText(out, value.text());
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
    AppendJson(out, Value::Of(value));
}

// A text from the file, or null.
template <typename Text>
void AppendTextKey(std::string& out, std::string_view key, const std::optional<Text>& bytes) {
    AppendKey(out, key);
    if (bytes) {
        AppendJsonText(out, *bytes);
    } else {
        out += "null";
    }
}

class JsonWriter final : public Writer {
public:
    [[nodiscard]] Layout layout() const override { return Layout::tree; }

    void FileBegin(std::string& out, Cursor&) const override { out += '{'; }
    void FileEnd(std::string& out, Cursor&) const override { out += "}\n"; }

    void NoStreams(std::string& out, Cursor& at) const override {
        if (at.values > 0) out += ',';
        out += "\"streams\":null";
    }
    void StreamsBegin(std::string& out, Cursor& at) const override {
        if (at.values > 0) out += ',';
        out += "\"streams\":[";
    }
    void StreamsEnd(std::string& out, Cursor&) const override { out += ']'; }
    void StreamBegin(std::string& out, Cursor& at) const override { out += at.index > 0 ? ",{" : "{"; }
    void StreamEnd(std::string& out, Cursor&) const override { out += '}'; }

    void Put(std::string& out, const Field& field, const Value& value, Cursor& at) const override {
        if (at.values > 0) out += ',';
        out += '"';
        out += field.key;
        out.append("\":", 2);
        AppendJson(out, value);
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

};

}  // namespace

std::unique_ptr<Writer> MakeJsonWriter(const FormatOptions&) { return std::make_unique<JsonWriter>(); }

}  // namespace vellorin::output
