#include "cli/summary.h"

#include <algorithm>
#include <vector>

#include "cli/codec_check.h"
#include "cli/report.h"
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

// The code behind a row's name, as the text shows it.
std::string ShownCode(const std::optional<std::uint16_t>& tag) { return tag ? " (" + std::to_string(*tag) + ")" : ""; }
std::string ShownCode(const std::optional<std::string>& code) {
    return code ? " (" + EscapeForTerminal(*code) + ")" : "";
}

nlohmann::ordered_json CodeJson(const std::optional<std::uint16_t>& tag) {
    return tag ? nlohmann::ordered_json(*tag) : nlohmann::ordered_json(nullptr);
}
nlohmann::ordered_json CodeJson(const std::optional<std::string>& code) {
    return code ? nlohmann::ordered_json(Latin1ToUtf8(*code)) : nlohmann::ordered_json(nullptr);
}

}  // namespace

void Summary::Add(const AnalysisResult& result, const std::optional<CodecCheck>& check) {
    ++files_;
    if (result.message) {
        ++notAnalysed_[std::string(*result.message)];
        return;
    }
    auto& audio = audio_[AudioKey(result.audioTag, result.audio)];
    ++audio.files;
    if (check && check->audio) audio.installed = check->audio;
    auto& video = video_[VideoKey(result.videoCode, result.video)];
    ++video.files;
    if (check && check->video) video.installed = check->video;
}

std::string Summary::Text() const {
    std::string text = "Summary : " + std::to_string(files_) + (files_ == 1 ? " file\n" : " files\n");
    const auto table = [&text](const char* heading, const auto& counts) {
        text += heading;
        for (const auto* row : MostUsedFirst(counts)) {
            std::string files = std::to_string(row->second.files);
            text += std::string(files.size() < 8 ? 8 - files.size() : 0, ' ') + files + "  " +
                    ShownName(row->first.second) + (IsFallback(row->first.second) ? "" : ShownCode(row->first.first)) +
                    std::string(InstalledMark(row->second.installed)) + "\n";
        }
    };
    table("Audio Codecs :\n", audio_);
    table("Video Codecs :\n", video_);
    if (!notAnalysed_.empty()) {
        text += "Not analysed :\n";
        for (const auto* row : MostUsedFirst(notAnalysed_)) {
            std::string files = std::to_string(row->second);
            text += std::string(files.size() < 8 ? 8 - files.size() : 0, ' ') + files + "  " + row->first + "\n";
        }
    }
    return text;
}

nlohmann::ordered_json Summary::Json() const {
    const auto table = [](const auto& counts) {
        auto rows = nlohmann::ordered_json::array();
        for (const auto* row : MostUsedFirst(counts)) {
            nlohmann::ordered_json entry;
            entry["name"] = Latin1ToUtf8(row->first.second);
            entry["code"] = CodeJson(row->first.first);
            entry["files"] = row->second.files;
            if (row->second.installed) entry["installed"] = *row->second.installed;
            rows.push_back(entry);
        }
        return rows;
    };
    nlohmann::ordered_json summary;
    summary["files"] = files_;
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
