// Builds small AVI images in memory: just the header chunks that the
// analysis walks, laid out as a real file lays them out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellorin::avi {

inline std::string Le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

inline std::string Le16(std::uint16_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// A chunk: four-byte id, 32-bit size, body. No pad byte is added, so tests
// keep their bodies of even length, as real writers do after padding.
inline std::string Chunk(std::string_view id, std::string_view body) {
    return std::string(id) + Le32(static_cast<std::uint32_t>(body.size())) + std::string(body);
}

inline std::string List(std::string_view type, std::string_view body) {
    return Chunk("LIST", std::string(type) + std::string(body));
}

// A stream header of the usual 56 bytes: the stream type matters to the
// walk; the scale, rate and length (in rate / scale units) to the stream
// descriptions.
inline std::string StreamHeader(std::string_view type, std::string_view handler, std::uint32_t scale = 1,
                                std::uint32_t rate = 25, std::uint32_t length = 250) {
    std::string body = std::string(type) + std::string(handler);
    body.resize(20, '\0');
    body += Le32(scale) + Le32(rate) + Le32(0) + Le32(length);
    body.resize(56, '\0');
    return Chunk("strh", body);
}

// A stream list for a video stream: stream header, then a format chunk with
// a 40-byte bitmap header whose compression field holds the code.
inline std::string VideoStream(std::string_view fourcc, std::string_view extra = {}) {
    std::string bitmap = Le32(40) + Le32(320) + Le32(240) + Le16(1) + Le16(24) + std::string(fourcc);
    bitmap.resize(40, '\0');
    return List("strl", StreamHeader("vids", fourcc) + Chunk("strf", bitmap) + std::string(extra));
}

// A stream list for an audio stream: stream header, then a format chunk with
// an 18-byte wave format that begins with the format tag.
inline std::string AudioStream(std::uint16_t tag, std::string_view extra = {}) {
    std::string wave = Le16(tag) + Le16(2) + Le32(44100) + Le32(176400) + Le16(4) + Le16(16) + Le16(0);
    return List("strl", StreamHeader("auds", "\0\0\0\0", 1, 44100, 441000) + Chunk("strf", wave) + std::string(extra));
}

inline std::string MainHeader() { return Chunk("avih", std::string(56, '\0')); }

// "RIFF", size, "AVI ", then the given chunks.
inline std::string Riff(std::string_view chunks) {
    return "RIFF" + Le32(static_cast<std::uint32_t>(4 + chunks.size())) + "AVI " + std::string(chunks);
}

// A whole file: the header list with its main header and the given stream
// lists (plus anything to follow them inside it), then a small movie list.
inline std::string File(const std::vector<std::string>& streams, std::string_view afterStreams = {}) {
    std::string header = MainHeader();
    for (const auto& stream : streams) header += stream;
    header += afterStreams;
    return Riff(List("hdrl", header) + List("movi", Chunk("00dc", std::string(16, '\x5A'))));
}

}  // namespace vellorin::avi
