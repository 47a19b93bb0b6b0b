// An analysis as the catalog keeps it: every value a report is written from,
// in bytes that give back an equal AnalysisResult, so that a report made
// from a stored result is the report the file's analysis gives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "analysis/avi_header_walk.h"

namespace vellorin::catalog {

// The bytes of a result. The layout is the catalog schema's: a change of it
// is a new schema version.
[[nodiscard]] std::string StoreResult(const AnalysisResult& result);

// The result the bytes hold; nothing when they are not such bytes (cut,
// changed, or of another layout).
[[nodiscard]] std::optional<AnalysisResult> LoadResult(std::string_view bytes);

// The result the same file gives when its streams are not described: the
// catalog keeps described results, whatever the run asked for.
[[nodiscard]] AnalysisResult WithoutStreams(AnalysisResult result);

}  // namespace vellorin::catalog
