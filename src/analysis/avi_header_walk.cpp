#include "analysis/avi_header_walk.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>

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

    // The bytes read so far are in start; the rest come from the source into
    // the same storage as the walk asks for them.
    AnalysisBuffer(HeadSource& source, const HeadStart& start, std::size_t block)
        : data_(start.bytes.data()),
          storage_(start.bytes.data()),
          source_(&source),
          block_(std::max<std::size_t>(block, 1)),
          loaded_(std::min(start.loaded, kAnalysisBufferSize)),
          ended_(start.ended || start.loaded >= kAnalysisBufferSize) {}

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
void DescribeStreams(AnalysisBuffer& buffer, AnalysisResult& result);

}  // namespace

std::uint32_t FourBytesToLong(std::string_view fourBytes) {
    assert(fourBytes.size() == 4);
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value * 256 + static_cast<unsigned char>(fourBytes[static_cast<std::size_t>(i)]);
    }
    return value;
}

AnalysisResult AnalyseHead(std::string_view head, bool describeStreams) {
    AnalysisBuffer buffer(head);
    AnalysisResult result = Walk(buffer);
    if (describeStreams && !result.message) DescribeStreams(buffer, result);
    return result;
}

AnalysisResult AnalyseHead(HeadSource& source, const HeadStart& start, std::size_t block, bool describeStreams) {
    AnalysisBuffer buffer(source, start, block);
    AnalysisResult result = Walk(buffer);
    if (describeStreams && !result.message && !buffer.Failed()) DescribeStreams(buffer, result);
    if (buffer.Failed()) {
        AnalysisResult failed;
        failed.message = kCantOpenFile;
        failed.whyNotOpened = source.Problem();
        return failed;
    }
    return result;
}

AnalysisResult AnalyseHead(HeadSource& source, std::size_t firstBlock, bool describeStreams) {
    std::array<char, kAnalysisBufferSize> storage;  // only what is read is looked at
    return AnalyseHead(source, HeadStart{storage}, firstBlock, describeStreams);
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

// The header list as a RIFF reader reads it: chunks padded to an even size,
// the first LIST "hdrl" among the file's top chunks, and in it each LIST
// "strl" with its stream header "strh" and format "strf". All within the head;
// a stream list that the head cuts off is left out.
void DescribeStreams(AnalysisBuffer& buffer, AnalysisResult& result) {
    const auto u32 = [&](std::int64_t pos) -> std::optional<std::uint32_t> {
        std::uint32_t value = 0;
        if (pos < 0 || pos + 4 > kWindow) return std::nullopt;
        buffer.ReadLong(pos, value);
        return value;
    };
    const auto u16 = [&](std::int64_t pos) -> std::optional<std::uint16_t> {
        const std::string bytes = buffer.Text(pos, 2);
        if (bytes.size() < 2) return std::nullopt;
        return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) |
                                          static_cast<unsigned char>(bytes[1]) << 8);
    };
    const auto padded = [](std::uint32_t size) { return static_cast<std::int64_t>(size) + (size & 1); };
    // A value inside a chunk's data of the given size, when the chunk holds it.
    const auto within = [](std::int64_t offset, std::int64_t bytes, std::uint32_t size) {
        return offset + bytes <= static_cast<std::int64_t>(size);
    };

    // The header list among the top chunks.
    std::int64_t list = 12;
    std::optional<std::uint32_t> listSize;
    for (;;) {
        const auto size = u32(list + 4);
        if (!size || list + 12 > kWindow) {
            result.streamsComplete = false;
            return;
        }
        if (buffer.Text(list, 4) == "LIST" && buffer.Text(list + 8, 4) == "hdrl") {
            listSize = size;
            break;
        }
        list += 8 + padded(*size);
    }
    const std::int64_t end = list + 8 + *listSize;
    for (std::int64_t chunk = list + 12; chunk + 8 <= end;) {
        const auto size = u32(chunk + 4);
        if (!size || chunk + 8 > kWindow) {
            result.streamsComplete = false;
            return;
        }
        const std::int64_t next = chunk + 8 + padded(*size);
        if (buffer.Text(chunk, 4) != "LIST" || buffer.Text(chunk + 8, 4) != "strl") {
            chunk = next;
            continue;
        }
        // A stream list, whole within the head or not described at all.
        if (chunk + 8 + static_cast<std::int64_t>(*size) > kWindow) {
            result.streamsComplete = false;
            return;
        }
        StreamInfo stream;
        const std::int64_t streamEnd = chunk + 8 + *size;
        for (std::int64_t part = chunk + 12; part + 8 <= streamEnd;) {
            const std::uint32_t partSize = u32(part + 4).value_or(0);
            const std::int64_t data = part + 8;
            const std::string id = buffer.Text(part, 4);
            if (id == "strh" && stream.type.empty()) {
                if (within(0, 4, partSize)) stream.type = buffer.Text(data, 4);
                if (within(20, 4, partSize)) stream.scale = u32(data + 20);
                if (within(24, 4, partSize)) stream.rate = u32(data + 24);
                if (within(32, 4, partSize)) stream.length = u32(data + 32);
            } else if (id == "strf" && !stream.videoCode && !stream.audioTag && !stream.channels && !stream.width) {
                if (stream.type == "vids") {
                    if (within(4, 4, partSize)) stream.width = static_cast<std::int32_t>(*u32(data + 4));
                    // A negative height is a picture stored top down: the
                    // picture is as high as its magnitude.
                    if (within(8, 4, partSize)) {
                        const auto height = static_cast<std::int64_t>(static_cast<std::int32_t>(*u32(data + 8)));
                        stream.height = static_cast<std::int32_t>(std::min<std::int64_t>(std::abs(height), INT32_MAX));
                    }
                    if (within(14, 2, partSize)) stream.bitCount = u16(data + 14);
                    if (within(16, 4, partSize)) {
                        stream.videoCode = buffer.Text(data + 16, 4);
                        stream.name = VideoCodecName(*stream.videoCode);
                    }
                } else if (stream.type == "auds") {
                    if (within(0, 2, partSize)) {
                        stream.audioTag = u16(data);
                        stream.name = AudioTagName(*stream.audioTag);
                    }
                    if (within(2, 2, partSize)) stream.channels = u16(data + 2);
                    if (within(4, 4, partSize)) stream.sampleRate = u32(data + 4);
                    if (within(14, 2, partSize)) stream.bitsPerSample = u16(data + 14);
                }
            }
            part += 8 + padded(partSize);
        }
        result.streams.push_back(std::move(stream));
        chunk = next;
    }
    if (end > kWindow) result.streamsComplete = false;
}

}  // namespace
}  // namespace vellorin
