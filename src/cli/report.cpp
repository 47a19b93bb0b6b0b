#include "cli/report.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace vellorin::cli {

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string text;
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
        if (b == '\\') {
            text += "\\\\";
        } else if (b >= 0x20 && b < 0x7F) {
            text += c;
        } else {
            char escaped[5];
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
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char first = b(0);
    std::size_t length = 0;
    char32_t minimum = 0;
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

std::string Mark(const std::optional<CodecCheck>& check, std::optional<bool> CodecCheck::*codec) {
    return check ? std::string(InstalledMark((*check).*codec)) : std::string();
}

// The rate per second of a stream, when its header holds one.
std::optional<double> RatePerSecond(const StreamInfo& stream) {
    if (!stream.rate || !stream.scale || *stream.rate == 0 || *stream.scale == 0) return std::nullopt;
    return static_cast<double>(*stream.rate) / *stream.scale;
}

std::optional<double> StreamDuration(const StreamInfo& stream) {
    const auto rate = RatePerSecond(stream);
    if (!rate || !stream.length) return std::nullopt;
    return *stream.length / *rate;
}

std::string TypeText(const StreamInfo& stream) {
    if (stream.type == "vids") return "video";
    if (stream.type == "auds") return "audio";
    return stream.type;
}

// "  video: Open DivX;-) Codec (DIVX), 320x240, 24 bit, 25 fps, 10 s"
std::string StreamLine(const StreamInfo& stream) {
    std::string line = "    ";
    line += EscapeForTerminal(TypeText(stream));
    std::string separator = ": ";
    const auto add = [&](const std::string& part) {
        line += separator + part;
        separator = ", ";
    };
    if (stream.name) {
        std::string code = stream.videoCode ? EscapeForTerminal(*stream.videoCode) : std::to_string(*stream.audioTag);
        add(EscapeForTerminal(*stream.name) + " (" + code + ")");
    }
    if (stream.width && stream.height) add(std::to_string(*stream.width) + "x" + std::to_string(*stream.height));
    if (stream.bitCount) add(std::to_string(*stream.bitCount) + " bit");
    if (stream.type == "vids") {
        if (const auto rate = RatePerSecond(stream)) add(JsonNumber(*rate) + " fps");
    }
    if (stream.channels) add(std::to_string(*stream.channels) + (*stream.channels == 1 ? " channel" : " channels"));
    if (stream.sampleRate) add(std::to_string(*stream.sampleRate) + " Hz");
    if (stream.bitsPerSample) add(std::to_string(*stream.bitsPerSample) + " bit");
    if (const auto duration = StreamDuration(stream)) add(JsonNumber(*duration) + " s");
    return line + "\n";
}

}  // namespace

std::string JsonNumber(double value) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : "null";
}

std::optional<double> Duration(const AnalysisResult& result) {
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
            if (!result.streamsComplete) text += "    (the headers go on past the first 32768 bytes)\n";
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
    const auto [end, error] = std::to_chars(text, text + sizeof text, *value);
    out.append(text, error == std::errc() ? end : text);
}

void AppendText(std::string& out, std::string_view bytes) { out += JsonName(Latin1ToUtf8(bytes)); }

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
    out += ",\"code\":";
    if (stream.videoCode) {
        AppendText(out, *stream.videoCode);
    } else {
        AppendValue(out, stream.audioTag);
    }
    out += ",\"name\":";
    if (stream.name) {
        AppendText(out, *stream.name);
    } else {
        out += "null";
    }
    if (stream.type == "vids") {
        out += ",\"width\":";
        AppendValue(out, stream.width);
        out += ",\"height\":";
        AppendValue(out, stream.height);
        out += ",\"bit_count\":";
        AppendValue(out, stream.bitCount);
        out += ",\"frame_rate\":";
        const auto rate = RatePerSecond(stream);
        out += rate ? JsonNumber(*rate) : std::string("null");
    } else if (stream.type == "auds") {
        out += ",\"channels\":";
        AppendValue(out, stream.channels);
        out += ",\"sample_rate\":";
        AppendValue(out, stream.sampleRate);
        out += ",\"bits_per_sample\":";
        AppendValue(out, stream.bitsPerSample);
    }
    out += '}';
}

}  // namespace

std::string JsonLine(const nlohmann::ordered_json& value) {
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
    if (result.message) {
        line += ",\"streams\":null,\"streams_complete\":null,\"duration\":null";
    } else {
        line += ",\"streams\":[";
        for (std::size_t i = 0; i < result.streams.size(); ++i) {
            if (i > 0) line += ',';
            AppendStreamJson(line, result.streams[i]);
        }
        line += std::string("],\"streams_complete\":") + (result.streamsComplete ? "true" : "false");
        const auto duration = Duration(result);
        line += ",\"duration\":" + (duration ? JsonNumber(*duration) : std::string("null"));
    }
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
