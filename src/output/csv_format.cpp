// CSV (RFC 4180), for spreadsheets: a header row of the fields' names, then
// a row per file (or, when a stream's field is asked for, a row per stream:
// a file without streams keeps one row), lines ended by CR LF. Names are
// their own bytes; texts from the file each byte its character (escape.h);
// a value that is not there is an empty field. With --summary the output is
// the summary's table alone, so that no reader takes one table for the
// other.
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
    Row& Text(std::string_view bytes) {
        Separate();
        out_ += CsvText(bytes);
        return *this;
    }
    template <typename String>
    Row& Bytes(const std::optional<String>& bytes) {
        if (bytes) return Text(*bytes);
        Separate();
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

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

void AppendCsv(std::string& out, const Value& value) {
    if (AppendPlain(out, value) || value.none()) return;
    out += value.kind() == Value::Kind::name ? CsvName(value.text()) : CsvText(value.text());
}

class CsvWriter final : public Writer {
public:
    explicit CsvWriter(const FormatOptions& options) : options_(options) {}

    [[nodiscard]] Layout layout() const override { return Layout::table; }

    void Begin(std::string& out, std::span<const Field* const> fields) const override {
        if (options_.byteOrderMark) out += kByteOrderMark;
        if (options_.summaryOnly) return;
        Row header(out);
        for (const Field* field : fields) header.Field(FieldName(*field));
    }

    void FileBegin(std::string&, Cursor&) const override {}
    void FileEnd(std::string& out, Cursor&) const override { out += kLineEnd; }

    void Put(std::string& out, const Field&, const Value& value, Cursor& at) const override {
        if (at.values > 0) out += ',';
        AppendCsv(out, value);
    }

    void Summary(std::string& out, const SummaryTable& summary) const override {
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
                    row.Text(r.name);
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
                    if (r.format || r.noKnownFormat) {
                        row.Field(r.format.value_or(""));
                    } else {
                        row.Text(r.name);
                    }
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
        if (options_.byteOrderMark) out += kByteOrderMark;
        Row(out).Field("list").Field("item");
        for (const auto& item : lists.audio) Row(out).Field("audio").Text(item);
        for (const auto& item : lists.video) Row(out).Field("video").Text(item);
    }

private:
    FormatOptions options_;
};

}  // namespace

std::unique_ptr<Writer> MakeCsvWriter(const FormatOptions& options) { return std::make_unique<CsvWriter>(options); }

}  // namespace vellorin::output
