/*
 * Asks a DecoderQuery whether each codec the analysis found has an installed decoder. A stream the
 * file lacks leaves its answer unset, and uncompressed video counts as installed without asking.
 */
#include "cli/codec_check.h"

namespace vellorin::cli {

CodecCheck CheckCodecs(const AnalysisResult& result, DecoderQuery& query) {
    CodecCheck check;
    // A result with a message gets no answers at all, so AnyMissing stays false.
    if (result.message) return check;
    if (result.videoCode) {
        const bool uncompressed = *result.videoCode == std::string_view("\0\0\0\0", 4);
        check.video = uncompressed || query.VideoDecoderInstalled(*result.videoCode);
    }
    if (result.audioTag) check.audio = query.AudioDecoderInstalled(*result.audioTag);
    return check;
}

#ifndef _WIN32
std::unique_ptr<DecoderQuery> SystemDecoderQuery(std::string& /*why*/) { return nullptr; }
#endif

}  // namespace vellorin::cli
