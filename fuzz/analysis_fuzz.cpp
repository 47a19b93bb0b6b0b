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

// A value the shorter file gives, the longer one gives too.
template <typename Value>
void Confirmed(const std::optional<Value>& shorter, const std::optional<Value>& longer) {
    if (shorter) Check(shorter == longer);
}

// The streams of a file cut short are those of the whole file, with no
// value the whole file does not have: nothing was read past the cut.
void CheckCut(const vellorin::AnalysisResult& cut, const vellorin::AnalysisResult& whole) {
    Check(cut.streams.size() <= whole.streams.size());
    for (std::size_t i = 0; i < cut.streams.size(); ++i) {
        const auto& c = cut.streams[i];
        const auto& w = whole.streams[i];
        Check(c.type == w.type);
        Confirmed(c.videoCode, w.videoCode);
        Confirmed(c.audioTag, w.audioTag);
        Confirmed(c.name, w.name);
        Confirmed(c.handler, w.handler);
        Confirmed(c.language, w.language);
        Confirmed(c.scale, w.scale);
        Confirmed(c.rate, w.rate);
        Confirmed(c.start, w.start);
        Confirmed(c.length, w.length);
        Confirmed(c.title, w.title);
        Confirmed(c.width, w.width);
        Confirmed(c.height, w.height);
        Confirmed(c.bitCount, w.bitCount);
        Confirmed(c.frameAspect, w.frameAspect);
        Confirmed(c.fieldsPerFrame, w.fieldsPerFrame);
        Confirmed(c.channels, w.channels);
        Confirmed(c.sampleRate, w.sampleRate);
        Confirmed(c.bytesPerSecond, w.bytesPerSecond);
        Confirmed(c.blockAlign, w.blockAlign);
        Confirmed(c.bitsPerSample, w.bitsPerSample);
        Confirmed(c.subformatTag, w.subformatTag);
        Confirmed(c.subformatGuid, w.subformatGuid);
        Confirmed(c.channelMask, w.channelMask);
        Confirmed(c.validBits, w.validBits);
    }
    Confirmed(cut.declaredStreams, whole.declaredStreams);
    // An INFO text of the cut file is the whole file's: none was taken from
    // bytes past the cut.
    Check(cut.info.size() <= whole.info.size());
    for (std::size_t i = 0; i < cut.info.size(); ++i) Check(cut.info[i] == whole.info[i]);
    Confirmed(cut.totalFrames, whole.totalFrames);
    // A cut that removed bytes the headers needed leaves them incomplete.
    if (cut.streamsComplete) Check(cut.streams == whole.streams);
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
    plain.declaredStreams.reset();
    plain.totalFrames.reset();
    plain.info.clear();
    Check(plain == AnalyseHead(head));

    // The same file cut short, at a place its own bytes choose.
    if (size > 1 && !result.message) {
        const std::size_t cutAt = 12 + (static_cast<unsigned char>(head[size / 2]) * 131 + size) % (size - 1);
        const AnalysisResult cut = AnalyseHead(head.substr(0, std::min(cutAt, size)), true);
        if (!cut.message) CheckCut(cut, result);
    }
    for (const StreamInfo& stream : result.streams) {
        Check(stream.type.size() == 4);
        if (stream.videoCode) Check(stream.name == VideoCodecName(*stream.videoCode));
        if (stream.audioTag) Check(stream.name == AudioTagName(*stream.audioTag));
    }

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
