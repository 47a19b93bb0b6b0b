#include "analysis/avi_header_walk.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codecs/codec_formats.h"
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
    // the window's end, none past it. Bytes past the end of the file are zero.
    std::string Text(std::int64_t pos, std::int64_t n) {
        if (pos < 0 || pos >= kWindow || n <= 0) return {};
        const std::int64_t end = std::min(pos + n, kWindow);
        Load(end);
        std::string text(static_cast<std::size_t>(end - pos), '\0');
        const std::int64_t have = std::min(end, static_cast<std::int64_t>(loaded_)) - pos;
        if (have > 0) std::memcpy(text.data(), data_ + pos, static_cast<std::size_t>(have));
        return text;
    }

    // A 32-bit value needs all four bytes inside the window; otherwise the
    // target keeps what it held.
    void ReadLong(std::int64_t pos, std::uint32_t& target) {
        const std::string bytes = Text(pos, 4);
        if (bytes.size() == 4) target = FourBytesToLong(bytes);
    }

    // Whether the bytes [pos, pos + n) are all in the head: inside the window
    // and before the end of the file (read from the source if need be).
    bool Has(std::int64_t pos, std::int64_t n) {
        if (pos < 0 || n < 0 || pos + n > kWindow) return false;
        Load(pos + n);
        return pos + n <= static_cast<std::int64_t>(loaded_);
    }
    // The bytes from pos on, once Has said they are there.
    [[nodiscard]] const char* Data(std::int64_t pos) const { return data_ + pos; }

    [[nodiscard]] bool Failed() const { return failed_; }

private:
    void Load(std::int64_t end) {
        if (static_cast<std::size_t>(end) > loaded_ && !ended_) LoadUpTo(static_cast<std::size_t>(end));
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
void DescribeInfo(AnalysisBuffer& buffer, AnalysisResult& result);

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
    if (describeStreams && !result.message) {
        DescribeStreams(buffer, result);
        DescribeInfo(buffer, result);
    }
    return result;
}

AnalysisResult AnalyseHead(HeadSource& source, const HeadStart& start, std::size_t block, bool describeStreams) {
    AnalysisBuffer buffer(source, start, block);
    AnalysisResult result = Walk(buffer);
    if (buffer.Failed()) {
        // The walk itself could not read what it needed.
        AnalysisResult failed;
        failed.message = kCantOpenFile;
        failed.whyNotOpened = source.Problem();
        return failed;
    }
    if (describeStreams && !result.message) {
        DescribeStreams(buffer, result);
        if (!buffer.Failed()) DescribeInfo(buffer, result);
        if (buffer.Failed()) {
            // Only the descriptions met it: the results stand.
            result.streamsComplete = false;
            result.readProblem = source.Problem();
        }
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

// The head as the descriptions read it: a value only from bytes that are
// all there, inside the head and inside the chunk that holds them.
class Fields {
public:
    explicit Fields(AnalysisBuffer& buffer) : buffer_(buffer) {}

    struct Chunk {
        std::int64_t at = 0;
        std::string id;
        std::uint32_t size = 0;
        [[nodiscard]] std::int64_t Data() const { return at + 8; }
        [[nodiscard]] std::int64_t End() const { return at + 8 + size; }
        // Chunks are padded to an even size.
        [[nodiscard]] std::int64_t Next() const { return End() + (size & 1); }
    };

    // The chunk whose header (id and size) starts at pos, when its eight
    // bytes are in the head.
    std::optional<Chunk> ChunkAt(std::int64_t pos) {
        if (!buffer_.Has(pos, 8)) {
            cut_ = true;
            return std::nullopt;
        }
        return Chunk{pos, std::string(buffer_.Data(pos), 4), LittleEndian<std::uint32_t>(buffer_.Data(pos + 4))};
    }

    // A list's type: the four bytes after its header.
    std::optional<std::string> ListType(const Chunk& list) { return Bytes(list, 0, 4); }

    // The field of `n` bytes at `offset` in the chunk's data.
    std::optional<std::string> Bytes(const Chunk& chunk, std::int64_t offset, std::int64_t n) {
        if (!Within(chunk, offset, n)) return std::nullopt;
        return std::string(buffer_.Data(chunk.Data() + offset), static_cast<std::size_t>(n));
    }
    std::optional<std::uint16_t> U16(const Chunk& chunk, std::int64_t offset) {
        if (!Within(chunk, offset, 2)) return std::nullopt;
        return LittleEndian<std::uint16_t>(buffer_.Data(chunk.Data() + offset));
    }
    std::optional<std::uint32_t> U32(const Chunk& chunk, std::int64_t offset) {
        if (!Within(chunk, offset, 4)) return std::nullopt;
        return LittleEndian<std::uint32_t>(buffer_.Data(chunk.Data() + offset));
    }
    std::optional<std::int32_t> I32(const Chunk& chunk, std::int64_t offset) {
        const auto value = U32(chunk, offset);
        if (!value) return std::nullopt;
        return static_cast<std::int32_t>(*value);
    }

    // The chunk's text: its bytes before the first zero byte, when that zero
    // byte or the chunk's end lies in the head.
    std::optional<std::string> Text(const Chunk& chunk) {
        std::int64_t end = chunk.Data();
        while (end < chunk.End()) {
            if (!buffer_.Has(end, 1)) {
                cut_ = true;
                return std::nullopt;
            }
            if (*buffer_.Data(end) == '\0') break;
            ++end;
        }
        return std::string(buffer_.Data(chunk.Data()), static_cast<std::size_t>(end - chunk.Data()));
    }

    // Whether [pos, end) lies in the head.
    bool Has(std::int64_t pos, std::int64_t end) { return buffer_.Has(pos, end - pos); }

    // Whether a value that a chunk holds lay past the head: the
    // descriptions are then not complete.
    [[nodiscard]] bool Cut() const { return cut_; }

private:
    bool Within(const Chunk& chunk, std::int64_t offset, std::int64_t n) {
        if (offset + n > static_cast<std::int64_t>(chunk.size)) return false;
        if (buffer_.Has(chunk.Data() + offset, n)) return true;
        cut_ = true;
        return false;
    }

    template <typename Unsigned>
    static Unsigned LittleEndian(const char* bytes) {
        Unsigned value = 0;
        for (std::size_t i = sizeof(Unsigned); i-- > 0;) value = static_cast<Unsigned>(value << 8 | static_cast<unsigned char>(bytes[i]));
        return value;
    }

    AnalysisBuffer& buffer_;
    bool cut_ = false;
};

// A SubFormat GUID as Windows writes it.
std::string GuidText(const std::string& bytes) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24, b(4) | b(5) << 8, b(6) | b(7) << 8, b(8), b(9), b(10),
                  b(11), b(12), b(13), b(14), b(15));
    return text;
}

// The format of a video stream: a bitmap header.
void DescribeVideoFormat(Fields& fields, const Fields::Chunk& strf, StreamInfo& stream) {
    stream.width = fields.I32(strf, 4);
    // A negative height is a picture stored top down: the picture is as high
    // as its magnitude.
    if (const auto height = fields.I32(strf, 8)) {
        stream.height = static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(*height)));
    }
    stream.bitCount = fields.U16(strf, 14);
    if ((stream.videoCode = fields.Bytes(strf, 16, 4))) {
        stream.name = VideoCodecName(*stream.videoCode);
        stream.format = VideoFormat(*stream.videoCode);
    }
}

// The format of an audio stream: a wave format, extensible when its tag says
// so and its extension is as long as that structure's.
void DescribeAudioFormat(Fields& fields, const Fields::Chunk& strf, StreamInfo& stream) {
    constexpr std::uint16_t kExtensible = 0xFFFE;
    constexpr std::uint16_t kExtensionSize = 22;
    if ((stream.audioTag = fields.U16(strf, 0))) {
        stream.name = AudioTagName(*stream.audioTag);
        stream.format = AudioFormat(*stream.audioTag);
    }
    stream.channels = fields.U16(strf, 2);
    stream.sampleRate = fields.U32(strf, 4);
    stream.bytesPerSecond = fields.U32(strf, 8);
    stream.blockAlign = fields.U16(strf, 12);
    stream.bitsPerSample = fields.U16(strf, 14);
    const auto extension = fields.U16(strf, 16);
    if (stream.audioTag != kExtensible || !extension || *extension < kExtensionSize) return;
    stream.validBits = fields.U16(strf, 18);
    stream.channelMask = fields.U32(strf, 20);
    if (const auto guid = fields.Bytes(strf, 24, 16)) {
        // A registered format tag as a GUID: the tag, then a fixed tail
        // ({XXXXXXXX-0000-0010-8000-00AA00389B71} with a 16-bit first part).
        constexpr std::string_view kTagTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
        if (guid->compare(2, kTagTail.size(), kTagTail) == 0) {
            stream.subformatTag = static_cast<std::uint16_t>(static_cast<unsigned char>((*guid)[0]) |
                                                             static_cast<unsigned char>((*guid)[1]) << 8);
            stream.format = AudioFormat(*stream.subformatTag);
        } else {
            stream.subformatGuid = GuidText(*guid);
            stream.format = SubFormatFormat(*stream.subformatGuid);
        }
    }
}

// What a stream list says of its stream, its chunks read as far as the head
// goes. Nothing when its stream header's type does not lie in the head
// (cut), or when it has no stream header with a type at all.
enum class Described { yes, cut, none };
Described DescribeStream(Fields& fields, const Fields::Chunk& list, StreamInfo& stream) {
    bool header = false;
    bool format = false;
    bool properties = false;
    for (std::int64_t at = list.Data() + 4; at + 8 <= list.End();) {
        const auto chunk = fields.ChunkAt(at);
        if (!chunk) break;  // the list runs past the head: what was read stands
        if (chunk->id == "strh" && !header) {
            const auto type = fields.Bytes(*chunk, 0, 4);
            if (!type) return chunk->size < 4 ? Described::none : Described::cut;
            header = true;
            stream.type = *type;
            stream.handler = fields.Bytes(*chunk, 4, 4);
            if (const auto language = fields.U16(*chunk, 14); language != 0) stream.language = language;
            stream.scale = fields.U32(*chunk, 20);
            stream.rate = fields.U32(*chunk, 24);
            stream.start = fields.U32(*chunk, 28);
            stream.length = fields.U32(*chunk, 32);
        } else if (chunk->id == "strf" && header && !format) {
            format = true;
            if (stream.type == "vids") DescribeVideoFormat(fields, *chunk, stream);
            if (stream.type == "auds") DescribeAudioFormat(fields, *chunk, stream);
        } else if (chunk->id == "strn" && !stream.title) {
            stream.title = fields.Text(*chunk);
        } else if (chunk->id == "vprp" && !properties) {
            properties = true;
            if (const auto aspect = fields.U32(*chunk, 20); aspect != 0) stream.frameAspect = aspect;
            stream.fieldsPerFrame = fields.U32(*chunk, 32);
        }
        at = chunk->Next();
    }
    return header ? Described::yes : Described::none;
}

// The header list as it is, as a RIFF reader reads it: chunks padded to an
// even size, the first LIST "hdrl" among the file's top chunks, and in it the
// main header, each LIST "strl" with its stream header "strh", format "strf",
// name "strn" and video properties "vprp", and the OpenDML header. Nothing
// outside the head, nor past the end of the file, is taken.
void DescribeStreams(AnalysisBuffer& buffer, AnalysisResult& result) {
    Fields fields(buffer);
    // A list's type whose bytes lie past the head cuts the description.
    const auto cut = [&](const Fields::Chunk& chunk) { return !fields.Has(chunk.Data(), chunk.Data() + 4); };
    std::optional<Fields::Chunk> list;
    for (std::int64_t at = 12;; at = list->Next()) {
        list = fields.ChunkAt(at);
        if (!list || (list->id == "LIST" && cut(*list))) {
            result.streamsComplete = false;
            return;
        }
        if (list->id == "LIST" && fields.ListType(*list) == "hdrl") break;
    }
    std::optional<std::uint32_t> mainFrames;
    std::optional<std::uint32_t> openDmlFrames;
    bool mainHeader = false;
    for (std::int64_t at = list->Data() + 4; at + 8 <= list->End();) {
        const auto chunk = fields.ChunkAt(at);
        if (!chunk) {
            result.streamsComplete = false;
            break;
        }
        if (chunk->id == "avih" && !mainHeader) {
            mainHeader = true;
            mainFrames = fields.U32(*chunk, 16);
            result.declaredStreams = fields.U32(*chunk, 24);
        } else if (chunk->id == "LIST") {
            const auto type = fields.ListType(*chunk);
            StreamInfo stream;
            const Described described = cut(*chunk)         ? Described::cut
                                        : type == "strl"    ? DescribeStream(fields, *chunk, stream)
                                                            : Described::none;
            if (described == Described::cut) {
                result.streamsComplete = false;
                break;
            }
            if (described == Described::yes) {
                // Room at once for the streams the main header declares
                // (a few at most: the count is the file's word).
                if (result.streams.empty()) {
                    result.streams.reserve(std::clamp<std::uint32_t>(result.declaredStreams.value_or(2), 1, 8));
                }
                result.streams.push_back(std::move(stream));
            } else if (type == "odml" && !openDmlFrames) {
                const auto dmlh = fields.ChunkAt(chunk->Data() + 4);
                if (dmlh && dmlh->id == "dmlh") openDmlFrames = fields.U32(*dmlh, 0);
            }
        }
        at = chunk->Next();
    }
    // A header list that runs past the head or the file may hold more,
    // an OpenDML header among it; a value past the head was not read.
    if (!fields.Has(list->at, list->End()) || fields.Cut()) result.streamsComplete = false;
    result.totalFrames = openDmlFrames ? openDmlFrames : result.streamsComplete ? mainFrames : std::nullopt;
}

// The texts of the LIST "INFO" chunks among the file's top chunks, each
// only when its bytes up to its first zero byte (or its end) lie in the head.
void DescribeInfo(AnalysisBuffer& buffer, AnalysisResult& result) {
    Fields fields(buffer);
    for (std::int64_t at = 12;;) {
        const auto list = fields.ChunkAt(at);
        if (!list) return;
        if (list->id == "LIST" && fields.ListType(*list) == "INFO") {
            for (std::int64_t in = list->Data() + 4; in + 8 <= list->End();) {
                const auto chunk = fields.ChunkAt(in);
                if (!chunk || chunk->End() > list->End()) break;
                if (auto text = fields.Text(*chunk)) result.info.emplace_back(chunk->id, std::move(*text));
                in = chunk->Next();
            }
        }
        at = list->Next();
    }
}

}  // namespace
}  // namespace vellorin
