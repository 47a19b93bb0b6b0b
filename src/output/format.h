// The output seam of vellorin-cli: a Format drives one format's Writer over
// the fields asked for (fields.h) to write a file's report, the summary and
// the installed lists. What is shown is decided elsewhere (the scan, the
// inventory, the field table); how it is written is the writer's alone, with
// the escapes of escape.h. A new format is one file with its Writer, and its
// row in the list of formats (formats.cpp).
#pragma once

#include <memory>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "analysis/avi_header_walk.h"
#include "inventory/inventory.h"
#include "output/fields.h"

namespace vellorin::output {

// What a summary has a row for: each code (the seed's names, and the codec
// family beside a code the names do not know), or each codec family.
enum class SummaryBy { code, format };

// A summary's rows, most used first, for the output formats to write.
struct SummaryRow {
    // By code: the seed's name ("" when the head ended before the stream was
    // found) and the code; by format: the name only where there is no code
    // ("<none>", not found), and noKnownFormat for the codes of no family.
    std::string name;
    std::variant<std::monostate, std::uint16_t, std::string> code;
    std::optional<std::string_view> format;
    bool noKnownFormat = false;
    long long files = 0;
    std::optional<bool> installed;
};
struct SummaryTable {
    SummaryBy by = SummaryBy::code;
    long long files = 0;
    std::vector<SummaryRow> audio;
    std::vector<SummaryRow> video;
    std::vector<std::pair<std::string, long long>> notAnalysed;  // message, files
};


// Where a writer is in a file's report: the file, and within its streams
// the stream. Held by the caller for one report, so that the writers
// themselves keep nothing between calls.
struct Cursor {
    const FileReport& file;
    const StreamInfo* stream = nullptr;
    std::size_t index = 0;   // the stream's number
    std::size_t values = 0;  // values written so far in the innermost section
};

// How a writer's sections nest.
enum class Layout {
    tree,   // a file, its values, and its streams inside it (JSON, flat)
    table,  // a row per file, or per stream when a stream field is asked for (CSV)
    lines,  // a file's lines, then a line per stream (text, compact)
};

// One output format's writer: small callbacks over sections and values,
// each appending to out. The driver (Format) calls them in order over the
// fields asked for; a writer never lists keys of its own.
//
// Writers keep no state: one writer serves every thread at once (reports are
// written on the reading threads), so every call is const and what a report
// needs between calls is in its Cursor.
class Writer {
public:
    virtual ~Writer() = default;
    [[nodiscard]] virtual Layout layout() const = 0;
    // Whether Put writes what it is given; a writer that writes a file from
    // its analysis alone (text without --fields) is not given the values.
    [[nodiscard]] virtual bool takesValues() const { return true; }
    // Before the first file: a table's header row.
    virtual void Begin(std::string& out, std::span<const Field* const> fields) const { (void)out, (void)fields; }
    virtual void FileBegin(std::string& out, Cursor& at) const = 0;
    virtual void FileEnd(std::string& out, Cursor& at) const = 0;
    // The streams of a tree or of lines; NoStreams instead for a file not
    // analysed.
    virtual void StreamsBegin(std::string& out, Cursor& at) const { (void)out, (void)at; }
    virtual void StreamsEnd(std::string& out, Cursor& at) const { (void)out, (void)at; }
    virtual void NoStreams(std::string& out, Cursor& at) const { (void)out, (void)at; }
    virtual void StreamBegin(std::string& out, Cursor& at) const { (void)out, (void)at; }
    virtual void StreamEnd(std::string& out, Cursor& at) const { (void)out, (void)at; }
    // A value of a field; none where the file or stream has none (and in a
    // table's stream row, where the stream's type has no such field).
    virtual void Put(std::string& out, const Field& field, const Value& value, Cursor& at) const = 0;
    virtual void Summary(std::string& out, const SummaryTable& summary) const = 0;
    virtual void Installed(std::string& out, const inventory::DriverLists& lists) const = 0;
};

// The text of a number or a truth, appended; false for a text or none.
bool AppendPlain(std::string& out, const Value& value);
void AppendInteger(std::string& out, std::int64_t value);
void AppendReal(std::string& out, double value);  // the shortest text that reads back the same
// The same written at first, with room up to last (kRealRoom is enough); the
// end of what was written.
inline constexpr std::size_t kRealRoom = 64;
char* WriteReal(char* first, char* last, double value);

struct FormatOptions {
    std::string_view name = "text";  // a name of FormatNames()
    bool streams = false;            // --streams: the stream fields too
    bool check = false;              // whether each codec's decoder is installed
    std::vector<const Field*> fields;  // --fields, in order; empty for the format's own
    bool summaryOnly = false;          // a table with --summary: the summary's table alone
    bool byteOrderMark = false;        // a table begins with one, for spreadsheets
};

// A format: its writer, driven over the fields asked for. Keeps no state
// once made; File is called on several threads at once.
class Format {
public:
    Format(std::unique_ptr<Writer> writer, const FormatOptions& options);
    // What precedes the reports of the files (a header row).
    void Begin(std::string& out) const;
    // Each appends whole lines to out.
    void File(std::string& out, const FileReport& file) const;
    void Summary(std::string& out, const SummaryTable& summary) const;
    void Installed(std::string& out, const inventory::DriverLists& lists) const;
    [[nodiscard]] std::span<const Field* const> fields() const { return fields_; }

private:
    void Streams(std::string& out, Cursor& at) const;
    void StreamRows(std::string& out, Cursor& at) const;
    std::unique_ptr<Writer> writer_;
    std::vector<const Field*> fields_;
    bool streamFields_ = false;  // any field asked for is a stream's
    bool takesValues_ = true;    // the writer's takesValues()
    // The stream fields asked for that a video, an audio and any other
    // stream has, in order: a stream's values without a test a field.
    std::vector<const Field*> videoFields_, audioFields_, otherFields_;
    FormatOptions options_;
};

}  // namespace vellorin::output
