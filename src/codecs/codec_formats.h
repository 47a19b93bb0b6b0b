// The codec family of a code, as people and other tools name it ("MPEG-4
// Visual", "H.264", "AC-3", "PCM"): what a stream needs, where the seed's
// names (codec_names.h) give the name of one product or nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vellorin {

// The family of a video compression code (the four bytes of biCompression
// in file order): the key equal to it byte for byte, else the key equal to it
// with the letters a-z taken as A-Z; nothing when the table knows neither.
[[nodiscard]] std::optional<std::string_view> VideoFormat(std::string_view code);

// The family of an audio format tag; nothing for a tag the table does not
// know, for 0 (unknown) and for 0xFFFE (extensible: the family is its
// SubFormat's).
[[nodiscard]] std::optional<std::string_view> AudioFormat(std::uint16_t tag);

// The family of an extensible audio stream's SubFormat when it is not a
// format tag: a GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
[[nodiscard]] std::optional<std::string_view> SubFormatFormat(std::string_view guid);

// The tables, for the tests that check their keys.
struct VideoFormatRow {
    std::string_view code;
    std::string_view format;
};
struct AudioFormatRow {
    std::uint16_t tag;
    std::string_view format;
};
struct GuidFormatRow {
    std::string_view guid;
    std::string_view format;
};
[[nodiscard]] std::span<const VideoFormatRow> VideoFormatTable();
[[nodiscard]] std::span<const AudioFormatRow> AudioFormatTable();
[[nodiscard]] std::span<const GuidFormatRow> GuidFormatTable();

}  // namespace vellorin
