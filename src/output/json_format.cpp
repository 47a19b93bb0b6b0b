// JSON Lines: one object per line and file, then a summary object; every
// byte of a code is the character of the same value, a name's bytes that
// are not UTF-8 are lone surrogates (escape.h). Written directly into the
// output: this is the line a scan writes for every file.
#include <charconv>
#include <cstring>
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
        keys_.reserve(Fields().size());
        for (const Field& field : Fields()) keys_.push_back(MakeKey(field));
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

    // The key and its value are put together on the stack and appended at
    // once; a text too long for that is appended after its key.
    void Put(std::string& out, const Field& field, const Value& value, Cursor& at) const override {
        const std::size_t first = at.values == 0 ? 1 : 0;  // no comma before the first
        const bool inTable = std::less_equal<>()(table_, &field) && std::less<>()(&field, table_ + keys_.size());
        const Key* key = inTable ? &keys_[static_cast<std::size_t>(&field - table_)] : nullptr;
        if (key == nullptr || key->size == 0) {
            const std::string text = KeyText(field);
            out.append(std::string_view(text).substr(first));
            AppendJson(out, value);
            return;
        }
        char pair[kPairRoom];
        std::memcpy(pair, key->text, sizeof key->text);
        char* to = pair + key->size;
        char* const last = pair + sizeof pair;
        switch (value.kind()) {
        case Value::Kind::none: to = Copy(to, "null"); break;
        case Value::Kind::integer: to = std::to_chars(to, last, value.integer()).ptr; break;
        case Value::Kind::real: to = WriteReal(to, last, value.real()); break;
        case Value::Kind::boolean: to = Copy(to, value.boolean() ? std::string_view("true") : "false"); break;
        case Value::Kind::name:
        case Value::Kind::text:
            if (JsonRoom(value.text().size()) > static_cast<std::size_t>(last - to)) {
                out.append(pair + first, static_cast<std::size_t>(to - pair) - first);
                AppendJson(out, value);
                return;
            }
            to = value.kind() == Value::Kind::name ? WriteJsonName(to, value.text()) : WriteJsonText(to, value.text());
            break;
        }
        out.append(pair + first, static_cast<std::size_t>(to - pair) - first);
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
    // Room for a key and its value: a number, or a text of some 80 bytes.
    static constexpr std::size_t kPairRoom = 512;

    // A field's key as it is written after a value before it: ,"key":
    static std::string KeyText(const Field& field) {
        std::string key = ",\"";
        key += field.key;
        key += "\":";
        return key;
    }

    // A key in a room of fixed size, copied whole at once; size 0 for one
    // longer than the room.
    struct Key {
        char text[32] = {};
        std::size_t size = 0;
    };
    static Key MakeKey(const Field& field) {
        Key key;
        const std::string text = KeyText(field);
        if (text.size() <= sizeof key.text) {
            std::memcpy(key.text, text.data(), text.size());
            key.size = text.size();
        }
        return key;
    }

    static char* Copy(char* to, std::string_view text) {
        std::memcpy(to, text.data(), text.size());
        return to + text.size();
    }

    // Each field of the table's key, by its place in the table.
    const Field* table_ = Fields().data();
    std::vector<Key> keys_;
};

}  // namespace

std::unique_ptr<Writer> MakeJsonWriter(const FormatOptions&) { return std::make_unique<JsonWriter>(); }

}  // namespace vellorin::output
