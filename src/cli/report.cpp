#include "cli/report.h"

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

std::string Mark(const std::optional<CodecCheck>& check, std::optional<bool> CodecCheck::*codec) {
    if (!check || !((*check).*codec)) return "";
    return *((*check).*codec) ? "  [installed]" : "  [missing]";
}

nlohmann::ordered_json Installed(const std::optional<bool>& installed) {
    return installed ? nlohmann::ordered_json(*installed) : nullptr;
}

}  // namespace

std::string TextReport(std::string_view path, const AnalysisResult& result, const std::optional<CodecCheck>& check) {
    std::string text(path);
    text += '\n';
    if (result.message) {
        text += "  " + std::string(*result.message) + "\n";
    } else {
        text += "  Audio Codec : " + EscapeForTerminal(result.audio) + Mark(check, &CodecCheck::audio) + "\n";
        text += "  Video Codec : " + EscapeForTerminal(result.video) + Mark(check, &CodecCheck::video) + "\n";
    }
    return text;
}

nlohmann::ordered_json JsonReport(std::string_view path, const AnalysisResult& result,
                                  const std::optional<CodecCheck>& check) {
    nlohmann::ordered_json object;
    object["path"] = std::string(path);
    object["audio"] = Latin1ToUtf8(result.audio);
    object["video"] = Latin1ToUtf8(result.video);
    object["audio_tag"] = result.audioTag ? nlohmann::ordered_json(*result.audioTag) : nullptr;
    object["video_code"] = result.videoCode ? nlohmann::ordered_json(Latin1ToUtf8(*result.videoCode)) : nullptr;
    object["message"] = result.message ? nlohmann::ordered_json(std::string(*result.message)) : nullptr;
    if (check) {
        object["audio_installed"] = Installed(check->audio);
        object["video_installed"] = Installed(check->video);
    }
    return object;
}

std::string JsonLine(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace vellorin::cli
