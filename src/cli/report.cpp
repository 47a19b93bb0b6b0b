#include "cli/report.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace vellorin::cli {

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string text;
    // Each byte gives at most two, so one reservation covers the output: 0xE9 becomes 0xC3 0xA9.
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            text += static_cast<char>(b);
        } else {
            text += static_cast<char>(0xC0 | (b >> 6));
            text += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return text;
}

std::string EscapeForTerminal(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // The backslash is doubled so that a literal backslash cannot be read as the start of a
        // \xHH escape.
        if (b == '\\') {
            text += "\\\\";
        } else if (b >= 0x20 && b < 0x7F) {
            text += c;
        } else {
            char escaped[5];
            // Five bytes hold the backslash, the x, two uppercase hex digits and the terminator:
            // 0x1B comes out as \x1B.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            text += escaped;
        }
    }
    return text;
}

namespace {

// The length of the well-formed UTF-8 character at the start of bytes (the
// shortest form, no surrogates, at most U+10FFFF), or 0.
std::size_t Utf8Length(std::string_view bytes, char32_t& value) {
    // Reads bytes[0] unchecked, so callers pass a non-empty view; value is filled as the bytes are
    // read and means something only when the result is non-zero.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char first = b(0);
    std::size_t length = 0;
    char32_t minimum = 0;
    // C0, C1 and F5 to FF never start a well-formed character, so they give 0; the lead byte's low
    // bits seed value.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2, minimum = 0x80, value = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3, minimum = 0x800, value = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4, minimum = 0x10000, value = first & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        value = value << 6 | (b(i) & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800, and so
    // gives 0.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

// Characters a terminal would act on or that reorder what is shown: C1
// controls, the bidirectional marks and embeddings, the line and paragraph
// separators, the byte-order mark.
bool IsInvisibleControl(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

void AppendHexByte(std::string& text, unsigned char b, const char* format) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, format, b);
    text += escaped;
}

}  // namespace

std::string EscapeName(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const auto b = static_cast<unsigned char>(bytes.front());
#ifndef _WIN32
        // Outside Windows a backslash is doubled, so a \x inside a name cannot be taken for an
        // escape; on Windows it falls through and is kept as printable ASCII.
        if (b == '\\') {
            text += "\\\\";
            bytes.remove_prefix(1);
            continue;
        }
#endif
        if (b >= 0x20 && b < 0x7F) {
            text += static_cast<char>(b);
            bytes.remove_prefix(1);
            continue;
        }
        char32_t value = 0;
        // ASCII controls and DEL get length 0 here and are escaped one at a time; from 0x80 up, a
        // well-formed character is kept whole unless it is an invisible control.
        const std::size_t length = b >= 0x80 ? Utf8Length(bytes, value) : 0;
        if (length > 0 && !IsInvisibleControl(value)) {
            text.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
            continue;
        }
        // Each byte of what is not shown as it is.
        for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) {
            AppendHexByte(text, static_cast<unsigned char>(bytes[i]), "\\x%02X");
        }
        bytes.remove_prefix(std::max<std::size_t>(length, 1));
    }
    return text;
}

std::string JsonName(std::string_view bytes) {
    std::string text = "\"";
    text.reserve(bytes.size() + 2);
    while (!bytes.empty()) {
        // Plain ASCII is written as it stands, a run at a time.
        std::size_t run = 0;
        while (run < bytes.size()) {
            const auto c = static_cast<unsigned char>(bytes[run]);
            // A run stops at controls, the quote, the backslash and any byte from 0x80 up; the
            // code below takes each of these one byte or one character at a time.
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
            ++run;
        }
        if (run > 0) {
            text.append(bytes.substr(0, run));
            bytes.remove_prefix(run);
            continue;
        }
        const auto b = static_cast<unsigned char>(bytes.front());
        char32_t value = 0;
        if (b >= 0x80) {
            if (const std::size_t length = Utf8Length(bytes, value)) {
                text.append(bytes.substr(0, length));
                bytes.remove_prefix(length);
            } else {
                AppendHexByte(text, b, "\\udc%02x");
                bytes.remove_prefix(1);
            }
            continue;
        }
        switch (b) {
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        case '\b': text += "\\b"; break;
        case '\f': text += "\\f"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\t': text += "\\t"; break;
        default:
            if (b < 0x20) {
                AppendHexByte(text, b, "\\u%04x");
            } else {
                text += static_cast<char>(b);
            }
        }
        bytes.remove_prefix(1);
    }
    return text + "\"";
}

namespace {

// The member pointer picks the audio or the video answer of the check; with no check the mark is
// empty, so the line ends at the codec name.
std::string Mark(const std::optional<CodecCheck>& check, std::optional<bool> CodecCheck::*codec) {
    return check ? std::string(InstalledMark((*check).*codec)) : std::string();
}

// The rate per second of a stream, when its header holds one.
std::optional<double> RatePerSecond(const StreamInfo& stream) {
    if (!stream.rate || !stream.scale || *stream.rate == 0 || *stream.scale == 0) return std::nullopt;
    // 30000 over 1001 gives 29.97...; a missing or zero rate or scale gives nothing rather than a
    // division by zero.
    return static_cast<double>(*stream.rate) / *stream.scale;
}

std::string TypeText(const StreamInfo& stream) {
    if (stream.type == "vids") return "video";
    if (stream.type == "auds") return "audio";
    // Any other type is shown as read from the header; StreamLine escapes it.
    return stream.type;
}

// At most three decimals, and none that are zero: 29.97, 2.002, 25.
std::string Decimals(double value) {
    char text[64];
    // The fixed format always has a point, so stripping zeros stops there at worst: 25.000 gives
    // 25, and -0.000 gives -0, which is turned into 0.
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string shown(text);
    while (shown.back() == '0') shown.pop_back();
    if (shown.back() == '.') shown.pop_back();
    return shown == "-0" ? "0" : shown;
}

// Seconds as people read them: "2.002 s", and past a minute "1:02:03.456".
std::string DurationText(double seconds) {
    // Below 59.9995 three decimals never round up to 60, so 60 s is never shown; 59.9996 becomes
    // 60000 ms instead and reads 1:00.
    if (seconds < 59.9995) return Decimals(seconds) + " s";
    const auto milliseconds = static_cast<long long>(seconds * 1000 + 0.5);
    // 3723.456 s is 3723456 ms: 1 hour, 62 minutes mod 60 is 2, and a rest of 3456 ms gives
    // 1:02:03.456; a fraction of 450 ms shows as .45.
    const long long hours = milliseconds / 3'600'000;
    const long long minutes = milliseconds / 60'000 % 60;
    const long long rest = milliseconds % 60'000;
    char text[64];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, rest / 1000);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, rest / 1000);
    }
    std::string shown(text);
    if (rest % 1000 != 0) {
        std::snprintf(text, sizeof text, ".%03lld", rest % 1000);
        std::string fraction(text);
        while (fraction.back() == '0') fraction.pop_back();
        shown += fraction;
    }
    return shown;
}

// Samples that are numbers as they stand: PCM and floating point, also as
// the SubFormat of extensible audio. Their size in bits says what they are;
// of compressed audio, the bit rate does.
bool HoldsPlainSamples(const StreamInfo& stream) {
    constexpr std::uint16_t kPcm = 0x0001;
    constexpr std::uint16_t kFloat = 0x0003;
    const auto plain = [&](const std::optional<std::uint16_t>& tag) { return tag == kPcm || tag == kFloat; };
    return plain(stream.audioTag) || plain(stream.subformatTag);
}

std::string HexTag(std::uint16_t tag) {
    char text[8];
    // Four uppercase hex digits with the prefix fill six of the eight bytes: tag 85 gives 0x0055.
    std::snprintf(text, sizeof text, "0x%04X", tag);
    return text;
}

// "    video: Open DivX;-) Codec (DIVX), 320x240, 24 bit, 25 fps, 10 s"
std::string StreamLine(const StreamInfo& stream) {
    std::string line = "    ";
    line += EscapeForTerminal(TypeText(stream));
    std::string separator = ": ";
    const auto add = [&](const std::string& part) {
        // The first part follows the type after a colon and every later one after a comma; a
        // stream with no parts is just its type.
        line += separator + part;
        separator = ", ";
    };
    if (stream.name) {
        // Without a video code the audio tag is dereferenced, so a named stream carries one or the
        // other.
        std::string code = stream.videoCode ? EscapeForTerminal(*stream.videoCode) : HexTag(*stream.audioTag);
        std::string codec = EscapeForTerminal(*stream.name) + " (" + code + ")";
        if (stream.format) codec += std::string(" \u2014 ") + std::string(*stream.format);
        add(codec);
    }
    if (stream.width && stream.height) add(std::to_string(*stream.width) + "x" + std::to_string(*stream.height));
    if (stream.bitCount) add(std::to_string(*stream.bitCount) + " bit");
    if (stream.type == "vids") {
        if (const auto rate = RatePerSecond(stream)) {
            std::string fps = Decimals(*rate) + " fps";
            // A rate that is not a whole number of frames also shows its fraction: 30000/1001
            // gives 29.97 fps (30000/1001), while 25/1 gives 25 fps.
            if (*stream.rate % *stream.scale != 0) {
                fps += " (" + std::to_string(*stream.rate) + "/" + std::to_string(*stream.scale) + ")";
            }
            add(fps);
        }
    }
    if (stream.channels) add(std::to_string(*stream.channels) + (*stream.channels == 1 ? " channel" : " channels"));
    if (stream.sampleRate) add(std::to_string(*stream.sampleRate) + " Hz");
    // Plain samples are described by their bit depth and compressed audio by its rate: 16000 bytes
    // a second show as 128 kb/s.
    if (HoldsPlainSamples(stream)) {
        if (stream.bitsPerSample) add(std::to_string(*stream.bitsPerSample) + " bit");
    } else if (stream.bytesPerSecond && *stream.bytesPerSecond > 0) {
        add(Decimals(*stream.bytesPerSecond * 8.0 / 1000) + " kb/s");
    }
    if (const auto duration = StreamDuration(stream)) add(DurationText(*duration));
    // The title goes through EscapeName, so its valid UTF-8 is kept and its controls are escaped.
    if (stream.title && !stream.title->empty()) add("\"" + EscapeName(*stream.title) + "\"");
    return line + "\n";
}

}  // namespace

std::string JsonNumber(double value) {
    char text[64];
    // to_chars writes the shortest text that reads back as the same double; a failure gives null.
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : "null";
}

std::optional<double> StreamDuration(const StreamInfo& stream) {
    // A missing length, or a zero or missing rate or scale, leaves the duration unknown rather
    // than dividing by zero.
    if (!stream.length || !stream.scale || !stream.rate || *stream.rate == 0 || *stream.scale == 0) return std::nullopt;
    // One division of exact integers: 60 frames at 30000/1001 are 2.002.
    return static_cast<double>(std::uint64_t{*stream.length} * *stream.scale) / *stream.rate;
}

std::optional<double> Duration(const AnalysisResult& result) {
    // While the headers go on past what was read, a stream not yet seen could be longer, so no
    // file duration is given.
    if (!result.streamsComplete) return std::nullopt;
    std::optional<double> longest;
    for (const StreamInfo& stream : result.streams) {
        if (const auto duration = StreamDuration(stream); duration && (!longest || *duration > *longest)) {
            longest = duration;
        }
    }
    return longest;
}

void AppendTextReport(std::string& text, std::string_view path, const AnalysisResult& result,
                      const std::optional<CodecCheck>& check, bool streams) {
    text += EscapeName(path);
    text += '\n';
    if (result.message) {
        text += "  " + std::string(*result.message) + "\n";
    } else {
        text += "  Audio Codec : " + EscapeForTerminal(result.audio) + Mark(check, &CodecCheck::audio) + "\n";
        text += "  Video Codec : " + EscapeForTerminal(result.video) + Mark(check, &CodecCheck::video) + "\n";
        if (streams) {
            for (const StreamInfo& stream : result.streams) text += StreamLine(stream);
            if (!result.streamsComplete) text += "    (the headers go on past what was read: more streams may follow)\n";
        }
    }
}

std::string TextReport(std::string_view path, const AnalysisResult& result, const std::optional<CodecCheck>& check,
                       bool streams) {
    std::string text;
    AppendTextReport(text, path, result, check, streams);
    return text;
}

namespace {

// Appends a number, or null, without a string of its own.
template <typename Number>
void AppendValue(std::string& out, const std::optional<Number>& value) {
    if (!value) {
        out += "null";
        return;
    }
    char text[24];
    // Twenty-four bytes hold any 64-bit integer, sign included, written in decimal.
    const auto [end, error] = std::to_chars(text, text + sizeof text, *value);
    out.append(text, error == std::errc() ? end : text);
}

void AppendText(std::string& out, std::string_view bytes) { out += JsonName(Latin1ToUtf8(bytes)); }

template <typename Number>
void AppendKey(std::string& out, const char* key, const std::optional<Number>& value) {
    out += ",\"";
    out += key;
    out += "\":";
    AppendValue(out, value);
}

void AppendTextKey(std::string& out, const char* key, const std::optional<std::string>& bytes) {
    out += ",\"";
    out += key;
    out += "\":";
    if (bytes) {
        AppendText(out, *bytes);
    } else {
        out += "null";
    }
}

void AppendNumberKey(std::string& out, const char* key, const std::optional<double>& value) {
    out += ",\"";
    out += key;
    out += "\":";
    out += value ? JsonNumber(*value) : std::string("null");
}

// One stream as JSON, appended: this is written for every stream of every file.
void AppendStreamJson(std::string& out, const StreamInfo& stream) {
    out += "{\"type\":";
    if (stream.type == "vids") {
        out += "\"video\"";
    } else if (stream.type == "auds") {
        out += "\"audio\"";
    } else {
        AppendText(out, stream.type);
    }
    // The code is a quoted string for a video stream's code and a bare number for an audio tag,
    // and null when neither is present.
    out += ",\"code\":";
    if (stream.videoCode) {
        AppendText(out, *stream.videoCode);
    } else {
        AppendValue(out, stream.audioTag);
    }
    AppendTextKey(out, "name", stream.name);
    out += ",\"format\":";
    if (stream.format) {
        AppendText(out, *stream.format);
    } else {
        out += "null";
    }
    AppendTextKey(out, "handler", stream.handler);
    out += ",\"title\":";
    if (stream.title) {
        out += JsonName(*stream.title);  // the bytes as a name's are written
    } else {
        out += "null";
    }
    AppendKey(out, "language", stream.language);
    AppendKey(out, "length", stream.length);
    AppendKey(out, "rate", stream.rate);
    AppendKey(out, "scale", stream.scale);
    AppendKey(out, "start", stream.start);
    AppendNumberKey(out, "duration", StreamDuration(stream));
    if (stream.type == "vids") {
        AppendKey(out, "width", stream.width);
        AppendKey(out, "height", stream.height);
        AppendKey(out, "bit_count", stream.bitCount);
        AppendNumberKey(out, "frame_rate", RatePerSecond(stream));
        std::optional<std::string> aspect;
        // The high and low 16 bits are the two sides, so 0x00100009 shows as 16:9; a zero side
        // leaves the value null.
        if (stream.frameAspect && (*stream.frameAspect >> 16) != 0 && (*stream.frameAspect & 0xFFFF) != 0) {
            aspect = std::to_string(*stream.frameAspect >> 16) + ":" + std::to_string(*stream.frameAspect & 0xFFFF);
        }
        AppendTextKey(out, "display_aspect", aspect);
        out += ",\"interlaced\":";
        // Two fields a frame means interlaced and one means not; any other count, or none, is
        // unknown.
        out += stream.fieldsPerFrame == 2U ? "true" : stream.fieldsPerFrame == 1U ? "false" : "null";
    } else if (stream.type == "auds") {
        AppendKey(out, "channels", stream.channels);
        AppendKey(out, "sample_rate", stream.sampleRate);
        AppendKey(out, "bits_per_sample", stream.bitsPerSample);
        std::optional<std::uint64_t> bitRate;
        // Bytes a second times eight, in 64 bits: 16000 gives 128000.
        if (stream.bytesPerSecond) bitRate = std::uint64_t{*stream.bytesPerSecond} * 8;
        AppendKey(out, "bit_rate", bitRate);
        AppendKey(out, "block_align", stream.blockAlign);
        // A GUID subformat is written as text, otherwise the numeric tag is written, under the
        // same key.
        if (stream.subformatGuid) {
            AppendTextKey(out, "subformat", stream.subformatGuid);
        } else {
            AppendKey(out, "subformat", stream.subformatTag);
        }
        AppendKey(out, "channel_mask", stream.channelMask);
        AppendKey(out, "valid_bits", stream.validBits);
    }
    out += '}';
}

}  // namespace

std::string JsonLine(const nlohmann::ordered_json& value) {
    // No indentation, non-ASCII written as UTF-8, and invalid UTF-8 replaced instead of making
    // dump throw; the newline ends the record.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void AppendJsonReportLine(std::string& line, std::string_view path, const AnalysisResult& result,
                          const std::optional<CodecCheck>& check) {
    // Written directly, as the library would write the same object: this is
    // the line a scan writes for every file.
    const auto text = [](std::string_view bytes) { return JsonName(Latin1ToUtf8(bytes)); };
    const auto installed = [](const std::optional<bool>& value) -> std::string {
        return value ? (*value ? "true" : "false") : "null";
    };
    line += "{\"path\":";
    line += JsonName(path);
    line += ",\"audio\":" + text(result.audio);
    line += ",\"video\":" + text(result.video);
    line += ",\"audio_tag\":" + (result.audioTag ? std::to_string(*result.audioTag) : std::string("null"));
    line += ",\"video_code\":" + (result.videoCode ? text(*result.videoCode) : std::string("null"));
    line += ",\"message\":" + (result.message ? text(*result.message) : std::string("null"));
    // With a message every stream key is still written, as null, so each line has the same keys up
    // to the codec check.
    if (result.message) {
        line += ",\"streams\":null,\"streams_complete\":null,\"duration\":null,\"total_frames\":null"
                ",\"declared_streams\":null";
    } else {
        line += ",\"streams\":[";
        for (std::size_t i = 0; i < result.streams.size(); ++i) {
            if (i > 0) line += ',';
            AppendStreamJson(line, result.streams[i]);
        }
        line += std::string("],\"streams_complete\":") + (result.streamsComplete ? "true" : "false");
        AppendNumberKey(line, "duration", Duration(result));
        AppendKey(line, "total_frames", result.totalFrames);
        AppendKey(line, "declared_streams", result.declaredStreams);
    }
    // The installed keys appear only when a check was made; each is true, false, or null for a
    // check with no answer.
    if (check) {
        line += ",\"audio_installed\":" + installed(check->audio);
        line += ",\"video_installed\":" + installed(check->video);
    }
    line += "}\n";
}

std::string JsonReportLine(std::string_view path, const AnalysisResult& result, const std::optional<CodecCheck>& check) {
    std::string line;
    AppendJsonReportLine(line, path, result, check);
    return line;
}

}  // namespace vellorin::cli
