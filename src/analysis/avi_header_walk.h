// Finds the codecs an AVI file needs from the stream headers at its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellorin {

// Only the head of a file is ever looked at; the stream headers live there.
inline constexpr std::size_t kAnalysisBufferSize = 32768;

inline constexpr std::string_view kCantOpenFile = "Can't open file...";
inline constexpr std::string_view kNoValidAvi = "No valid AVI file...";
inline constexpr std::string_view kNoStream = "<none>";

// One stream list of the header list, as its headers say it is. A value is
// given only when all its bytes lie inside the head (the file's first
// kAnalysisBufferSize bytes, as far as the file goes) and inside its chunk;
// any other is empty, never a default.
struct StreamInfo {
    std::string type;  // the stream type's four bytes: "vids", "auds", "txts" ...
    // The video compression code (four bytes) or the audio format tag, and
    // the name the tables give it; for other streams, none.
    std::optional<std::string> videoCode;
    std::optional<std::uint16_t> audioTag;
    std::optional<std::string> name;
    // The codec's family ("MPEG-4 Visual", "AC-3"): of the code, or for
    // extensible audio of its SubFormat; none where the family is not known.
    std::optional<std::string_view> format;
    // The stream header: rate / scale is the rate per second; start and
    // length are in those units.
    std::optional<std::string> handler;  // its four bytes
    std::optional<std::uint16_t> language;
    std::optional<std::uint32_t> scale;
    std::optional<std::uint32_t> rate;
    std::optional<std::uint32_t> start;
    std::optional<std::uint32_t> length;
    // The stream's name (strn): its bytes before the first zero byte.
    std::optional<std::string> title;
    // The video format, and the video properties (vprp).
    std::optional<std::int32_t> width;
    std::optional<std::int32_t> height;
    std::optional<std::uint16_t> bitCount;
    std::optional<std::uint32_t> frameAspect;  // width in the high 16 bits, height in the low
    std::optional<std::uint32_t> fieldsPerFrame;
    // The audio format.
    std::optional<std::uint16_t> channels;
    std::optional<std::uint32_t> sampleRate;
    std::optional<std::uint32_t> bytesPerSecond;
    std::optional<std::uint16_t> blockAlign;
    std::optional<std::uint16_t> bitsPerSample;
    // Extensible audio (format tag 0xFFFE): what the stream holds, as the
    // format tag its SubFormat stands for, or the SubFormat itself when it
    // stands for none ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}").
    std::optional<std::uint16_t> subformatTag;
    std::optional<std::string> subformatGuid;
    std::optional<std::uint32_t> channelMask;
    std::optional<std::uint16_t> validBits;

    bool operator==(const StreamInfo&) const = default;
};

struct AnalysisResult {
    // Display texts: a codec name, "<none>", or empty when the walk ran off
    // the head before it could decide. Byte strings: a zero byte of the file
    // is a character like any other.
    std::string audio;
    std::string video;
    // kCantOpenFile or kNoValidAvi when the analysis failed; the two texts
    // are then empty.
    std::optional<std::string_view> message;
    // The raw codes behind the names: the last audio tag and the last four
    // byte video code that were looked up, if any.
    std::optional<std::uint16_t> audioTag;
    std::optional<std::string> videoCode;
    // With kCantOpenFile: why, in the system's words ("No such file or
    // directory", "not a regular file (a FIFO)"); empty where unknown.
    std::string whyNotOpened;
    // Every stream list of the header list in file order whose stream header
    // lies inside the head, when asked for. streamsComplete is false when the
    // header list runs past the head or past the end of the file (the
    // streams there are not guessed), or when a read failed.
    std::vector<StreamInfo> streams;
    bool streamsComplete = true;
    // From the main header: the streams it declares, and the frames of the
    // file: the OpenDML header's count, else the main header's once the
    // whole header list was read (an OpenDML header could lie past a cut).
    std::optional<std::uint32_t> declaredStreams;
    std::optional<std::uint32_t> totalFrames;
    // A read that failed in bytes only the stream descriptions need, and
    // why: the two results stand, the streams are those read before it.
    std::string readProblem;
    // With describeStreams: the texts of the INFO list that lie wholly inside
    // the head, in file order, each its chunk's four-byte identifier
    // ("ISFT", "INAM") and its bytes before the first zero byte.
    std::vector<std::pair<std::string, std::string>> info;
    // The file's size in bytes, where the system gave it when the file was
    // opened; none for bytes handed to the walk.
    std::optional<std::uint64_t> fileSize;

    bool operator==(const AnalysisResult&) const = default;
};

// Unsigned little-endian value of four bytes in file order.
[[nodiscard]] std::uint32_t FourBytesToLong(std::string_view fourBytes);

// Walks the RIFF header chunks of a file head, the first bytes of the file
// (at most kAnalysisBufferSize of them; any beyond are ignored). A head that
// is shorter than kAnalysisBufferSize reads as if padded with zero bytes.
// With describeStreams, also every stream of the header list (streams).
[[nodiscard]] AnalysisResult AnalyseHead(std::string_view head, bool describeStreams = false);

// Where the walk takes a file's bytes from when it reads them as it goes.
class HeadSource {
public:
    virtual ~HeadSource() = default;
    // Reads the next bytes of the file, in order from where the bytes read
    // so far end, into buffer; returns how many (0 at its end), or nothing
    // when it cannot.
    virtual std::optional<std::size_t> Read(char* buffer, std::size_t size) = 0;
    // Why the last read failed, in the system's words.
    [[nodiscard]] virtual std::string Problem() const { return "read error"; }
};

// The head of a file as far as it has been read: its first `loaded` bytes
// are in `bytes`; `ended` when the file has no more.
struct HeadStart {
    std::span<char, kAnalysisBufferSize> bytes;
    std::size_t loaded = 0;
    bool ended = false;
};

// The same walk over a file read as it goes: the bytes of `start`, then
// more, read from the source into the same buffer a block of `block` bytes
// at a time, only when the walk asks for bytes beyond what was read, never
// past kAnalysisBufferSize. Bytes past what was read are taken as zero
// without being written. The results are those of AnalyseHead over the
// file's first kAnalysisBufferSize bytes; when a read the walk needs fails,
// kCantOpenFile with the source's reason.
[[nodiscard]] AnalysisResult AnalyseHead(HeadSource& source, const HeadStart& start, std::size_t block,
                                         bool describeStreams = false);

// The same, reading from the start of the source: a first block, then on.
[[nodiscard]] AnalysisResult AnalyseHead(HeadSource& source, std::size_t firstBlock, bool describeStreams = false);

}  // namespace vellorin
