#include "output/escape.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vellorin::output {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

// "\xNN" with capitals, as the terminal and CSV escapes write a byte.
void AppendByteEscape(std::string& out, unsigned char b) {
    const char text[4] = {'\\', 'x', kUpperHex[b >> 4], kUpperHex[b & 0xF]};
    out.append(text, sizeof text);
}

}  // namespace

void AppendLatin1ToUtf8(std::string& out, std::string_view bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            const char pair[2] = {static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
            out.append(pair, 2);
        }
    }
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    AppendLatin1ToUtf8(text, bytes);
    return text;
}

void AppendEscapedForTerminal(std::string& out, std::string_view bytes) {
    while (!bytes.empty()) {
        // Printable ASCII is written as it stands, a run at a time.
        std::size_t run = 0;
        while (run < bytes.size()) {
            const auto c = static_cast<unsigned char>(bytes[run]);
            if (c < 0x20 || c >= 0x7F || c == '\\') break;
            ++run;
        }
        out.append(bytes.data(), run);
        if (run == bytes.size()) return;
        const auto b = static_cast<unsigned char>(bytes[run]);
        if (b == '\\') {
            out += "\\\\";
        } else {
            AppendByteEscape(out, b);
        }
        bytes.remove_prefix(run + 1);
    }
}

std::string EscapeForTerminal(std::string_view bytes) {
    std::string text;
    AppendEscapedForTerminal(text, bytes);
    return text;
}

namespace {

// The length of the well-formed UTF-8 character at the start of bytes (the
// shortest form, no surrogates, at most U+10FFFF), or 0.
std::size_t Utf8Length(std::string_view bytes, char32_t& value) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char first = b(0);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2, minimum = 0x80, value = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3, minimum = 0x800, value = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4, minimum = 0x10000, value = first & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        value = value << 6 | (b(i) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

// Characters a terminal would act on or that reorder what is shown: C1
// controls, the bidirectional marks and embeddings, the line and paragraph
// separators, the byte-order mark.
bool IsInvisibleControl(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}


}  // namespace

void AppendEscapedName(std::string& text, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto b = static_cast<unsigned char>(bytes.front());
#ifndef _WIN32
        if (b == '\\') {
            text += "\\\\";
            bytes.remove_prefix(1);
            continue;
        }
#endif
        if (b >= 0x20 && b < 0x7F) {
            // Printable ASCII is written as it stands, a run at a time.
            std::size_t run = 1;
            while (run < bytes.size()) {
                const auto c = static_cast<unsigned char>(bytes[run]);
                if (c < 0x20 || c >= 0x7F) break;
#ifndef _WIN32
                if (c == '\\') break;
#endif
                ++run;
            }
            text.append(bytes.data(), run);
            bytes.remove_prefix(run);
            continue;
        }
        char32_t value = 0;
        const std::size_t length = b >= 0x80 ? Utf8Length(bytes, value) : 0;
        if (length > 0 && !IsInvisibleControl(value)) {
            text.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
            continue;
        }
        // Each byte of what is not shown as it is.
        for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) {
            AppendByteEscape(text, static_cast<unsigned char>(bytes[i]));
        }
        bytes.remove_prefix(std::max<std::size_t>(length, 1));
    }
}

std::string EscapeName(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    AppendEscapedName(text, bytes);
    return text;
}

std::string QuotedName(std::string_view bytes) {
    std::string text = "\"";
    while (!bytes.empty()) {
        // Neither byte is ever part of a longer UTF-8 character.
        const std::size_t run = std::min(bytes.find_first_of("\"\\"), bytes.size());
        AppendEscapedName(text, bytes.substr(0, run));
        if (run < bytes.size()) {
            text += '\\';
            text += bytes[run];
        }
        bytes.remove_prefix(std::min(run + 1, bytes.size()));
    }
    return text + "\"";
}

namespace {

// "\uNNNN" in small letters, as JSON writes a character it escapes.
char* WriteJsonEscape(char* to, unsigned value) {
    to[0] = '\\';
    to[1] = 'u';
    to[2] = kLowerHex[(value >> 12) & 0xF];
    to[3] = kLowerHex[(value >> 8) & 0xF];
    to[4] = kLowerHex[(value >> 4) & 0xF];
    to[5] = kLowerHex[value & 0xF];
    return to + 6;
}

// A character JSON writes as an escape, below U+0080: the quote, the
// backslash and the control characters.
char* WriteJsonAsciiEscape(char* to, unsigned char b) {
    char letter = 0;
    switch (b) {
    case '"': letter = '"'; break;
    case '\\': letter = '\\'; break;
    case '\b': letter = 'b'; break;
    case '\f': letter = 'f'; break;
    case '\n': letter = 'n'; break;
    case '\r': letter = 'r'; break;
    case '\t': letter = 't'; break;
    default: return WriteJsonEscape(to, b);
    }
    to[0] = '\\';
    to[1] = letter;
    return to + 2;
}

// The bytes JSON writes as they stand: ASCII but the quote, the backslash
// and the control characters.
constexpr auto kPlainJson = [] {
    std::array<bool, 256> plain{};
    for (unsigned c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

// Appends what a writer wrote at most `room` bytes of, in place.
template <typename Write>
void AppendWritten(std::string& out, std::size_t room, Write write) {
    const std::size_t at = out.size();
    out.resize(at + room);
    out.resize(static_cast<std::size_t>(write(out.data() + at) - out.data()));
}

}  // namespace

char* WriteJsonName(char* to, std::string_view bytes) {
    *to++ = '"';
    while (!bytes.empty()) {
        const auto b = static_cast<unsigned char>(bytes.front());
        if (kPlainJson[b]) {
            *to++ = bytes.front();
            bytes.remove_prefix(1);
            continue;
        }
        if (b < 0x80) {
            to = WriteJsonAsciiEscape(to, b);
            bytes.remove_prefix(1);
            continue;
        }
        char32_t value = 0;
        if (const std::size_t length = Utf8Length(bytes, value)) {
            if (value == 0x85 || value == 0x2028 || value == 0x2029) {
                to = WriteJsonEscape(to, static_cast<unsigned>(value));
            } else {
                std::memcpy(to, bytes.data(), length);
                to += length;
            }
            bytes.remove_prefix(length);
        } else {
            to = WriteJsonEscape(to, 0xDC00 | b);  // the byte as a lone surrogate
            bytes.remove_prefix(1);
        }
    }
    *to++ = '"';
    return to;
}

// Each byte is the character of its value: U+0080-U+00FF as two bytes of
// UTF-8, and U+0085, a line end, escaped as a name's is.
char* WriteJsonText(char* to, std::string_view bytes) {
    *to++ = '"';
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (kPlainJson[b]) {
            *to++ = c;
        } else if (b < 0x80) {
            to = WriteJsonAsciiEscape(to, b);
        } else if (b == 0x85) {
            to = WriteJsonEscape(to, b);
        } else {
            to[0] = static_cast<char>(0xC0 | (b >> 6));
            to[1] = static_cast<char>(0x80 | (b & 0x3F));
            to += 2;
        }
    }
    *to++ = '"';
    return to;
}

void AppendJsonName(std::string& out, std::string_view bytes) {
    AppendWritten(out, JsonRoom(bytes.size()), [&](char* to) { return WriteJsonName(to, bytes); });
}

void AppendJsonText(std::string& out, std::string_view bytes) {
    AppendWritten(out, JsonRoom(bytes.size()), [&](char* to) { return WriteJsonText(to, bytes); });
}

std::string JsonName(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() + 2);
    AppendJsonName(text, bytes);
    return text;
}

std::string JsonText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() + 2);
    AppendJsonText(text, bytes);
    return text;
}

std::string CsvField(std::string_view text) {
    const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                        (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quoted) return std::string(text);
    std::string field = "\"";
    for (const char c : text) {
        if (c == '"') field += '"';
        field += c;
    }
    return field + "\"";
}

std::string CsvName(std::string_view bytes) { return CsvField(bytes); }

std::string CsvGuarded(std::string_view bytes) {
    if (bytes.empty() || std::string_view("=+-@\t\r").find(bytes.front()) == std::string_view::npos) {
        return CsvField(bytes);
    }
    std::string guarded(1, '\'');
    guarded.append(bytes);
    return CsvField(guarded);
}

std::string CsvText(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            AppendByteEscape(text, b);
        } else if (b == '\\') {
            text += "\\\\";
        } else {
            AppendLatin1ToUtf8(text, std::string_view(&c, 1));
        }
    }
    return CsvGuarded(text);
}

std::string ShellQuoted(std::string_view bytes) {
    std::string text = "\"";
    for (const char c : bytes) {
        if (c == '\\' || c == '"' || c == '$' || c == '`') {
            // In a locale of two-byte characters (GBK, Big5, Shift JIS) a
            // backslash after a byte from 0x80 up ends that byte's character
            // and escapes nothing; the character is then closed, given in
            // single quotes, and reopened. A quote cannot end a character.
            if (text.size() > 1 && static_cast<unsigned char>(text.back()) >= 0x80) {
                text += "\"'";
                text += c;
                text += "'\"";
                continue;
            }
            text += '\\';
        }
        text += c;
    }
    return text + "\"";
}

}  // namespace vellorin::output
