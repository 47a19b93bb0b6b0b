// The fields of vellorin-cli's output: the one place where each is named.
//
// Every format (text, JSON, CSV, compact, flat), --fields, the catalog's
// columns and the fuzzer's checks take their keys from Fields(), in its
// order, which is the order the JSON writes them in. A field is a row of the
// table in fields.cpp: its key, its level (a file's, or a stream's), its
// type, which stream types have it, where the default lists use it, and how
// its value is read from one file's analysis. Adding a field is one row
// (and, when the analysis does not hold it yet, its reading there).
//
// To go over the table:
//
//     for (const Field& field : Fields()) {
//         // field.key, field.level, field.type, field.streams ...
//         const Value value = field.read(FieldSource{report, stream, index});
//     }
//
// A stream field is read with the stream and its number; a file field with
// the stream left null. FieldName() is the name that --fields takes and a
// table's column heading: the key, or "streams.KEY" for a stream field whose
// key a file field also has (duration, bit_rate, title). FindField() is the
// other way. DefaultFields() gives the fields each shape of output writes
// when --fields is not given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/avi_header_walk.h"

namespace vellorin::output {

// Whether this machine has a decoder for each codec a file needs (--check):
// none where the file has no such stream.
struct InstalledDecoders {
    std::optional<bool> audio;
    std::optional<bool> video;
};

// One file's analysis, as the fields are read from it.
struct FileReport {
    std::string_view path;  // as shown: UTF-8 where the name is, its bytes where not
    const AnalysisResult& result;
    std::optional<InstalledDecoders> installed;  // with --check
};

// What a field is read from: a file, and for a stream field one stream.
struct FieldSource {
    const FileReport& file;
    const StreamInfo* stream = nullptr;
    std::size_t index = 0;  // the stream's number, from 0
};

enum class Level : std::uint8_t { file, stream };

// What a field's values are, as a catalog column or a reader takes them.
enum class Type : std::uint8_t {
    integer,
    real,
    boolean,
    text,  // bytes of the file or the tables, each byte one character (U+0000-U+00FF)
    name,  // bytes of a name or a title: UTF-8 where they are, the bytes as they are where not
    code,  // a video code (text) or an audio format tag (integer)
};

// A value read from a file: none, a number, a truth, or a text. The text is
// a view of the analysis result or a constant, or a short text of its own
// (a display aspect), so that reading a value allocates nothing.
class Value {
public:
    enum class Kind : std::uint8_t { none, integer, real, boolean, text, name };

    Value() = default;
    static Value Integer(std::int64_t value);
    static Value Real(double value);
    static Value Boolean(bool value);
    static Value Text(std::string_view bytes);  // each byte one character
    static Value Name(std::string_view bytes);  // UTF-8 where it is
    // A short text (at most kOwnSize bytes) held by the value itself.
    static Value OwnText(std::string_view bytes);

    template <typename Number>
    static Value Of(const std::optional<Number>& value) {
        if (!value) return {};
        if constexpr (std::is_same_v<Number, bool>) {
            return Boolean(*value);
        } else if constexpr (std::is_floating_point_v<Number>) {
            return Real(*value);
        } else {
            return Integer(static_cast<std::int64_t>(*value));
        }
    }

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] bool none() const { return kind_ == Kind::none; }
    [[nodiscard]] std::int64_t integer() const { return integer_; }
    [[nodiscard]] double real() const { return real_; }
    [[nodiscard]] bool boolean() const { return integer_ != 0; }
    [[nodiscard]] std::string_view text() const { return own_ ? std::string_view(ownBytes_, ownSize_) : text_; }

    bool operator==(const Value& other) const;

    static constexpr std::size_t kOwnSize = 24;

private:
    Kind kind_ = Kind::none;
    bool own_ = false;
    std::uint8_t ownSize_ = 0;
    std::int64_t integer_ = 0;
    double real_ = 0;
    std::string_view text_;
    char ownBytes_[kOwnSize] = {};
};

// Which stream types have a stream field.
enum StreamTypes : std::uint8_t {
    kVideoStreams = 1,  // "vids"
    kAudioStreams = 2,  // "auds"
    kOtherStreams = 4,  // any other stream type ("txts", "mids" ...)
    kEveryStream = kVideoStreams | kAudioStreams | kOtherStreams,
};

// Where the default lists (without --fields) use a field.
enum Uses : std::uint8_t {
    kInTree = 1,       // JSON and flat: a file's object, or a stream's in its streams
    kInRow = 2,        // CSV and compact: a file's row or line
    kInStreamRow = 4,  // CSV with --streams: a stream's row (a file field repeated on each)
    kWithCheck = 8,    // only with --check: the field exists only then
    kWhenGiven = 16,   // in a tree by default only where the file has it (the INFO texts)
};

// The bit of StreamTypes a stream of this type ("vids", "auds", ...) has.
[[nodiscard]] StreamTypes StreamTypeOf(std::string_view streamType);

struct Field {
    std::string_view key;  // the JSON key, unique within its level
    Level level;
    Type type;
    std::uint8_t streams;  // StreamTypes: for a stream field, the types that have it
    std::uint8_t uses;     // Uses
    Value (*read)(const FieldSource& source);
    std::string_view about;  // a few words for people: the help and a catalog's comments

    // Whether a stream of this type ("vids", "auds", ...) has the field.
    [[nodiscard]] bool For(std::string_view streamType) const;
};

// Every field, in the order the JSON writes them.
[[nodiscard]] std::span<const Field> Fields();

// The name --fields takes and a table's heading: the key, or "streams.KEY"
// where a file field has the same key.
[[nodiscard]] std::string_view FieldName(const Field& field);

// The field of a name as FieldName gives it; a stream field also as
// "streams.KEY" where its key alone names it. Null for none.
[[nodiscard]] const Field* FindField(std::string_view name);

// The shapes of output, each with its default fields.
enum class Shape : std::uint8_t {
    tree,       // JSON and flat: every file field, and every stream field under streams
    row,        // CSV and compact: a row or line per file
    streamRow,  // CSV with --streams: a row per stream, with the file's fields it repeats
};

// The default fields of a shape, in the table's order; those only --check
// gives are left out without it.
[[nodiscard]] std::vector<const Field*> DefaultFields(Shape shape, bool check);

}  // namespace vellorin::output
