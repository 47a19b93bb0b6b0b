// Display names for the codec codes found in AVI stream format chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellorin {

// The first four bytes of a video code as one number, the first byte the
// highest: numbers in the order of the bytes, so that the tables are searched
// by comparing numbers.
[[nodiscard]] constexpr std::uint32_t PackedCode(std::string_view code) {
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < 4; ++i) packed = packed << 8 | static_cast<unsigned char>(i < code.size() ? code[i] : '\0');
    return packed;
}

inline constexpr std::string_view kRawVideoName = "raw";
inline constexpr std::string_view kUnknownVideoPrefix = "Unknown FourCC : ";
inline constexpr std::string_view kUnknownAudioPrefix = "Unknown Audio Sign : ";

// Name of a video compression code: the four bytes of biCompression in file
// order, zero bytes included. Four zero bytes are "raw"; a code the table does
// not hold comes back unchanged after kUnknownVideoPrefix.
// A code of fewer than four bytes names nothing: the result is empty and the
// caller must decide what that means.
[[nodiscard]] std::optional<std::string> VideoCodecName(std::string_view code);

// Name of an audio format tag given as its two bytes in file order (low byte
// first); bytes after the second are ignored. A tag the table does not hold
// gives kUnknownAudioPrefix followed by the tag in decimal.
// Fewer than two bytes hold no tag: the result is empty.
[[nodiscard]] std::optional<std::string> AudioCodecName(std::string_view tagBytes);

// The same lookup for a tag that is already a number.
[[nodiscard]] std::string AudioTagName(std::uint16_t tag);

}  // namespace vellorin
