#include "output/escape.h"

#include <algorithm>
#include <cstdio>

namespace vellorin::output {

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            text += static_cast<char>(b);
        } else {
            text += static_cast<char>(0xC0 | (b >> 6));
            text += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return text;
}

std::string EscapeForTerminal(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\\') {
            text += "\\\\";
        } else if (b >= 0x20 && b < 0x7F) {
            text += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            text += escaped;
        }
    }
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

void AppendHexByte(std::string& text, unsigned char b, const char* format) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, format, b);
    text += escaped;
}

}  // namespace

std::string EscapeName(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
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
            text += static_cast<char>(b);
            bytes.remove_prefix(1);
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
            AppendHexByte(text, static_cast<unsigned char>(bytes[i]), "\\x%02X");
        }
        bytes.remove_prefix(std::max<std::size_t>(length, 1));
    }
    return text;
}

std::string JsonName(std::string_view bytes) {
    std::string text = "\"";
    text.reserve(bytes.size() + 2);
    while (!bytes.empty()) {
        // Plain ASCII is written as it stands, a run at a time.
        std::size_t run = 0;
        while (run < bytes.size()) {
            const auto c = static_cast<unsigned char>(bytes[run]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
            ++run;
        }
        if (run > 0) {
            text.append(bytes.substr(0, run));
            bytes.remove_prefix(run);
            continue;
        }
        const auto b = static_cast<unsigned char>(bytes.front());
        char32_t value = 0;
        if (b >= 0x80) {
            if (const std::size_t length = Utf8Length(bytes, value)) {
                text.append(bytes.substr(0, length));
                bytes.remove_prefix(length);
            } else {
                AppendHexByte(text, b, "\\udc%02x");
                bytes.remove_prefix(1);
            }
            continue;
        }
        switch (b) {
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        case '\b': text += "\\b"; break;
        case '\f': text += "\\f"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\t': text += "\\t"; break;
        default:
            if (b < 0x20) {
                AppendHexByte(text, b, "\\u%04x");
            } else {
                text += static_cast<char>(b);
            }
        }
        bytes.remove_prefix(1);
    }
    return text + "\"";
}

std::string JsonText(std::string_view bytes) { return JsonName(Latin1ToUtf8(bytes)); }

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

std::string CsvText(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            AppendHexByte(text, b, "\\x%02X");
        } else if (b == '\\') {
            text += "\\\\";
        } else {
            text += Latin1ToUtf8(std::string_view(&c, 1));
        }
    }
    return CsvField(text);
}

std::string ShellQuoted(std::string_view bytes) {
    std::string text = "\"";
    for (const char c : bytes) {
        if (c == '\\' || c == '"' || c == '$' || c == '`') text += '\\';
        text += c;
    }
    return text + "\"";
}

}  // namespace vellorin::output
