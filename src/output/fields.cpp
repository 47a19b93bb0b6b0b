/*
 * Holds the table of output fields and the lookups over it. Each row of kFields pairs a key, a
 * level, a type, the stream types that have it, its default-use bits and a reader that turns a
 * FieldSource into a Value, and Fields() hands the rows out in table order. A reader returns a
 * Value that views bytes of the analysis result or a constant, or keeps up to 24 bytes of its own.
 * FieldName, FindField and DefaultFields all go through kFields. FieldName's strings are built
 * once, on first use, into a vector that shares kFields' indexes.
 */
#include "output/fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "output/stream_values.h"

namespace vellorin::output {

Value Value::Integer(std::int64_t value) {
    Value v;
    v.kind_ = Kind::integer;
    v.integer_ = value;
    return v;
}

Value Value::Real(double value) {
    Value v;
    v.kind_ = Kind::real;
    v.real_ = value;
    return v;
}

Value Value::Boolean(bool value) {
    Value v;
    v.kind_ = Kind::boolean;
    // A truth is kept in integer_ as 1 or 0, so boolean() and operator== read it through the same
    // member as an integer.
    v.integer_ = value ? 1 : 0;
    return v;
}

Value Value::Text(std::string_view bytes) {
    Value v;
    v.kind_ = Kind::text;
    v.text_ = bytes;
    return v;
}

Value Value::Name(std::string_view bytes) {
    Value v;
    v.kind_ = Kind::name;
    v.text_ = bytes;
    return v;
}

// Copies the bytes into the value itself, so the text stays valid after the string it came from is
// gone and survives copying, as a reader's computed text needs.
Value Value::OwnText(std::string_view bytes) {
    Value v;
    v.kind_ = Kind::text;
    v.own_ = true;
    // A longer text is cut to kOwnSize bytes: a 30-byte text keeps its first 24. The cast to
    // uint8_t loses nothing, since the minimum is at most 24.
    v.ownSize_ = static_cast<std::uint8_t>(std::min(bytes.size(), kOwnSize));
    std::memcpy(v.ownBytes_, bytes.data(), v.ownSize_);
    return v;
}

// Values of different kinds never compare equal, so Text("5") and Name("5") differ. Within text
// and name only the bytes count, so an OwnText equals a Text view of the same bytes. Reals compare
// with ==, so a NaN is unequal to itself.
bool Value::operator==(const Value& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
    case Kind::none: return true;
    case Kind::integer:
    case Kind::boolean: return integer_ == other.integer_;
    case Kind::real: return real_ == other.real_;
    case Kind::text:
    case Kind::name: return text() == other.text();
    }
    // Reached only for a kind outside the enum, since every named kind returns above.
    return false;
}

// Matches exactly: only "vids" and "auds" count as video and audio, and any other string, "VIDS"
// included, is an other stream.
StreamTypes StreamTypeOf(std::string_view streamType) {
    if (streamType == "vids") return kVideoStreams;
    if (streamType == "auds") return kAudioStreams;
    return kOtherStreams;
}

// A file field has 0 in streams, so For is false for it whatever the type.
bool Field::For(std::string_view streamType) const { return (streams & StreamTypeOf(streamType)) != 0; }

namespace {

// Readers that the rows share.
const AnalysisResult& Result(const FieldSource& s) { return s.file.result; }
// Dereferences s.stream, so only a stream field's reader may call it; a file field's source leaves
// the stream null.
const StreamInfo& Stream(const FieldSource& s) { return *s.stream; }
// A result counts as analysed exactly when it carries no message.
bool Analysed(const FieldSource& s) { return !s.file.result.message; }

// A text of the file, or none.
template <typename Text>
Value TextOf(const std::optional<Text>& text) {
    // The Value views the bytes inside the optional, so the optional must outlive the Value; an
    // empty optional gives none.
    return text ? Value::Text(*text) : Value();
}

// A value of the headers, which a file not analysed has none of.
template <typename Number>
Value AnalysedOf(const FieldSource& s, const std::optional<Number>& value) {
    // Header values count only for an analysed file: with a message set, the value is none even
    // where the optional holds one.
    return Analysed(s) ? Value::Of(value) : Value();
}

// A text of the INFO list, by its chunk's identifier.
Value Tag(const FieldSource& s, std::string_view id) {
    // The first entry with the id wins, so a repeated chunk shows only its first text. The text is
    // read as a name, since its bytes may be UTF-8.
    for (const auto& [tag, text] : Result(s).info) {
        if (tag == id) return Value::Name(text);
    }
    return {};
}

// Why a file was not analysed, or why it was not read whole: the system's
// reason where it gave one, else the analysis's message.
Value Error(const FieldSource& s) {
    const AnalysisResult& r = Result(s);
    // For a file not analysed, the system's reason comes first: with whyNotOpened "Permission
    // denied" the field is that text, and with whyNotOpened empty it is the message itself. An
    // analysed file gives its readProblem if it has one, else none.
    if (r.message) return Value::Name(r.whyNotOpened.empty() ? *r.message : std::string_view(r.whyNotOpened));
    if (!r.readProblem.empty()) return Value::Name(r.readProblem);
    return {};
}

// The file's bits a second over its playing time, rounded down; none where
// that is past what a 64-bit integer holds (a large file that plays for a
// fraction of a nanosecond).
Value OverallBitRate(const FieldSource& s) {
    const auto duration = Duration(Result(s));
    // Needs an analysed file, a known size and a duration above zero. The negated comparison also
    // turns away a NaN duration.
    if (!Analysed(s) || !Result(s).fileSize || !duration || !(*duration > 0)) return {};
    // Example: 1,000,000 bytes over 8 seconds gives floor(8,000,000 / 8) = 1,000,000 bits a
    // second.
    const double bitRate = std::floor(static_cast<double>(*Result(s).fileSize) * 8 / *duration);
    // 0x1p63 is 2^63, one past the largest int64. A value at or past it, or an infinity, would
    // make the cast below undefined, so the field is none instead.
    if (!(bitRate < 0x1p63)) return {};
    return Value::Integer(static_cast<std::int64_t>(bitRate));
}

// Shorthands for the table's streams and uses columns: kRows covers the tree and a file's row,
// kStream covers the tree and a stream's row, and kEvery covers all three.
constexpr std::uint8_t kAll = kEveryStream;
constexpr std::uint8_t kRows = kInTree | kInRow;
constexpr std::uint8_t kEvery = kInTree | kInRow | kInStreamRow;
constexpr std::uint8_t kStream = kInTree | kInStreamRow;
// kWhenGiven marks the INFO texts, which a tree writes by default only where the file has them.
constexpr std::uint8_t kTag = kInTree | kWhenGiven;

// clang-format off
constexpr Field kFields[] = {
    // key, level, type, streams, uses, read, about
    {"path", Level::file, Type::name, 0, kEvery,
     [](const FieldSource& s) { return Value::Name(s.file.path); }, "the path as given or found"},
    {"audio", Level::file, Type::text, 0, kEvery,
     [](const FieldSource& s) { return Value::Text(Result(s).audio); }, "the audio codec's name"},
    {"video", Level::file, Type::text, 0, kEvery,
     [](const FieldSource& s) { return Value::Text(Result(s).video); }, "the video codec's name"},
    {"audio_tag", Level::file, Type::integer, 0, kRows,
     [](const FieldSource& s) { return Value::Of(Result(s).audioTag); }, "the audio format tag named"},
    {"video_code", Level::file, Type::text, 0, kRows,
     [](const FieldSource& s) { return TextOf(Result(s).videoCode); }, "the video code named"},
    {"message", Level::file, Type::text, 0, kEvery,
     [](const FieldSource& s) { return TextOf(Result(s).message); }, "why the file was not analysed"},
    {"error", Level::file, Type::name, 0, kEvery, Error,
     "the system's reason a file was not analysed or not read whole"},

    // A stream's: its number is in the rows only, the JSON's streams are in order.
    {"stream", Level::stream, Type::integer, kAll, kInStreamRow,
     [](const FieldSource& s) { return Value::Integer(static_cast<std::int64_t>(s.index)); }, "the stream's number, from 0"},
    {"type", Level::stream, Type::text, kAll, kStream,
     [](const FieldSource& s) {
         // "vids" and "auds" show as video and audio, and any other type shows as its own bytes;
         // the view points into the stream, which the source holds.
         const std::string& type = Stream(s).type;
         return Value::Text(type == "vids" ? "video" : type == "auds" ? "audio" : std::string_view(type));
     }, "video, audio, or the stream type"},
    {"code", Level::stream, Type::code, kAll, kStream,
     [](const FieldSource& s) { return Stream(s).videoCode ? TextOf(Stream(s).videoCode) : Value::Of(Stream(s).audioTag); },
     "the video code or the audio format tag"},
    {"name", Level::stream, Type::text, kAll, kStream,
     [](const FieldSource& s) { return TextOf(Stream(s).name); }, "the codec's name"},
    {"format", Level::stream, Type::text, kAll, kStream,
     [](const FieldSource& s) { return TextOf(Stream(s).format); }, "the codec's family"},
    {"handler", Level::stream, Type::text, kAll, kStream,
     [](const FieldSource& s) { return TextOf(Stream(s).handler); }, "the stream header's handler code"},
    {"title", Level::stream, Type::name, kAll, kStream,
     [](const FieldSource& s) { return Stream(s).title ? Value::Name(*Stream(s).title) : Value(); }, "the stream's name"},
    {"language", Level::stream, Type::integer, kAll, kStream,
     [](const FieldSource& s) { return Value::Of(Stream(s).language); }, "the stream header's language"},
    {"length", Level::stream, Type::integer, kAll, kStream,
     [](const FieldSource& s) { return Value::Of(Stream(s).length); }, "the length in units of rate/scale"},
    {"rate", Level::stream, Type::integer, kAll, kStream,
     [](const FieldSource& s) { return Value::Of(Stream(s).rate); }, "the stream header's rate"},
    {"scale", Level::stream, Type::integer, kAll, kStream,
     [](const FieldSource& s) { return Value::Of(Stream(s).scale); }, "the stream header's scale"},
    {"start", Level::stream, Type::integer, kAll, kStream,
     [](const FieldSource& s) { return Value::Of(Stream(s).start); }, "the start in units of rate/scale"},
    {"duration", Level::stream, Type::real, kAll, kStream,
     [](const FieldSource& s) { return Value::Of(StreamDuration(Stream(s))); }, "the stream's playing time in seconds"},
    {"width", Level::stream, Type::integer, kVideoStreams, kStream,
     [](const FieldSource& s) { return Value::Of(Stream(s).width); }, "the frame's width"},
    {"height", Level::stream, Type::integer, kVideoStreams, kStream,
     [](const FieldSource& s) { return Value::Of(Stream(s).height); }, "the frame's height"},
    {"bit_count", Level::stream, Type::integer, kVideoStreams, kStream,
     [](const FieldSource& s) { return Value::Of(Stream(s).bitCount); }, "bits per pixel"},
    {"frame_rate", Level::stream, Type::real, kVideoStreams, kStream,
     [](const FieldSource& s) { return Value::Of(RatePerSecond(Stream(s))); }, "frames a second"},
    {"display_aspect", Level::stream, Type::text, kVideoStreams, kStream,
     [](const FieldSource& s) {
         const auto aspect = DisplayAspect(Stream(s));
         // aspect is local to this lambda, so its text is copied into the value with OwnText; a
         // view of it would dangle once the lambda returns. A text past 24 bytes is cut.
         return aspect ? Value::OwnText(*aspect) : Value();
     }, "the picture's aspect, as 16:9"},
    {"interlaced", Level::stream, Type::boolean, kVideoStreams, kStream,
     [](const FieldSource& s) { return Value::Of(Interlaced(Stream(s))); }, "two fields a frame"},
    {"channels", Level::stream, Type::integer, kAudioStreams, kStream,
     [](const FieldSource& s) { return Value::Of(Stream(s).channels); }, "audio channels"},
    {"sample_rate", Level::stream, Type::integer, kAudioStreams, kStream,
     [](const FieldSource& s) { return Value::Of(Stream(s).sampleRate); }, "samples a second"},
    {"bits_per_sample", Level::stream, Type::integer, kAudioStreams, kStream,
     [](const FieldSource& s) { return Value::Of(Stream(s).bitsPerSample); }, "bits a sample"},
    {"bit_rate", Level::stream, Type::integer, kAudioStreams, kStream,
     [](const FieldSource& s) { return Value::Of(BitRate(Stream(s))); }, "bytes a second times 8"},
    {"block_align", Level::stream, Type::integer, kAudioStreams, kStream,
     [](const FieldSource& s) { return Value::Of(Stream(s).blockAlign); }, "bytes a block"},
    {"subformat", Level::stream, Type::code, kAudioStreams, kStream,
     [](const FieldSource& s) { return Stream(s).subformatGuid ? TextOf(Stream(s).subformatGuid) : Value::Of(Stream(s).subformatTag); },
     "what extensible audio holds"},
    {"channel_mask", Level::stream, Type::integer, kAudioStreams, kStream,
     [](const FieldSource& s) { return Value::Of(Stream(s).channelMask); }, "extensible audio's speakers"},
    {"valid_bits", Level::stream, Type::integer, kAudioStreams, kStream,
     [](const FieldSource& s) { return Value::Of(Stream(s).validBits); }, "extensible audio's bits that count"},

    // The file's again, after its streams.
    {"streams_complete", Level::file, Type::boolean, 0, kEvery,
     [](const FieldSource& s) { return Analysed(s) ? Value::Boolean(Result(s).streamsComplete) : Value(); },
     "false when the headers go on past what was read"},
    {"duration", Level::file, Type::real, 0, kRows,
     [](const FieldSource& s) { return AnalysedOf(s, Duration(Result(s))); }, "the playing time in seconds"},
    {"total_frames", Level::file, Type::integer, 0, kInTree,
     [](const FieldSource& s) { return AnalysedOf(s, Result(s).totalFrames); }, "the file's frames"},
    {"declared_streams", Level::file, Type::integer, 0, kInTree,
     [](const FieldSource& s) { return AnalysedOf(s, Result(s).declaredStreams); }, "the streams the main header declares"},
    {"size", Level::file, Type::integer, 0, kRows,
     [](const FieldSource& s) { return Value::Of(Result(s).fileSize); }, "the file's size in bytes"},
    {"bit_rate", Level::file, Type::integer, 0, kRows, OverallBitRate, "the file's bits a second over its duration"},
    {"video_format", Level::file, Type::text, 0, kRows,
     [](const FieldSource& s) { return TextOf(ResultVideoFormat(Result(s))); }, "the family of the video code named"},
    {"audio_format", Level::file, Type::text, 0, kRows,
     [](const FieldSource& s) { return TextOf(ResultAudioFormat(Result(s))); }, "the family of the audio tag named"},

    // The INFO list's texts, where the head holds them whole.
    {"title", Level::file, Type::name, 0, kTag, [](const FieldSource& s) { return Tag(s, "INAM"); }, "INFO INAM"},
    {"artist", Level::file, Type::name, 0, kTag, [](const FieldSource& s) { return Tag(s, "IART"); }, "INFO IART"},
    {"comment", Level::file, Type::name, 0, kTag, [](const FieldSource& s) { return Tag(s, "ICMT"); }, "INFO ICMT"},
    {"copyright", Level::file, Type::name, 0, kTag, [](const FieldSource& s) { return Tag(s, "ICOP"); }, "INFO ICOP"},
    {"date", Level::file, Type::name, 0, kTag, [](const FieldSource& s) { return Tag(s, "ICRD"); }, "INFO ICRD"},
    {"genre", Level::file, Type::name, 0, kTag, [](const FieldSource& s) { return Tag(s, "IGNR"); }, "INFO IGNR"},
    {"subject", Level::file, Type::name, 0, kTag, [](const FieldSource& s) { return Tag(s, "ISBJ"); }, "INFO ISBJ"},
    {"keywords", Level::file, Type::name, 0, kTag, [](const FieldSource& s) { return Tag(s, "IKEY"); }, "INFO IKEY"},
    {"engineer", Level::file, Type::name, 0, kTag, [](const FieldSource& s) { return Tag(s, "IENG"); }, "INFO IENG"},
    {"source", Level::file, Type::name, 0, kTag, [](const FieldSource& s) { return Tag(s, "ISRC"); }, "INFO ISRC"},
    {"software", Level::file, Type::name, 0, kTag, [](const FieldSource& s) { return Tag(s, "ISFT"); }, "INFO ISFT"},

    // With --check only.
    {"audio_installed", Level::file, Type::boolean, 0, kEvery | kWithCheck,
     [](const FieldSource& s) { return s.file.installed ? Value::Of(s.file.installed->audio) : Value(); },
     "whether the audio codec's decoder is installed"},
    {"video_installed", Level::file, Type::boolean, 0, kEvery | kWithCheck,
     [](const FieldSource& s) { return s.file.installed ? Value::Of(s.file.installed->video) : Value(); },
     "whether the video codec's decoder is installed"},
};
// clang-format on

// The names of the fields, in the table's order.
struct Names {
    // One name for each field, at the same index as that field in kFields.
    std::vector<std::string> names;
    Names() {
        for (const Field& field : kFields) {
            // A stream field whose key some file field also has is qualified: the stream's
            // duration becomes streams.duration, while frame_rate, which no file field shares,
            // stays bare. Each field scans the whole table, and this happens once.
            const bool shared = field.level == Level::stream &&
                                std::any_of(std::begin(kFields), std::end(kFields), [&](const Field& other) {
                                    return other.level == Level::file && other.key == field.key;
                                });
            names.push_back(shared ? "streams." + std::string(field.key) : std::string(field.key));
        }
    }
};

const Names& TheNames() {
    // Built on the first call and kept. C++ runs the construction of a function-local static once,
    // even when first calls come in at the same time.
    static const Names names;
    return names;
}

}  // namespace

std::span<const Field> Fields() { return kFields; }

std::string_view FieldName(const Field& field) {
    // Indexes by the field's position in kFields, so field must be an element of the table itself,
    // as Fields and FindField give; a copy of a Field would index outside it.
    return TheNames().names[static_cast<std::size_t>(&field - std::begin(kFields))];
}

const Field* FindField(std::string_view name) {
    for (const Field& field : kFields) {
        // FieldName's names are unique across the table, so the first match is the only one;
        // streams.duration is found here.
        if (FieldName(field) == name) return &field;
    }
    // "streams.KEY" for a stream field whose key alone names it.
    constexpr std::string_view kStreams = "streams.";
    // A fallback for qualified names that FieldName leaves bare: streams.frame_rate gives
    // frame_rate's field. Only a stream field matches, so streams.path gives null.
    if (name.starts_with(kStreams)) {
        const std::string_view key = name.substr(kStreams.size());
        for (const Field& field : kFields) {
            if (field.level == Level::stream && field.key == key) return &field;
        }
    }
    return nullptr;
}

std::vector<const Field*> DefaultFields(Shape shape, bool check) {
    // Each shape reads its own bit of uses: tree reads kInTree, row reads kInRow and streamRow
    // reads kInStreamRow.
    const std::uint8_t use = shape == Shape::tree ? kInTree : shape == Shape::row ? kInRow : kInStreamRow;
    std::vector<const Field*> chosen;
    // A stream's row: the file's fields first, then the stream's.
    for (const Level level : {Level::file, Level::stream}) {
        for (const Field& field : kFields) {
            // A field without this shape's bit is skipped, and a kWithCheck field is skipped
            // unless check is true, which keeps audio_installed and video_installed out by
            // default.
            if ((field.uses & use) == 0 || ((field.uses & kWithCheck) != 0 && !check)) continue;
            if (shape == Shape::streamRow && field.level != level) continue;
            // For tree and row, fields of both levels come in table order from the first pass. A
            // row gets no stream field, since none of them has kInRow, and the tree leaves out
            // stream, whose uses are kInStreamRow only.
            if (shape != Shape::streamRow && level == Level::stream) continue;
            chosen.push_back(&field);
        }
    }
    return chosen;
}

}  // namespace vellorin::output
