// JSON Lines: one object per line and file, then a summary object; every
// byte of a code is the character of the same value, a name's bytes that
// are not UTF-8 are lone surrogates (escape.h). Written directly into the
// output: this is the line a scan writes for every file.
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "output/escape.h"
#include "output/format.h"

namespace vellorin::output {

namespace {

// A value: null, a number, a truth, or a string.
void AppendJson(std::string& out, const Value& value) {
    switch (value.kind()) {
    case Value::Kind::none: out.append("null", 4); return;
    case Value::Kind::integer: AppendInteger(out, value.integer()); return;
    case Value::Kind::real: AppendReal(out, value.real()); return;
    case Value::Kind::boolean: value.boolean() ? out.append("true", 4) : out.append("false", 5); return;
    case Value::Kind::name: AppendJsonName(out, value.text()); return;  // the bytes as a name's are written
    case Value::Kind::text: AppendJsonText(out, value.text()); return;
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
    JsonWriter() {
        for (const Field& field : Fields()) keys_.push_back(Key(field));
    }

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
        const std::size_t first = at.values == 0 ? 1 : 0;  // no comma before the first
        const std::span<const Field> table = Fields();
        if (std::less_equal<>()(table.data(), &field) && std::less<>()(&field, table.data() + table.size())) {
            out.append(std::string_view(keys_[static_cast<std::size_t>(&field - table.data())]).substr(first));
        } else {
            out.append(std::string_view(Key(field)).substr(first));
        }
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

private:
    // A field's key as it is written after a value before it: ,"key":
    static std::string Key(const Field& field) {
        std::string key = ",\"";
        key += field.key;
        key += "\":";
        return key;
    }

    // Each field of the table's key, by its place in the table: a value
    // appends its key whole.
    std::vector<std::string> keys_;
};

}  // namespace

std::unique_ptr<Writer> MakeJsonWriter(const FormatOptions&) { return std::make_unique<JsonWriter>(); }

}  // namespace vellorin::output
