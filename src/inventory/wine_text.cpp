/*
 * Converts text the way Windows programs under Wine see it: UTF-16 units to lower case and to code
 * page 1252, code page 1252 bytes to UTF-16, and UTF-8 to UTF-16. The single-unit forms look units
 * up in the read-only tables by binary search, and the string forms apply them unit by unit.
 * FromUtf8 passes ASCII through and sends each lead byte to DecodeUtf8, which consumes a sequence
 * and reports failure as U+FFFD.
 */
#include "inventory/wine_text.h"

#include <algorithm>

namespace vellorin::inventory::wine {

// std::lower_bound needs kLowerCase sorted ascending by unit; a unit missing from the table is
// returned unchanged.
char16_t ToLower(char16_t unit) {
    const auto* begin = tables::kLowerCase;
    const auto* end = begin + tables::kLowerCaseCount;
    const auto* found = std::lower_bound(begin, end, unit, [](const tables::CasePair& pair, char16_t u) {
        return pair.unit < u;
    });
    return found != end && found->unit == unit ? static_cast<char16_t>(found->lower) : unit;
}

WideText ToLower(std::u16string_view text) {
    WideText lower(text);
    for (char16_t& unit : lower) {
        // Plain ASCII needs no table.
        if (unit < 0x80) {
            // ASCII folds by offset, so 'G' (0x47) becomes 0x67 'g'.
            if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
        } else {
            unit = ToLower(unit);
        }
    }
    return lower;
}

char ToAnsi(char16_t unit) {
    // ASCII keeps its byte without a lookup; other units search kUnicodeToAnsi, which must be
    // sorted by unit, and any unit it lacks gives '?'.
    if (unit < 0x80) return static_cast<char>(unit);
    const auto* begin = tables::kUnicodeToAnsi;
    const auto* end = begin + tables::kUnicodeToAnsiCount;
    const auto* found = std::lower_bound(begin, end, unit, [](const tables::AnsiPair& pair, char16_t u) {
        return pair.unit < u;
    });
    return found != end && found->unit == unit ? static_cast<char>(found->byte) : '?';
}

std::string ToAnsi(std::u16string_view text) {
    // Each UTF-16 unit becomes one byte, so each half of a surrogate pair gets its own byte.
    std::string bytes(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = ToAnsi(text[i]);
    return bytes;
}

WideText FromAnsi(std::string_view bytes) {
    WideText text;
    text.reserve(bytes.size());
    // The cast to unsigned char makes bytes 0x80-0xFF index 128-255 rather than negative entries.
    for (const char c : bytes) text += static_cast<char16_t>(tables::kAnsiToUnicode[static_cast<unsigned char>(c)]);
    return text;
}

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// One character after its first byte (at least 0x80) at pos; moves pos past
// what it takes. Cut or malformed sequences give U+FFFD; a sequence that the
// end of the text cuts short takes the rest of the text.
char32_t DecodeUtf8(unsigned char first, std::string_view bytes, std::size_t& pos) {
    // The length counts only the continuation bytes. C0, C1, F5-FF and stray continuation bytes
    // give 0, so only the lead byte, already consumed, becomes one U+FFFD.
    const int length = first >= 0xC2 && first <= 0xDF   ? 1
                       : first >= 0xE0 && first <= 0xEF ? 2
                       : first >= 0xF0 && first <= 0xF4 ? 3
                                                        : 0;
    if (length == 0) return kReplacement;
    if (pos + static_cast<std::size_t>(length) > bytes.size()) {
        pos = bytes.size();
        return kReplacement;
    }
    // XOR maps a continuation byte 0x80-0xBF to 0x00-0x3F; any other byte gives 0x40 or more. A
    // check that fails returns before advancing pos, so the caller reads that byte again as a new
    // character.
    const auto next = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i] ^ 0x80); };
    constexpr unsigned char kMask[4] = {0x7F, 0x1F, 0x0F, 0x07};
    char32_t value = first & kMask[length];
    const std::size_t end = pos + static_cast<std::size_t>(length);
    // Each step checks what the bytes so far already rule out: overlong
    // forms, values beyond U+10FFFF and surrogates.
    if (length == 3) {
        const unsigned char c = next(end - 3);
        if (c >= 0x40) return kReplacement;
        value = value << 6 | c;
        ++pos;
        // A four-byte form below U+10000 is overlong: F0 8F gives 0x0F.
        if (value < 0x10) return kReplacement;
    }
    if (length >= 2) {
        const unsigned char c = next(end - 2);
        if (c >= 0x40) return kReplacement;
        value = value << 6 | c;
        // 0x110000 >> 6 is 0x4400, and only a four-byte lead can reach it: F4 90 80 gives 0x4400.
        if (value >= (0x110000 >> 6)) return kReplacement;
        ++pos;
        // A three-byte form below U+0800 is overlong: E0 9F gives 0x1F.
        if (value < 0x20) return kReplacement;
        // 0xD800>>6 is 0x360 and 0xDFFF>>6 is 0x37F, so ED A0 (0x360) is a surrogate.
        if (value >= (0xD800 >> 6) && value <= (0xDFFF >> 6)) return kReplacement;
    }
    const unsigned char c = next(end - 1);
    if (c >= 0x40) return kReplacement;
    value = value << 6 | c;
    ++pos;
    if (value < 0x80) return kReplacement;
    return value;
}

}  // namespace

WideText FromUtf8(std::string_view bytes) {
    WideText text;
    // Each input byte yields at most one unit, and a four-byte sequence yields two, so the output
    // never needs more units than there are bytes.
    text.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto first = static_cast<unsigned char>(bytes[pos++]);
        if (first < 0x80) {
            text += static_cast<char16_t>(first);
            continue;
        }
        const char32_t value = DecodeUtf8(first, bytes, pos);
        if (value <= 0xFFFF) {
            text += static_cast<char16_t>(value);
        } else {
            // U+1F600 less 0x10000 is 0xF600; its top ten bits give D83D and its low ten bits give
            // DE00.
            text += static_cast<char16_t>(0xD800 | ((value - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 | ((value - 0x10000) & 0x3FF));
        }
    }
    return text;
}

}  // namespace vellorin::inventory::wine
