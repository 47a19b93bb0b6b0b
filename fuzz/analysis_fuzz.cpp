// Feeds arbitrary bytes to the header walk and checks what must hold for any
// input: no crash, no leak, no hang, and results that fit together.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/avi_header_walk.h"
#include "codecs/codec_names.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// The head handed out in pieces whose sizes come from its own bytes: reads
// that come back short anywhere.
class PiecesSource final : public vellorin::HeadSource {
public:
    explicit PiecesSource(std::string_view bytes) : bytes_(bytes) {}
    std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
        const std::size_t piece = bytes_.empty() ? size : 1 + static_cast<unsigned char>(bytes_[reads_++ % bytes_.size()]) * 37;
        const std::size_t n = std::min({size, piece, bytes_.size() - at_});
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    std::size_t reads_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vellorin;
    const std::string_view head(reinterpret_cast<const char*>(data), size);
    const AnalysisResult result = AnalyseHead(head, true);

    // Read as the walk goes, in pieces of any size, the head gives the same,
    // every field and every stream described.
    PiecesSource source(head);
    const AnalysisResult lazy = AnalyseHead(source, 1 + size % 9000, true);
    Check(lazy == result);
    // Describing the streams changes nothing of the walk's own results.
    AnalysisResult plain = result;
    plain.streams.clear();
    plain.streamsComplete = true;
    Check(plain == AnalyseHead(head));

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
