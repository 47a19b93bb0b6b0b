/*
 * Counts the results of a run into per-codec or per-family tables and turns them into rows sorted
 * by how many files each has. Add sorts each result into one of three maps: unanalysed messages,
 * audio keys and video keys. Whether codes are kept apart or merged into their family is set by
 * by_. Table reads the maps without changing them, so it can be called at any time, and more than
 * once.
 */
#include "cli/summary.h"

#include <algorithm>
#include <vector>

#include "cli/codec_check.h"
#include "output/stream_values.h"
#include "codecs/codec_formats.h"
#include "codecs/codec_names.h"

namespace vellorin::cli {

using output::ResultAudioFormat;
using output::ResultVideoFormat;
namespace {

template <typename Map>
std::vector<typename Map::const_pointer> MostUsedFirst(const Map& counts) {
    std::vector<typename Map::const_pointer> rows;
    for (const auto& row : counts) rows.push_back(&row);
    std::stable_sort(rows.begin(), rows.end(), [](auto a, auto b) {
        const auto files = [](auto row) {
            // notAnalysed_ maps straight to a count, while the codec maps hold a Count whose files
            // field is the number.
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

// By format, the row of the codes whose family is not known.
constexpr std::string_view kNoKnownFormat = "\x01";

}  // namespace

void Summary::Add(const AnalysisResult& result, const std::optional<CodecCheck>& check) {
    // Every result is counted in the file total, including one that is not analysed.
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
        // The code half of the key is left empty, so every code of one family merges into one row.
        // For example, tag 0x0001 and an extensible PCM stream become one "PCM" row with 2 files.
        auto& audio = audio_[AudioKey(std::nullopt, key(result.audioTag, audioFormat, result.audio))];
        ++audio.files;
        audio.format = audioFormat;
        auto& video = video_[VideoKey(std::nullopt, key(result.videoCode, videoFormat, result.video))];
        ++video.files;
        video.format = videoFormat;
        return;
    }
    // Keyed by code and name together, so "RVX " and "RVx ", which share a name, are two rows.
    auto& audio = audio_[AudioKey(result.audioTag, result.audio)];
    ++audio.files;
    audio.format = audioFormat;
    // installed is only set when the check gives an answer, so a later file without one keeps the
    // earlier value.
    if (check && check->audio) audio.installed = check->audio;
    auto& video = video_[VideoKey(result.videoCode, result.video)];
    ++video.files;
    video.format = videoFormat;
    if (check && check->video) video.installed = check->video;
}

SummaryTable Summary::Table() const {
    SummaryTable table;
    table.by = by_;
    table.files = files_;
    const auto rows = [this](const auto& counts) {
        std::vector<SummaryRow> result;
        for (const auto* count : MostUsedFirst(counts)) {
            SummaryRow row;
            row.files = count->second.files;
            row.format = count->second.format;
            row.installed = count->second.installed;
            if (by_ == SummaryBy::format) {
                row.noKnownFormat = count->first.second == kNoKnownFormat;
                // A row with a family or the sentinel has no name. Only the rows keyed by a shown
                // name keep it.
                if (!row.format && !row.noKnownFormat) row.name = count->first.second;
            } else {
                row.name = count->first.second;
                if (count->first.first) row.code = *count->first.first;
            }
            result.push_back(std::move(row));
        }
        return result;
    };
    table.audio = rows(audio_);
    table.video = rows(video_);
    for (const auto* row : MostUsedFirst(notAnalysed_)) table.notAnalysed.emplace_back(row->first, row->second);
    return table;
}

}  // namespace vellorin::cli
