// Feeds arbitrary bytes to the header walk and checks what must hold for any
// input: no crash, no leak, no hang, and results that fit together.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/avi_header_walk.h"
#include "codecs/codec_names.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vellorin;
    const std::string_view head(reinterpret_cast<const char*>(data), size);
    const AnalysisResult result = AnalyseHead(head);

    if (result.message) {
        Check(*result.message == kNoValidAvi);
        Check(result.audio.empty() && result.video.empty());
        Check(!result.audioTag && !result.videoCode);
        return 0;
    }
    // A result is the name of the last code looked up, "<none>", or empty.
    if (result.audioTag) {
        Check(result.audio == AudioTagName(*result.audioTag));
    } else {
        Check(result.audio.empty() || result.audio == kNoStream);
    }
    if (result.videoCode) {
        Check(result.videoCode->size() == 4);
        Check(result.video == VideoCodecName(*result.videoCode));
    } else {
        Check(result.video.empty() || result.video == kNoStream);
    }
    // A short head reads as if padded with zeros, and bytes past the head
    // play no part.
    if (size < kAnalysisBufferSize) {
        std::string padded(head);
        padded.resize(kAnalysisBufferSize + 16, '\x5A');
        padded.replace(size, kAnalysisBufferSize - size, kAnalysisBufferSize - size, '\0');
        const AnalysisResult same = AnalyseHead(padded);
        Check(same.audio == result.audio && same.video == result.video);
    }
    return 0;
}
