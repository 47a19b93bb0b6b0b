/*
 * Splits bytes that arrive in pieces into names ended by the end_ byte. UTF-8 is told from UTF-16
 * LE or BE by a byte-order mark in the first three bytes; with no mark the bytes are read as
 * UTF-8. Feed may be called any number of times, and End closes the list so that a last name with
 * no separator still comes out. Each finished name goes to take with its text for display and
 * either its bytes, its UTF-16 units or a problem. The pieces of a name gather in raw_ or
 * rawUnits_, capped at kLongestName, while length_ counts them all.
 */
#include "cli/name_list.h"

#include <optional>

namespace vellorin::cli {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// The UTF-16 marks take two bytes, so the third byte read while looking for a mark already belongs
// to the text.
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// The code points of well-formed UTF-8 as UTF-16 units; nothing for bytes
// that are not (overlong forms, surrogates, past U+10FFFF, cut short).
std::optional<std::u16string> Utf16FromUtf8(std::string_view bytes) {
    std::u16string units;
    // Each byte gives at most one unit, and a four-byte form gives two, so bytes.size() units are
    // enough.
    units.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 1;
        char32_t value = first;
        char32_t least = 0;
        if (first >= 0x80) {
            // C0 and C1 could only begin overlong two-byte forms, and F5 and above would pass
            // U+10FFFF, so those lead bytes fall to the refusal below.
            if (first >= 0xC2 && first <= 0xDF) {
                length = 2, value = first & 0x1F, least = 0x80;
            } else if (first >= 0xE0 && first <= 0xEF) {
                length = 3, value = first & 0x0F, least = 0x800;
            } else if (first >= 0xF0 && first <= 0xF4) {
                length = 4, value = first & 0x07, least = 0x10000;
            } else {
                return std::nullopt;
            }
            // This length check comes before the continuation bytes are read, so a form cut off at
            // the end is refused and nothing past the end is read.
            if (bytes.size() - i < length) return std::nullopt;
            for (std::size_t k = 1; k < length; ++k) {
                const auto next = static_cast<unsigned char>(bytes[i + k]);
                if ((next & 0xC0) != 0x80) return std::nullopt;
                value = value << 6 | (next & 0x3F);
            }
            // least catches overlong forms: E0 80 80 decodes to 0, which is below 0x800.
            if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
        }
        if (value >= 0x10000) {
            // For example, U+1F600 minus 0x10000 is 0xF600. The top ten bits, 0x3D, give 0xD83D,
            // and the low ten bits, 0x200, give 0xDE00.
            units += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(value);
        }
        i += length;
    }
    return units;
}

// UTF-16 units as UTF-8. A lone surrogate has no UTF-8 form: it is written
// as the three bytes its value would take, which are shown escaped, and the
// answer is false.
bool Utf8FromUtf16(std::u16string_view units, std::string& text) {
    bool whole = true;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t value = units[i];
        // Two units are joined only when a high surrogate is directly followed by a low one. A low
        // one alone, or a high one as the last unit, goes to the next branch.
        if (value >= 0xD800 && value <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            value = 0x10000 + ((value - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (value >= 0xD800 && value <= 0xDFFF) {
            // The lone unit still goes through the three-byte case below. D800, for example,
            // becomes ED A0 80.
            whole = false;
        }
        if (value < 0x80) {
            text += static_cast<char>(value);
        } else if (value < 0x800) {
            text += static_cast<char>(0xC0 | (value >> 6));
            text += static_cast<char>(0x80 | (value & 0x3F));
        } else if (value < 0x10000) {
            text += static_cast<char>(0xE0 | (value >> 12));
            text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (value & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (value >> 18));
            text += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (value & 0x3F));
        }
    }
    return whole;
}

}  // namespace

void NameList::Feed(std::string_view bytes, const Take& take) {
    if (encoding_ == Encoding::unknown) {
        // The mark is known from the first three bytes (or all there are).
        const std::size_t wanted = std::min<std::size_t>(3 - start_.size(), bytes.size());
        start_.append(bytes.substr(0, wanted));
        bytes.remove_prefix(wanted);
        // With fewer than three bytes so far, the function waits for the next piece or for End.
        if (start_.size() < 3) return;
        std::string start;
        start.swap(start_);
        if (start.starts_with(kUtf8Mark)) {
            encoding_ = Encoding::utf8, marked_ = true, start.clear();
        } else if (start.starts_with(kUtf16LeMark)) {
            encoding_ = Encoding::utf16le, marked_ = true, start.erase(0, 2);
        } else if (start.starts_with(kUtf16BeMark)) {
            encoding_ = Encoding::utf16be, marked_ = true, start.erase(0, 2);
        } else {
            encoding_ = Encoding::utf8;
        }
        // This feeds whatever follows the mark before the rest of bytes. For example, with FF FE
        // 61 00 the start is FF FE 61: 61 waits in oddByte_, then 00 completes the unit 0x0061.
        Feed(start, take);
    }
    if (encoding_ != Encoding::utf8) {
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            // -1 means no byte is waiting. A unit's two bytes may arrive in different pieces.
            if (oddByte_ < 0) {
                oddByte_ = b;
                continue;
            }
            const char32_t unit =
                encoding_ == Encoding::utf16le ? (b << 8 | static_cast<unsigned>(oddByte_)) : (oddByte_ << 8 | b);
            oddByte_ = -1;
            Unit(unit, take);
        }
        return;
    }
    while (!bytes.empty()) {
        // When no end is found, stop is npos, so part takes the whole piece and the name goes on
        // in the next one.
        const std::size_t stop = bytes.find(end_);
        const std::string_view part = bytes.substr(0, stop);
        // When end_ is NUL, the find above splits at every NUL, so only other separators can leave
        // a NUL inside a name.
        if (end_ != '\0' && !holdsNul_ && part.find('\0') != std::string_view::npos) {
            holdsNul_ = true;
            // What is shown of such a name: up to its first NUL.
            const std::size_t nul = part.find('\0');
            // raw_ keeps the name up to and including its first NUL, within the cap.
            if (raw_.size() < kLongestName) raw_.append(part.substr(0, std::min(nul + 1, kLongestName - raw_.size())));
            length_ += part.size();
        } else if (!holdsNul_) {
            if (raw_.size() < kLongestName) raw_.append(part.substr(0, kLongestName - raw_.size()));
            // length_ counts every byte, even past the cap, which is how Finish tells that a name
            // is too long.
            length_ += part.size();
        }
        if (stop == std::string_view::npos) return;
        Finish(take);
        bytes.remove_prefix(stop + 1);
    }
}

void NameList::Unit(char32_t unit, const Take& take) {
    // end_ is widened as unsigned char, so '\n' matches the unit 0x000A only. A unit such as
    // 0x010A is not an end.
    if (unit == static_cast<unsigned char>(end_)) {
        Finish(take);
        return;
    }
    if (holdsNul_) return;
    // A unit of 0 gets here only when end_ is not NUL.
    if (unit == 0) holdsNul_ = true;
    if (rawUnits_.size() < kLongestName) rawUnits_ += static_cast<char16_t>(unit);
    ++length_;
}

void NameList::End(const Take& take) {
    if (encoding_ == Encoding::unknown) {
        // A list of fewer than three bytes.
        encoding_ = Encoding::utf8;
        std::string start;
        start.swap(start_);
        // Only an exact two-byte mark counts. One byte, or two other bytes, are fed as UTF-8.
        if (start == kUtf16LeMark) encoding_ = Encoding::utf16le, marked_ = true, start.clear();
        if (start == kUtf16BeMark) encoding_ = Encoding::utf16be, marked_ = true, start.clear();
        Feed(start, take);
    }
    if (oddByte_ >= 0) {
        // Half a UTF-16 unit: the name it ends is not whole.
        oddByte_ = -1;
        // U+FFFD stands for the half unit in the shown text.
        if (rawUnits_.size() < kLongestName) rawUnits_ += u'\uFFFD';
        ++length_;
        oddEnd_ = true;
    }
    Finish(take);
}

void NameList::Finish(const Take& take) {
    // A name that ends at the cap with a CR keeps the CR, because raw_ may not hold its last byte.
    if (length_ == 0) return;  // an empty line is no name
    const bool windows = conventions_ == Conventions::windows;
    // A line may end in CR LF where lists are written that way.
    if (end_ == '\n' && (windows || marked_) && !holdsNul_) {
        // length_ no larger than kLongestName means raw_ holds the whole name, so its last byte
        // really is the name's last.
        if (encoding_ == Encoding::utf8 && !raw_.empty() && raw_.back() == '\r' && length_ <= kLongestName) {
            raw_.pop_back();
            --length_;
        } else if (encoding_ != Encoding::utf8 && !rawUnits_.empty() && rawUnits_.back() == u'\r' &&
                   length_ <= kLongestName) {
            rawUnits_.pop_back();
            --length_;
        }
    }
    ListedName name;
    bool whole = true;
    if (encoding_ == Encoding::utf8) {
        name.shown = raw_;
    } else {
        whole = Utf8FromUtf16(rawUnits_, name.shown);
    }
    // The problems are checked in a fixed order: NUL, then length, then a cut unit, and encoding
    // only after these.
    if (holdsNul_) {
        name.problem = "the name holds a NUL byte (names that end in NUL, as find -print0 writes them, need -0)";
    } else if (length_ > kLongestName) {
        name.problem = "the name is longer than any path";
    } else if (oddEnd_) {
        name.problem = "the list ends within a UTF-16 character";
    } else if (encoding_ == Encoding::utf8) {
        // Away from Windows conventions the bytes are taken as they are, whether or not they are
        // UTF-8.
        if (!windows) {
            name.bytes = raw_;
        } else if (auto units = Utf16FromUtf8(raw_)) {
            name.units = std::move(*units);
        } else {
            name.problem = "the name is not UTF-8 (save the list as UTF-8, or as UTF-16 with its byte-order mark)";
        }
    } else if (windows) {
        name.units = rawUnits_;
    } else if (whole) {
        name.bytes = name.shown;
    } else {
        name.problem = "the name holds half of a UTF-16 surrogate pair, which no name here can hold";
    }
    // Only this name's state is reset; encoding_ and marked_ hold for the rest of the list.
    raw_.clear();
    rawUnits_.clear();
    length_ = 0;
    holdsNul_ = false;
    oddEnd_ = false;
    // A line holding only CR under Windows conventions drops its CR above and leaves shown empty,
    // so it is skipped like an empty line.
    if (!name.shown.empty()) take(name);
}

}  // namespace vellorin::cli
