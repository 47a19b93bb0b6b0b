// An analysis as the catalog keeps it: every value a report is written from,
// in bytes that give back an equal AnalysisResult, so that a report made
// from a stored result is the report the file's analysis gives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "analysis/avi_header_walk.h"

namespace vellorin::catalog {

// The bytes of a result, stored beside the row's fields (the JSON array the
// catalog's views read, made from the same result): they end in a check of
// both, so that a row whose result or fields changed on the disk is not
// taken for what its file holds. The layout is the catalog schema's: a
// change of it is a new schema version.
[[nodiscard]] std::string StoreResult(const AnalysisResult& result, std::string_view fields);

// The result the bytes hold; nothing when they are not such bytes (cut,
// changed, or of another layout), or the fields are not those they were
// stored with. Without streams, the result WithoutStreams gives of it, the
// streams and the INFO texts passed over rather than decoded (a scan that
// shows no streams).
[[nodiscard]] std::optional<AnalysisResult> LoadResult(std::string_view bytes, std::string_view fields,
                                                       bool streams = true);

// The result the same file gives when its streams are not described: the
// catalog keeps described results, whatever the run asked for.
[[nodiscard]] AnalysisResult WithoutStreams(AnalysisResult result);

}  // namespace vellorin::catalog
