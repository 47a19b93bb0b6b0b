#include "cli/summary.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/codec_check.h"
#include "cli/report.h"
#include "codecs/codec_formats.h"
#include "codecs/codec_names.h"

namespace vellorin::cli {
namespace {

template <typename Map>
std::vector<typename Map::const_pointer> MostUsedFirst(const Map& counts) {
    std::vector<typename Map::const_pointer> rows;
    for (const auto& row : counts) rows.push_back(&row);
    std::stable_sort(rows.begin(), rows.end(), [](auto a, auto b) {
        const auto files = [](auto row) {
            if constexpr (std::is_integral_v<std::decay_t<decltype(row->second)>>) {
                return row->second;
            } else {
                return row->second.files;
            }
        };
        return files(a) > files(b);
    });
    return rows;
}

// A result the walk could not decide before the end of the head is empty.
std::string ShownName(const std::string& name) {
    static const std::string kNotFound = "(not found in the first " + std::to_string(kAnalysisBufferSize) + " bytes)";
    return name.empty() ? kNotFound : EscapeForTerminal(name);
}

// A name the tables do not hold: it shows its code already.
bool IsFallback(const std::string& name) {
    return name.starts_with(kUnknownVideoPrefix) || name.starts_with(kUnknownAudioPrefix);
}

// The code behind a row's name, as the text shows it: tags in hexadecimal.
std::string ShownCode(const std::optional<std::uint16_t>& tag) {
    if (!tag) return "";
    char text[16];
    std::snprintf(text, sizeof text, " (0x%04X)", *tag);
    return text;
}
std::string ShownCode(const std::optional<std::string>& code) {
    return code ? " (" + EscapeForTerminal(*code) + ")" : "";
}

nlohmann::ordered_json CodeJson(const std::optional<std::uint16_t>& tag) {
    return tag ? nlohmann::ordered_json(*tag) : nlohmann::ordered_json(nullptr);
}
nlohmann::ordered_json CodeJson(const std::optional<std::string>& code) {
    return code ? nlohmann::ordered_json(Latin1ToUtf8(*code)) : nlohmann::ordered_json(nullptr);
}
nlohmann::ordered_json FormatJson(const std::optional<std::string_view>& format) {
    return format ? nlohmann::ordered_json(std::string(*format)) : nlohmann::ordered_json(nullptr);
}

// By format, the row of the codes whose family is not known.
constexpr std::string_view kNoKnownFormat = "\x01";

std::string Padded(long long files) {
    const std::string count = std::to_string(files);
    return std::string(count.size() < 8 ? 8 - count.size() : 0, ' ') + count + "  ";
}

}  // namespace

std::optional<std::string_view> ResultVideoFormat(const AnalysisResult& result) {
    return result.videoCode ? VideoFormat(*result.videoCode) : std::nullopt;
}

std::optional<std::string_view> ResultAudioFormat(const AnalysisResult& result) {
    constexpr std::uint16_t kExtensible = 0xFFFE;
    if (!result.audioTag) return std::nullopt;
    if (*result.audioTag != kExtensible) return AudioFormat(*result.audioTag);
    for (const StreamInfo& stream : result.streams) {
        if (stream.audioTag == kExtensible && stream.type == "auds") return stream.format;
    }
    return std::nullopt;
}

void Summary::Add(const AnalysisResult& result, const std::optional<CodecCheck>& check) {
    ++files_;
    if (result.message) {
        ++notAnalysed_[std::string(*result.message)];
        return;
    }
    const auto audioFormat = ResultAudioFormat(result);
    const auto videoFormat = ResultVideoFormat(result);
    if (by_ == SummaryBy::format) {
        // A family is its own row; a code of none, and no code at all, are
        // rows by what the text shows.
        const auto key = [](const auto& code, const std::optional<std::string_view>& format, const std::string& name) {
            return format ? std::string(*format) : code ? std::string(kNoKnownFormat) : name;
        };
        auto& audio = audio_[AudioKey(std::nullopt, key(result.audioTag, audioFormat, result.audio))];
        ++audio.files;
        audio.format = audioFormat;
        auto& video = video_[VideoKey(std::nullopt, key(result.videoCode, videoFormat, result.video))];
        ++video.files;
        video.format = videoFormat;
        return;
    }
    auto& audio = audio_[AudioKey(result.audioTag, result.audio)];
    ++audio.files;
    audio.format = audioFormat;
    if (check && check->audio) audio.installed = check->audio;
    auto& video = video_[VideoKey(result.videoCode, result.video)];
    ++video.files;
    video.format = videoFormat;
    if (check && check->video) video.installed = check->video;
}

std::string Summary::Text() const {
    std::string text = "Summary : " + std::to_string(files_) + (files_ == 1 ? " file\n" : " files\n");
    const auto byCode = [&text](const char* heading, const auto& counts) {
        text += heading;
        for (const auto* row : MostUsedFirst(counts)) {
            const std::string& name = row->first.second;
            text += Padded(row->second.files) + ShownName(name);
            // A name the tables do not hold shows its code already; the
            // family beside it says what it is.
            if (!IsFallback(name)) {
                text += ShownCode(row->first.first);
            } else if (row->second.format) {
                text += ShownCode(row->first.first) + " \u2014 " + std::string(*row->second.format);
            }
            text += std::string(InstalledMark(row->second.installed)) + "\n";
        }
    };
    const auto byFormat = [&text](const char* heading, const auto& counts) {
        text += heading;
        for (const auto* row : MostUsedFirst(counts)) {
            const std::string& name = row->first.second;
            text += Padded(row->second.files) + (name == kNoKnownFormat ? "(no known format)" : ShownName(name)) + "\n";
        }
    };
    if (by_ == SummaryBy::format) {
        byFormat("Audio Formats :\n", audio_);
        byFormat("Video Formats :\n", video_);
    } else {
        byCode("Audio Codecs :\n", audio_);
        byCode("Video Codecs :\n", video_);
    }
    if (!notAnalysed_.empty()) {
        text += "Not analysed :\n";
        for (const auto* row : MostUsedFirst(notAnalysed_)) text += Padded(row->second) + row->first + "\n";
    }
    return text;
}

nlohmann::ordered_json Summary::Json() const {
    const bool byFormat = by_ == SummaryBy::format;
    const auto table = [byFormat](const auto& counts) {
        auto rows = nlohmann::ordered_json::array();
        for (const auto* row : MostUsedFirst(counts)) {
            nlohmann::ordered_json entry;
            if (byFormat) {
                entry["format"] = FormatJson(row->second.format);
                if (!row->second.format && row->first.second != kNoKnownFormat) {
                    entry["name"] = Latin1ToUtf8(row->first.second);
                }
            } else {
                entry["name"] = Latin1ToUtf8(row->first.second);
                entry["code"] = CodeJson(row->first.first);
                entry["format"] = FormatJson(row->second.format);
            }
            entry["files"] = row->second.files;
            if (row->second.installed) entry["installed"] = *row->second.installed;
            rows.push_back(entry);
        }
        return rows;
    };
    nlohmann::ordered_json summary;
    summary["files"] = files_;
    if (byFormat) summary["by"] = "format";
    summary["audio"] = table(audio_);
    summary["video"] = table(video_);
    auto failed = nlohmann::ordered_json::array();
    for (const auto* row : MostUsedFirst(notAnalysed_)) failed.push_back({{"message", row->first}, {"files", row->second}});
    summary["not_analysed"] = failed;
    nlohmann::ordered_json object;
    object["summary"] = summary;
    return object;
}

}  // namespace vellorin::cli
