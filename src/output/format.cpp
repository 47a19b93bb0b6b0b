// The driver of the writers: the fields asked for, in order, over a file's
// sections.
#include "output/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vellorin::output {

// 24 bytes hold any int64 in decimal; on an error end falls back to text and nothing is appended.
void AppendInteger(std::string& out, std::int64_t value) {
    char text[24];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    out.append(text, error == std::errc() ? end : text);
}

// Returns the end of the text written, or first when to_chars had no room, so a caller appends
// nothing.
char* WriteReal(char* first, char* last, double value) {
    // A whole number that is shortest written out in full (a digit other
    // than 0 at its end, or fewer than five digits), as the search for the
    // shortest text below would write it, without the search.
    if (value > -1e15 && value < 1e15) {
        // The bounds keep this cast defined; NaN and the infinities fail both comparisons and
        // never reach it.
        const auto whole = static_cast<std::int64_t>(value);
        // For example 15 gives "15" here, while 100000, five digits ending in 0, goes below and is
        // written 1e+05; -0.0 is kept out so its sign is written as -0.
        if (static_cast<double>(whole) == value && (whole % 10 != 0 || (whole > -10000 && whole < 10000)) &&
            !(whole == 0 && std::signbit(value))) {
            const auto [end, error] = std::to_chars(first, last, whole);
            return error == std::errc() ? end : first;
        }
    }
    const auto [end, error] = std::to_chars(first, last, value);
    return error == std::errc() ? end : first;
}

void AppendReal(std::string& out, double value) {
    char text[kRealRoom];
    out.append(text, WriteReal(text, text + sizeof text, value));
}

// Appends nothing for none, text and name and returns false, leaving those to each writer's own
// quoting and escapes.
bool AppendPlain(std::string& out, const Value& value) {
    switch (value.kind()) {
    case Value::Kind::integer: AppendInteger(out, value.integer()); return true;
    case Value::Kind::real: AppendReal(out, value.real()); return true;
    case Value::Kind::boolean: out += value.boolean() ? "true" : "false"; return true;
    case Value::Kind::none:
    case Value::Kind::text:
    case Value::Kind::name: break;
    }
    return false;
}

// Explicit --fields are taken as given; otherwise the layout picks the defaults, and lines take
// the row fields then only the stream-level fields of the stream-row shape.
Format::Format(std::unique_ptr<Writer> writer, const FormatOptions& options)
    : writer_(std::move(writer)), options_(options) {
    if (!options.fields.empty()) {
        fields_ = options.fields;
    } else if (writer_->layout() == Layout::tree) {
        fields_ = DefaultFields(Shape::tree, options.check);
    } else if (writer_->layout() == Layout::table) {
        fields_ = DefaultFields(options.streams ? Shape::streamRow : Shape::row, options.check);
    } else {
        // A file's line, then with --streams a line per stream.
        fields_ = DefaultFields(Shape::row, options.check);
        if (options.streams) {
            for (const Field* field : DefaultFields(Shape::streamRow, options.check)) {
                if (field->level == Level::stream) fields_.push_back(field);
            }
        }
    }
    streamFields_ = std::any_of(fields_.begin(), fields_.end(),
                                [](const Field* field) { return field->level == Level::stream; });
    takesValues_ = writer_->takesValues();
    // A field whose streams mask covers several types goes into each such list, each list in the
    // order of fields_.
    for (const Field* field : fields_) {
        if (field->level != Level::stream) continue;
        if ((field->streams & kVideoStreams) != 0) videoFields_.push_back(field);
        if ((field->streams & kAudioStreams) != 0) audioFields_.push_back(field);
        if ((field->streams & kOtherStreams) != 0) otherFields_.push_back(field);
    }
}

void Format::Begin(std::string& out) const { writer_->Begin(out, fields_); }

void Format::File(std::string& out, const FileReport& file) const {
    // Nothing is written per file when only the summary's table is asked for.
    if (options_.summaryOnly) return;
    Cursor at{file};
    // Counting the values put lets a writer tell a section's first value from later ones, as JSON
    // does for its commas.
    const auto put = [&](const Field& field, const Value& value) {
        writer_->Put(out, field, value, at);
        ++at.values;
    };
    switch (writer_->layout()) {
    case Layout::tree: {
        writer_->FileBegin(out, at);
        bool streamsDone = false;
        for (const Field* field : fields_) {
            if (field->level == Level::file) {
                const Value value = field->read({file});
                // Unless asked for, a text the file may have is left out where it has none.
                if (value.none() && (field->uses & kWhenGiven) != 0 && options_.fields.empty()) continue;
                put(*field, value);
            } else if (!streamsDone) {
                streamsDone = true;
                const std::size_t values = at.values;
                Streams(out, at);
                at.stream = nullptr;
                at.index = 0;
                // Back at file level, the section counts as one more value, so a file field after
                // it gets its separator.
                at.values = values + 1;
            }
        }
        writer_->FileEnd(out, at);
        return;
    }
    case Layout::table:
        // Any stream field makes a row per stream instead of one row per file.
        if (streamFields_) {
            StreamRows(out, at);
            return;
        }
        writer_->FileBegin(out, at);
        for (const Field* field : fields_) put(*field, field->read({file}));
        writer_->FileEnd(out, at);
        return;
    case Layout::lines:
        writer_->FileBegin(out, at);
        // A writer that takes no values gets an empty span, so its file line is FileBegin and
        // FileEnd alone.
        for (const Field* field : takesValues_ ? std::span(fields_) : std::span<const Field* const>()) {
            if (field->level == Level::file) put(*field, field->read({file}));
        }
        writer_->FileEnd(out, at);
        if (streamFields_) Streams(out, at);
        return;
    }
}

// The streams of a tree or of lines, each with the stream fields its type has.
void Format::Streams(std::string& out, Cursor& at) const {
    const AnalysisResult& result = at.file.result;
    // A file with a message gets NoStreams, the call for a file not analysed, instead of a stream
    // list.
    if (result.message) {
        writer_->NoStreams(out, at);
        return;
    }
    writer_->StreamsBegin(out, at);
    for (std::size_t i = 0; i < result.streams.size(); ++i) {
        const StreamInfo& stream = result.streams[i];
        const StreamTypes type = StreamTypeOf(stream.type);
        // The precomputed list of the stream's type spares a mask test per field; without values
        // it is empty.
        const std::span<const Field* const> fields =
            !takesValues_                ? std::span<const Field* const>()
            : type == kVideoStreams      ? std::span(videoFields_)
            : type == kAudioStreams      ? std::span(audioFields_)
                                         : std::span(otherFields_);
        // A cursor of its own per stream restarts values at 0, and index tells the writer whether
        // the stream is the first.
        Cursor in{at.file, &stream, i, 0};
        writer_->StreamBegin(out, in);
        for (const Field* field : fields) {
            writer_->Put(out, *field, field->read({at.file, &stream, i}), in);
            ++in.values;
        }
        writer_->StreamEnd(out, in);
    }
    writer_->StreamsEnd(out, at);
}

// A table's row per stream, the file's values repeated on each; a file
// without streams keeps one row. A column a stream's type has not is empty.
void Format::StreamRows(std::string& out, Cursor& at) const {
    const std::vector<StreamInfo>& streams = at.file.result.streams;
    // At least one row: without streams, i 0 has a null stream and type 0, which shares no bit
    // with any mask, so stream columns stay a default Value.
    for (std::size_t i = 0; i < std::max<std::size_t>(streams.size(), 1); ++i) {
        const StreamInfo* stream = i < streams.size() ? &streams[i] : nullptr;
        const std::uint8_t type = stream != nullptr ? StreamTypeOf(stream->type) : 0;
        Cursor row{at.file, stream, i, 0};
        writer_->FileBegin(out, row);
        for (const Field* field : fields_) {
            Value value;
            if (field->level == Level::file) {
                value = field->read({at.file});
            } else if ((field->streams & type) != 0) {
                value = field->read({at.file, stream, i});
            }
            writer_->Put(out, *field, value, row);
            ++row.values;
        }
        writer_->FileEnd(out, row);
    }
}

void Format::Summary(std::string& out, const SummaryTable& summary) const { writer_->Summary(out, summary); }

void Format::Installed(std::string& out, const inventory::DriverLists& lists) const { writer_->Installed(out, lists); }

}  // namespace vellorin::output
