// Text as Windows programs see it under Wine: UTF-16 inside, the ANSI code
// page (1252) at the "A" calls, and names compared without regard to case by
// Wine's own case table. The tables come from Wine's NLS files
// (tools/make_wine_tables.py).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vellorin::inventory::wine {

using WideText = std::u16string;

// The lower-case form of a UTF-16 unit, as the registry compares names.
[[nodiscard]] char16_t ToLower(char16_t unit);
[[nodiscard]] WideText ToLower(std::u16string_view text);

// UTF-16 to code page 1252, one byte per unit: best-fit bytes where the code
// page has no exact one, '?' for the rest.
[[nodiscard]] char ToAnsi(char16_t unit);
[[nodiscard]] std::string ToAnsi(std::u16string_view text);

// Code page 1252 to UTF-16, one unit per byte.
[[nodiscard]] WideText FromAnsi(std::string_view bytes);

// UTF-8 to UTF-16 as the profile reader decodes a file with a UTF-8 mark:
// U+FFFD for each byte or cut sequence that is not UTF-8, pairs of surrogates
// beyond U+FFFF.
[[nodiscard]] WideText FromUtf8(std::string_view bytes);

namespace tables {
struct AnsiPair {
    std::uint16_t unit;
    std::uint8_t byte;
};
struct CasePair {
    std::uint16_t unit;
    std::uint16_t lower;
};
extern const std::uint16_t kAnsiToUnicode[256];
extern const AnsiPair kUnicodeToAnsi[];
extern const std::size_t kUnicodeToAnsiCount;
extern const CasePair kLowerCase[];
extern const std::size_t kLowerCaseCount;
}  // namespace tables

}  // namespace vellorin::inventory::wine
