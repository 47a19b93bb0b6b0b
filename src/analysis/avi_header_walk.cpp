#include "analysis/avi_header_walk.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "codecs/codec_names.h"

namespace vellorin {
namespace {

constexpr auto kWindow = static_cast<std::int64_t>(kAnalysisBufferSize);

// The file head as a fixed window of kAnalysisBufferSize bytes: bytes past the
// end of the file read as zero, bytes past the window do not exist. The bytes
// are either all there from the start or read from a source as the walk asks.
class AnalysisBuffer {
public:
    explicit AnalysisBuffer(std::string_view head)
        : data_(head.data()), loaded_(std::min(head.size(), kAnalysisBufferSize)), ended_(true) {}

    AnalysisBuffer(HeadSource& source, std::size_t firstBlock, char* storage)
        : data_(storage), storage_(storage), source_(&source), block_(std::max<std::size_t>(firstBlock, 1)) {
        LoadUpTo(block_);
    }

    // The bytes of [pos, pos + n) that lie inside the window: n, fewer at
    // the window's end, none past it.
    std::string Text(std::int64_t pos, std::int64_t n) {
        std::string text;
        for (std::int64_t p = pos; p < pos + n; ++p) {
            if (p < 0 || p >= kWindow) break;
            text += ByteAt(p);
        }
        return text;
    }

    // A 32-bit value needs all four bytes inside the window; otherwise the
    // target keeps what it held.
    void ReadLong(std::int64_t pos, std::uint32_t& target) {
        const std::string bytes = Text(pos, 4);
        if (bytes.size() == 4) target = FourBytesToLong(bytes);
    }

    [[nodiscard]] bool Failed() const { return failed_; }

private:
    char ByteAt(std::int64_t p) {
        const auto index = static_cast<std::size_t>(p);
        if (index >= loaded_ && !ended_) LoadUpTo(index + 1);
        return index < loaded_ ? data_[index] : '\0';
    }

    // Reads on to the end of the block that holds byte need - 1, or to the
    // end of the file, whichever comes first.
    void LoadUpTo(std::size_t need) {
        const std::size_t target = std::min(kAnalysisBufferSize, (need + block_ - 1) / block_ * block_);
        while (loaded_ < target && !ended_) {
            const std::size_t asked = target - loaded_;
            const auto got = source_->Read(storage_ + loaded_, asked);
            if (!got) {
                failed_ = true;
                ended_ = true;
            } else if (*got == 0) {
                ended_ = true;
            } else {
                loaded_ += *got;
                // A short read most likely met the end of the file: once
                // the byte wanted is in, ask again only when the walk wants more.
                if (*got < asked && loaded_ >= need) break;
            }
        }
        if (loaded_ >= kAnalysisBufferSize) ended_ = true;
    }

    const char* data_;
    char* storage_ = nullptr;
    HeadSource* source_ = nullptr;
    std::size_t block_ = kAnalysisBufferSize;
    std::size_t loaded_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

AnalysisResult Walk(AnalysisBuffer& buffer);

}  // namespace

std::uint32_t FourBytesToLong(std::string_view fourBytes) {
    assert(fourBytes.size() == 4);
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value * 256 + static_cast<unsigned char>(fourBytes[static_cast<std::size_t>(i)]);
    }
    return value;
}

AnalysisResult AnalyseHead(std::string_view head) {
    AnalysisBuffer buffer(head);
    return Walk(buffer);
}

std::optional<AnalysisResult> AnalyseHead(HeadSource& source, std::size_t firstBlock) {
    std::array<char, kAnalysisBufferSize> storage;
    AnalysisBuffer buffer(source, firstBlock, storage.data());
    AnalysisResult result = Walk(buffer);
    if (buffer.Failed()) return std::nullopt;
    return result;
}

namespace {

AnalysisResult Walk(AnalysisBuffer& buffer) {
    AnalysisResult result;

    if (buffer.Text(0, 4) != "RIFF" || buffer.Text(8, 4) != "AVI ") {
        result.message = kNoValidAvi;
        return result;
    }

    // Walk state. pos is 64-bit so that a position plus any 32-bit size fits.
    std::int64_t pos = 12;
    std::uint32_t listSize = 0;
    std::uint32_t headerSize = 0;
    std::string streamType;
    std::string nextId;

    // A list chunk: skip its first sub-chunk (a main or stream header) after
    // noting the stream type it declares, and look at what follows it.
    // Returns false when that runs off the window.
    const auto listBody = [&] {
        buffer.ReadLong(pos + 4, listSize);
        buffer.ReadLong(pos + 16, headerSize);
        streamType = buffer.Text(pos + 20, 4);
        pos = pos + headerSize + 20;
        nextId = buffer.Text(pos, 4);
        return pos < static_cast<std::int64_t>(kAnalysisBufferSize);
    };
    // Just past the stream list whose format chunk starts at pos.
    const auto nextStreamList = [&] {
        return pos - static_cast<std::int64_t>(headerSize) + listSize - 12;
    };

    bool enterBody = buffer.Text(pos, 4) == "LIST";
    for (;;) {
        if (enterBody) {
            if (!listBody()) return result;  // results stand as they are
            // Back to the list test at the new position.
            enterBody = buffer.Text(pos, 4) == "LIST";
            continue;
        }
        if (nextId != "strf") break;

        // The stream format chunk: a bitmap header for video (compression
        // at +24), a wave format for audio (format tag at +8).
        const std::string videoCode = buffer.Text(pos + 24, 4);
        const std::string audioTag = buffer.Text(pos + 8, 2);

        if (streamType == "vids") {
            if (auto name = VideoCodecName(videoCode)) {
                result.video = std::move(*name);
                result.videoCode = videoCode;
            }
            if (!result.audio.empty()) break;
        } else if (streamType == "auds") {
            if (auto name = AudioCodecName(audioTag)) {
                result.audio = std::move(*name);
                result.audioTag = static_cast<std::uint16_t>(
                    static_cast<unsigned char>(audioTag[1]) * 256 + static_cast<unsigned char>(audioTag[0]));
            }
            if (!result.video.empty()) break;
        } else {
            break;
        }
        // The chunk after this stream list is taken as the next list without
        // testing its identifier.
        pos = nextStreamList();
        enterBody = true;
    }

    if (result.audio.empty()) result.audio = kNoStream;
    if (result.video.empty()) result.video = kNoStream;
    return result;
}

}  // namespace
}  // namespace vellorin
