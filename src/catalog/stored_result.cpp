/*
 * Turns an AnalysisResult into bytes and back. StoreResult writes a layout mark, then every value
 * in a fixed order through Writer, then a check of those bytes chained with the row's fields.
 * LoadResult tests the mark and the check before decoding anything, then reads the same order
 * through Reader. Reader's failure flag stays set once any value is cut or malformed, and a load
 * gives nothing unless every byte is used. A stream's format is stored as its text and mapped back
 * to the tables' own string through KnownFamily.
 */
#include "catalog/stored_result.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "codecs/codec_formats.h"

namespace vellorin::catalog {
namespace {

// The texts of the tables a stream's family points into: a family is kept
// as its text and given back as the table's own.
std::optional<std::string_view> KnownFamily(std::string_view text) {
    // Built on first use and never freed. Each text maps to itself so that the view handed back
    // points into the table's storage rather than into the decoded string, which is gone once
    // LoadResult moves on. A text in more than one table keeps its first entry.
    static const auto* const families = [] {
        auto* map = new std::unordered_map<std::string_view, std::string_view>;
        for (const auto& row : VideoFormatTable()) map->emplace(row.format, row.format);
        for (const auto& row : AudioFormatTable()) map->emplace(row.format, row.format);
        for (const auto& row : GuidFormatTable()) map->emplace(row.format, row.format);
        return map;
    }();
    const auto found = families->find(text);
    if (found == families->end()) return std::nullopt;
    return found->second;
}

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    // Example: 300 is written as 0xAC (the low seven bits 0x2C with the high bit set), then 0x02
    // (300 >> 7). A 64-bit value takes at most ten bytes, which is the buffer's size.
    void Number(std::uint64_t value) {
        // Seven bits a byte, the last byte without its high bit.
        char bytes[10];
        std::size_t size = 0;
        while (value >= 0x80) {
            bytes[size++] = static_cast<char>((value & 0x7F) | 0x80);
            value >>= 7;
        }
        bytes[size++] = static_cast<char>(value);
        out_.append(bytes, size);
    }
    void Text(std::string_view text) {
        Number(text.size());
        out_.append(text);
    }
    // Writes a flag byte, 1 when present and 0 when empty. An integer goes through int64 first, so
    // a negative value becomes a large unsigned number; -1 takes all ten bytes.
    template <typename Value>
    void Maybe(const std::optional<Value>& value) {
        out_ += value ? '\1' : '\0';
        if (!value) return;
        if constexpr (std::is_integral_v<Value>) {
            Number(static_cast<std::uint64_t>(static_cast<std::int64_t>(*value)));
        } else {
            Text(*value);
        }
    }

private:
    std::string& out_;
};

class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    [[nodiscard]] bool Ok() const { return ok_; }
    [[nodiscard]] bool AtEnd() const { return at_ == in_.size(); }
    // Reads at most ten bytes. If the input ends, or the tenth byte still has its high bit set, it
    // returns 0 and marks the read failed, so every later check of Ok sees it.
    std::uint64_t Number() {
        std::uint64_t value = 0;
        for (unsigned shift = 0; shift < 64; shift += 7) {
            if (at_ == in_.size()) break;
            const auto byte = static_cast<unsigned char>(in_[at_++]);
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return value;
        }
        ok_ = false;
        return 0;
    }
    std::string Text() { return std::string(TextView()); }
    // The size is compared with the bytes left, not added to the position, so a huge stored size
    // cannot wrap around. The view points into the input and lives only as long as it does.
    std::string_view TextView() {
        const std::uint64_t size = Number();
        if (!ok_ || size > in_.size() - at_) {
            ok_ = false;
            return {};
        }
        const std::string_view text = in_.substr(at_, size);
        at_ += size;
        return text;
    }
    // Any byte other than 0 or 1 marks the read failed, even though a value is still returned.
    bool Flag() {
        if (at_ == in_.size()) {
            ok_ = false;
            return false;
        }
        const char flag = in_[at_++];
        if (flag != '\0' && flag != '\1') ok_ = false;
        return flag == '\1';
    }
    template <typename Value>
    void Maybe(std::optional<Value>& value) {
        if (!Flag()) {
            value.reset();
            return;
        }
        if constexpr (std::is_integral_v<Value>) {
            // The number is narrowed back to the field's type and compared with what was read. A
            // value that does not fit, such as 300 read into an 8-bit field, fails the read
            // instead of being cut.
            const auto number = static_cast<std::int64_t>(Number());
            value = static_cast<Value>(number);
            if (static_cast<std::int64_t>(*value) != number) ok_ = false;
        } else {
            value = Text();
        }
    }

private:
    std::string_view in_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// The layout's mark: the first byte of every stored result.
constexpr char kLayout = '\3';

// The check of a stored result's bytes, then of its row's fields, in its
// last kCheckBytes: FNV-1a, 64 bits, taken eight bytes at a time
// (little-endian), then byte by byte. Each step is one-to-one in the bytes
// it takes, so no change within eight bytes in a row leaves the check as it
// was; a row damaged on the disk is read again rather than shown. (The
// result's bytes say where they end: none can pass from one to the other.)
constexpr std::size_t kCheckBytes = 8;
// The hash it starts from is a parameter, so Check(fields, Check(out)) hashes the result's bytes
// and the fields as one run.
std::uint64_t Check(std::string_view bytes, std::uint64_t hash = 0xcbf29ce484222325) {
    constexpr std::uint64_t kPrime = 0x100000001b3;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        hash = (hash ^ word) * kPrime;
    }
    for (; at < bytes.size(); ++at) hash = (hash ^ static_cast<unsigned char>(bytes[at])) * kPrime;
    return hash;
}

// These numbers are the stored values, so their order is part of the layout.
enum Message : std::uint8_t { kNone, kCantOpen, kNotAvi };

}  // namespace

// The order of the writes here must match LoadResult's reads exactly; any change to it changes the
// layout.
std::string StoreResult(const AnalysisResult& result, std::string_view fields) {
    std::string out;
    out.reserve(256);  // most results fit: no growing on the way
    out += kLayout;
    Writer write(out);
    write.Text(result.audio);
    write.Text(result.video);
    // Any message other than kCantOpenFile is stored as kNotAvi.
    write.Number(!result.message ? kNone : *result.message == kCantOpenFile ? kCantOpen : kNotAvi);
    write.Maybe(result.audioTag);
    write.Maybe(result.videoCode);
    write.Text(result.whyNotOpened);
    write.Number(result.streamsComplete ? 1 : 0);
    write.Maybe(result.declaredStreams);
    write.Maybe(result.totalFrames);
    write.Text(result.readProblem);
    write.Number(result.info.size());
    for (const auto& [id, text] : result.info) {
        write.Text(id);
        write.Text(text);
    }
    write.Maybe(result.fileSize);
    write.Number(result.streams.size());
    for (const StreamInfo& stream : result.streams) {
        write.Text(stream.type);
        write.Maybe(stream.videoCode);
        write.Maybe(stream.audioTag);
        write.Maybe(stream.name);
        write.Maybe(stream.format ? std::optional<std::string>(*stream.format) : std::nullopt);
        write.Maybe(stream.handler);
        write.Maybe(stream.language);
        write.Maybe(stream.scale);
        write.Maybe(stream.rate);
        write.Maybe(stream.start);
        write.Maybe(stream.length);
        write.Maybe(stream.title);
        write.Maybe(stream.width);
        write.Maybe(stream.height);
        write.Maybe(stream.bitCount);
        write.Maybe(stream.frameAspect);
        write.Maybe(stream.fieldsPerFrame);
        write.Maybe(stream.channels);
        write.Maybe(stream.sampleRate);
        write.Maybe(stream.bytesPerSecond);
        write.Maybe(stream.blockAlign);
        write.Maybe(stream.bitsPerSample);
        write.Maybe(stream.subformatTag);
        write.Maybe(stream.subformatGuid);
        write.Maybe(stream.channelMask);
        write.Maybe(stream.validBits);
    }
    // The check covers the layout mark as well, and is appended least significant byte first.
    const std::uint64_t check = Check(fields, Check(out));
    for (std::size_t byte = 0; byte < kCheckBytes; ++byte) out += static_cast<char>(check >> (8 * byte) & 0xFF);
    return out;
}

std::optional<AnalysisResult> LoadResult(std::string_view bytes, std::string_view fields, bool streams) {
    // Nine bytes at least: the mark and the check.
    if (bytes.size() < 1 + kCheckBytes || bytes[0] != kLayout) return std::nullopt;
    std::uint64_t check = 0;
    for (std::size_t byte = 0; byte < kCheckBytes; ++byte) {
        check |= std::uint64_t{static_cast<unsigned char>(bytes[bytes.size() - kCheckBytes + byte])} << (8 * byte);
    }
    bytes.remove_suffix(kCheckBytes);
    // Only bytes that pass the check are decoded, so a changed row never reaches the Reader.
    if (Check(fields, Check(bytes)) != check) return std::nullopt;
    Reader read(bytes.substr(1));
    AnalysisResult result;
    result.audio = read.Text();
    result.video = read.Text();
    switch (read.Number()) {
    case kNone: break;
    case kCantOpen: result.message = kCantOpenFile; break;
    case kNotAvi: result.message = kNoValidAvi; break;
    // A message number unknown to this layout rejects the whole result.
    default: return std::nullopt;
    }
    read.Maybe(result.audioTag);
    read.Maybe(result.videoCode);
    result.whyNotOpened = read.Text();
    // Any number other than 1 reads as not complete.
    result.streamsComplete = read.Number() == 1;
    read.Maybe(result.declaredStreams);
    read.Maybe(result.totalFrames);
    result.readProblem = read.Text();
    const std::uint64_t texts = read.Number();
    // Each pair of texts takes at least two bytes, so a count above the byte count cannot be real.
    // Rejecting it here keeps the resize below from asking for a huge vector.
    if (!read.Ok() || texts > bytes.size()) return std::nullopt;
    if (!streams) {
        // What the same file gives undescribed (WithoutStreams): the texts
        // and the streams are passed over, the size after the texts kept.
        // The check above covered them.
        for (std::uint64_t text = 0; text < 2 * texts; ++text) read.TextView();
        // The size sits after the texts, so it can only be reached once they are skipped.
        read.Maybe(result.fileSize);
        if (!read.Ok()) return std::nullopt;
        // These resets give the same values WithoutStreams sets, so both ways of getting a result
        // without streams agree.
        result.streamsComplete = true;
        result.declaredStreams.reset();
        result.totalFrames.reset();
        result.readProblem.clear();
        return result;
    }
    result.info.resize(texts);
    for (auto& [id, text] : result.info) {
        id = read.Text();
        text = read.Text();
    }
    read.Maybe(result.fileSize);
    const std::uint64_t count = read.Number();
    // Each stream takes more than one byte: a count past the bytes is no count.
    if (!read.Ok() || count > bytes.size()) return std::nullopt;
    result.streams.resize(count);
    for (StreamInfo& stream : result.streams) {
        stream.type = read.Text();
        read.Maybe(stream.videoCode);
        read.Maybe(stream.audioTag);
        read.Maybe(stream.name);
        std::optional<std::string> family;
        read.Maybe(family);
        if (family) {
            // A family this program's tables do not list rejects the whole result, since format
            // holds only views into those tables.
            stream.format = KnownFamily(*family);
            if (!stream.format) return std::nullopt;  // of tables this program does not have
        }
        read.Maybe(stream.handler);
        read.Maybe(stream.language);
        read.Maybe(stream.scale);
        read.Maybe(stream.rate);
        read.Maybe(stream.start);
        read.Maybe(stream.length);
        read.Maybe(stream.title);
        read.Maybe(stream.width);
        read.Maybe(stream.height);
        read.Maybe(stream.bitCount);
        read.Maybe(stream.frameAspect);
        read.Maybe(stream.fieldsPerFrame);
        read.Maybe(stream.channels);
        read.Maybe(stream.sampleRate);
        read.Maybe(stream.bytesPerSecond);
        read.Maybe(stream.blockAlign);
        read.Maybe(stream.bitsPerSample);
        read.Maybe(stream.subformatTag);
        read.Maybe(stream.subformatGuid);
        read.Maybe(stream.channelMask);
        read.Maybe(stream.validBits);
        if (!read.Ok()) return std::nullopt;
    }
    // Leftover bytes before the check also reject the result.
    if (!read.Ok() || !read.AtEnd()) return std::nullopt;
    return result;
}

// Keeps the file-level values (audio, video, message, tags, fileSize) and empties everything that
// comes from describing streams, including the INFO texts.
AnalysisResult WithoutStreams(AnalysisResult result) {
    result.streams.clear();
    result.streamsComplete = true;
    result.declaredStreams.reset();
    result.totalFrames.reset();
    result.readProblem.clear();
    result.info.clear();
    return result;
}

}  // namespace vellorin::catalog
